#include "platform/EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

// The pipe's writing end for the handler; -1 when no EndSignals lives.
volatile sig_atomic_t g_writeEnd = -1;

void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: a pipe full of signals already says enough.
    if (g_writeEnd >= 0)
        (void)!::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(std::function<void(int)> onEnd) : m_onEnd(std::move(onEnd))
{
    if (g_writeEnd >= 0) {
        m_error = "the end signals are caught elsewhere already";
        return;
    }
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = "no pipe for the end signals: " + std::error_code(errno, std::generic_category()).message();
        return;
    }
    g_writeEnd = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { Read(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the program's own system calls go on undisturbed
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_former[i]);
}

EndSignals::~EndSignals()
{
    if (m_pipe[1] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_former[i], nullptr);
    g_writeEnd = -1;
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void EndSignals::Read()
{
    unsigned char numbers[16];
    ssize_t n = 0;
    while ((n = ::read(m_pipe[0], numbers, sizeof numbers)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i) {
            // The first one ends the program; more of them change nothing.
            if (m_received)
                continue;
            m_received = numbers[i];
            if (m_onEnd)
                m_onEnd(m_received);
        }
    }
}
