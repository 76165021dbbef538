/*
 * Plays a serial printer on the master side of a pseudo-terminal. Start opens the pseudo-terminal,
 * makes it raw and non-blocking, and launches Run on its own thread. Run polls the master and a
 * wake pipe, passes the bytes it reads to the shared PrinterSim under m_mutex, and queues the
 * replies in a ReplySchedule that paces them by the line speed the program set. Other threads hand
 * in bytes the printer sends by itself through SendUnasked, and the wake pipe rouses Run to queue
 * them. Stop sets m_stopping, wakes the thread, joins it and closes every descriptor.
 */
#include "sim/PtyPrinterServer.h"

#include "sim/ReplySchedule.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

using SteadyClock = ReplySchedule::Clock;

struct SpeedEntry {
    speed_t speed;
    long baud;
};

// ByteTime looks a speed up by its termios constant, not by its baud number; a speed missing from
// this table, B0 among them, gets zero.
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};

constexpr long kBitsPerByte = 10; // start bit, eight data bits, stop bit

} // namespace

PtyPrinterServer::PtyPrinterServer(PrinterSim printer) : SharedPrinter(std::move(printer)) {}

PtyPrinterServer::~PtyPrinterServer()
{
    Stop();
}

std::chrono::nanoseconds PtyPrinterServer::ByteTime(unsigned speed)
{
    for (const SpeedEntry& e : kSpeeds) {
        if (e.speed == speed)
            return std::chrono::nanoseconds(kBitsPerByte * 1000000000L / e.baud);
    }
    return std::chrono::nanoseconds::zero();
}

bool PtyPrinterServer::Start(std::string* error)
{
    // Reads errno first, then closes whatever was opened so far, so a failed Start leaves no
    // descriptor or wake pipe behind.
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        Close();
        return false;
    };
    // Refused while the thread runs, since Run uses m_master and the wake pipe that a second Start
    // would replace.
    if (m_thread.joinable()) {
        if (error)
            *error = "already started";
        return false;
    }
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0)
        return fail("grantpt");
    if (::unlockpt(m_master) != 0)
        return fail("unlockpt");
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    // Held open for the server's life: without it the master reports a hang-up whenever the
    // program has the port closed, and poll would spin on that.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail(name);
    // Raw from the start, so nothing the program sends before it sets its own mode is echoed
    // back or held for a line end. The termios here are the line's, shared with the slave.
    termios t{};
    if (::tcgetattr(m_master, &t) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem lines and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(m_master, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    // Non-blocking, so read and write in Run return at once and never stall a loop that must also
    // watch the wake pipe.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    std::string why;
    if (!m_wake.Open(&why)) {
        if (error)
            *error = why;
        Close();
        return false;
    }
    m_slavePath = name;
    // Cleared so that a server that was stopped can run its loop again after a new Start.
    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void PtyPrinterServer::Stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        m_wake.Wake();
        m_thread.join();
    }
    Close();
}

void PtyPrinterServer::Close()
{
    // Each descriptor is set to -1 once it is closed, so Close after a failed Start, or a second
    // Stop, closes nothing twice.
    for (int* fd : {&m_master, &m_slave}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    m_wake.Close();
}

void PtyPrinterServer::SendUnasked(std::vector<uint8_t> bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_unaskedMutex);
        m_unasked.insert(m_unasked.end(), bytes.begin(), bytes.end());
    }
    // Woken after the lock is released; Run swaps the queue out under the same mutex.
    m_wake.Wake();
}

void PtyPrinterServer::Run()
{
    // The speed is read as each reply starts: the program sets it whenever it likes.
    // A trickling printer is slower than its line.
    const ReplySchedule::ByteTime lineByteTime = [this] {
        SteadyClock::duration gap{};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            gap = std::chrono::milliseconds(std::max(0, m_printer.faults.replyByteGapMs));
        }
        termios t{};
        if (::tcgetattr(m_master, &t) != 0)
            return gap;
        return std::max(gap, std::chrono::duration_cast<SteadyClock::duration>(ByteTime(::cfgetospeed(&t))));
    };
    ReplySchedule replies;
    std::vector<uint8_t> out; // due and not yet taken by the line
    uint8_t buffer[4096];
    while (!m_stopping) {
        // out holds bytes that are due but not yet taken by the line, and POLLOUT is asked for
        // only while it holds some.
        replies.TakeDue(SteadyClock::now(), lineByteTime, out);
        pollfd fds[2] = {{m_master, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
                         {m_wake.ReadFd(), POLLIN, 0}};
        // While bytes are waiting, poll has no deadline and returns when the line can take them.
        // Otherwise it sleeps until the next byte is due, with no limit when nothing is queued.
        const auto wakeAt = out.empty() ? replies.NextAt() : SteadyClock::time_point::max();
        // A timeout or EINTR gives 0, and the loop goes back to TakeDue.
        if (PollUntil(fds, 2, wakeAt) <= 0)
            continue;
        if (fds[1].revents) {
            m_wake.Drain();
            if (m_stopping)
                break;
            std::vector<uint8_t> unasked;
            {
                std::lock_guard<std::mutex> lock(m_unaskedMutex);
                unasked.swap(m_unasked);
            }
            if (!unasked.empty()) {
                int delayMs;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    delayMs = m_printer.faults.replyDelayMs;
                }
                // Bytes sent unasked get the slow fault's delay from now, and they queue behind
                // replies already waiting.
                replies.Add(std::move(unasked), SteadyClock::now() + std::chrono::milliseconds(std::max(0, delayMs)));
            }
        }
        if (!out.empty() && (fds[0].revents & POLLOUT)) {
            // A partial write removes only the bytes the line took.
            const ssize_t n = ::write(m_master, out.data(), out.size());
            if (n > 0)
                out.erase(out.begin(), out.begin() + n);
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue; // EAGAIN or EINTR
            // The time is read before the lock, so the delay counts from arrival and not from the
            // wait for the mutex.
            const auto arrived = SteadyClock::now();
            std::vector<uint8_t> reply;
            int delayMs;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                reply = m_printer.Receive(buffer, static_cast<size_t>(n));
                delayMs = m_printer.faults.replyDelayMs;
            }
            Notify();
            replies.Add(std::move(reply), arrived + std::chrono::milliseconds(std::max(0, delayMs)));
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Not expected while the slave is held open; wait rather than spin.
            pollfd wake{m_wake.ReadFd(), POLLIN, 0};
            // Waits up to 100 ms rather than spinning; Stop can still cut the wait short through
            // the wake pipe.
            PollUntil(&wake, 1, SteadyClock::now() + std::chrono::milliseconds(100));
        }
    }
}

} // namespace sim
