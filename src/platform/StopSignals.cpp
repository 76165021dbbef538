#include "platform/StopSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

std::atomic<int> g_received{0};
// The pipe's writing end for the handler, which wakes a waiting program; -1 when none lives.
std::atomic<int> g_writeEnd{-1};
struct sigaction g_former[std::size(kSignals)] = {};
bool g_caught[std::size(kSignals)] = {};

void OnSignal(int signal)
{
    int expected = 0;
    if (!g_received.compare_exchange_strong(expected, signal)) {
        // Asked twice: the default action ends the process as soon as this handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (const int fd = g_writeEnd.load(); fd >= 0)
        (void)!::write(fd, &number, 1);
    errno = saved;
}

int64_t NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

StopSignals::StopSignals()
{
    g_received = 0;
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_pipe[0] = m_pipe[1] = -1; // still caught; a wait then ends by its time alone
    g_writeEnd = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The printers' own system calls go on undisturbed: a conversation ends by its bounds.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction former {};
        ::sigaction(kSignals[i], nullptr, &former);
        g_caught[i] = !(kSignals[i] == SIGINT && former.sa_handler == SIG_IGN);
        if (g_caught[i])
            ::sigaction(kSignals[i], &action, &g_former[i]);
    }
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (g_caught[i])
            ::sigaction(kSignals[i], &g_former[i], nullptr);
    g_writeEnd = -1;
    for (int fd : m_pipe)
        if (fd >= 0)
            ::close(fd);
}

int StopSignals::Received() const
{
    return g_received.load();
}

StopSignals::Woken StopSignals::Wait(int64_t ms, int outputFd) const
{
    const int64_t end = NowMs() + std::max<int64_t>(0, ms);
    for (;;) {
        if (Received())
            return Woken::Stop;
        if (outputFd >= 0 && OutputGone(outputFd))
            return Woken::OutputGone;
        const int64_t left = end - NowMs();
        if (left <= 0)
            return Woken::TimeUp;
        // Events 0: a descriptor's error and hang-up are told whatever is asked for.
        pollfd fds[2] = {{m_pipe[0], POLLIN, 0}, {outputFd, 0, 0}};
        ::poll(fds, outputFd >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    }
}

bool OutputGone(int fd)
{
    pollfd probe{fd, 0, 0};
    if (::poll(&probe, 1, 0) < 0)
        return false;
    return (probe.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}
