/*
 * Serves one simulated printer on a TCP listening socket, on its own thread. Start binds and
 * listens, then starts Run, which accepts one connection at a time and hands it to Serve. Serve
 * feeds received bytes to the printer under the shared lock and sends the replies through a
 * ReplySchedule that applies the delay faults. A wake pipe interrupts either poll for Stop,
 * DropConnection and bytes the printer sends by itself. The accessors read the counters Serve
 * keeps under the same lock.
 */
#include "sim/TcpPrinterServer.h"

#include "sim/ReplySchedule.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string NumericHost(const std::string& host)
{
    // The name is mapped by hand because getaddrinfo is called with AI_NUMERICHOST, which resolves
    // no names.
    return host == "localhost" ? "127.0.0.1" : host;
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

TcpPrinterServer::TcpPrinterServer(PrinterSim printer) : SharedPrinter(std::move(printer)) {}

TcpPrinterServer::~TcpPrinterServer()
{
    Stop();
}

bool TcpPrinterServer::Start(const std::string& host, uint16_t port, std::string* error)
{
    // Every failure closes what this call has opened so far, so Start can be tried again.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        CloseFd(m_listenFd);
        m_wake.Close();
        return false;
    };
    if (m_thread.joinable())
        return fail("already started");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(NumericHost(host).c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0)
        return fail("not a numeric address: " + host + " (" + ::gai_strerror(rc) + ")");
    sockaddr_storage address{};
    // Only the first address getaddrinfo returns is used.
    const socklen_t addressLength = found->ai_addrlen;
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const int family = found->ai_family;
    ::freeaddrinfo(found);

    std::string why;
    if (!m_wake.Open(&why))
        return fail(why);

    m_listenFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0)
        return fail(std::string("bind: ") + std::strerror(errno));
    if (::listen(m_listenFd, 4) != 0)
        return fail(std::string("listen: ") + std::strerror(errno));
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
        return fail(std::string("getsockname: ") + std::strerror(errno));
    // The port the socket really got, which differs from port when port is 0 and the system chose
    // one.
    m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    // Cleared before the thread starts, so a server that was stopped can start again.
    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TcpPrinterServer::Stop()
{
    if (m_thread.joinable()) {
        // The flag is set before the wake, so the thread sees it when its poll returns.
        m_stopping = true;
        m_wake.Wake();
        m_thread.join();
    }
    CloseFd(m_listenFd);
    // Closed only after the join, so the thread never polls a closed descriptor.
    m_wake.Close();
}

void TcpPrinterServer::DropConnection()
{
    // Serve reads and clears this on its next wake; while no connection is served, Run clears it.
    m_dropRequested = true;
    m_wake.Wake();
}

void TcpPrinterServer::SendUnasked(std::vector<uint8_t> bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_unaskedMutex);
        // Appended under its own lock rather than m_mutex, so callers need not hold the printer's
        // lock; Serve swaps the bytes out on its next wake.
        m_unasked.insert(m_unasked.end(), bytes.begin(), bytes.end());
    }
    m_wake.Wake();
}

void TcpPrinterServer::PauseUnlessWoken(int ms)
{
    // A wake-up is left in the pipe for the caller's own poll to see.
    pollfd wake{m_wake.ReadFd(), POLLIN, 0};
    PollUntil(&wake, 1, SteadyClock::now() + std::chrono::milliseconds(ms));
}

void TcpPrinterServer::Run()
{
    while (!m_stopping) {
        // Serve blocks this loop, so a second client waits in the listen queue until the first
        // connection ends.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake.ReadFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR; the stop flag is checked again
        // A wake with no connection has nothing to drop or send; the loop condition then checks
        // m_stopping again.
        if (fds[1].revents) {
            m_wake.Drain();
            m_dropRequested = false; // nothing to drop while no connection is served
            std::lock_guard<std::mutex> lock(m_unaskedMutex);
            m_unasked.clear(); // nor anyone to tell
            continue;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors and the like: do not spin on a listening socket that stays ready.
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
                PauseUnlessWoken(100);
            continue;
        }
        Serve(fd);
    }
}

void TcpPrinterServer::Serve(int fd)
{
    // Serves until the peer closes, the drop fault or a drop or stop request; closes fd.
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    uint16_t peerPort = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
        peerPort = ntohs(peer.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_connections;
        m_connected = true;
        // The served counters start at zero for each connection.
        m_served = {peerPort, 0, 0};
        // Whatever the last peer left half sent must not swallow this one's first command, and
        // the automatic status it asked for is not this one's.
        m_printer.ResetParser();
        m_printer.state.autoStatus = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_unaskedMutex);
        // Bytes queued for an earlier peer are not sent to this one.
        m_unasked.clear();
    }
    Notify("connection opened");

    ReplySchedule replies;
    std::vector<uint8_t> out; // due and not yet taken by the socket
    size_t taken = 0;
    uint8_t buffer[4096];
    for (;;) {
        int limit;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            limit = m_printer.faults.dropAfterReceivedBytes;
        }
        // Past its byte limit the connection takes nothing more but still sends the replies
        // it owes, then closes.
        const bool reading = limit < 0 || taken < static_cast<size_t>(limit);
        // Moves replies whose time has come into out; the byte gap is read under the lock when the
        // schedule asks for it, so a changed fault takes effect at once.
        replies.TakeDue(
            SteadyClock::now(),
            [this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return std::chrono::duration_cast<SteadyClock::duration>(
                    std::chrono::milliseconds(std::max(0, m_printer.faults.replyByteGapMs)));
            },
            out);
        // Ends only when nothing more is read and everything owed has been sent.
        if (!reading && out.empty() && replies.Empty())
            break;

        // Asks for POLLIN only while reading, and for POLLOUT only while out holds bytes.
        pollfd fds[2] = {{fd, static_cast<short>((reading ? POLLIN : 0) | (out.empty() ? 0 : POLLOUT)), 0},
                         {m_wake.ReadFd(), POLLIN, 0}};
        // While out holds bytes, the poll waits with no deadline for the socket to take them;
        // otherwise it wakes when the next held reply falls due.
        const auto wakeAt = out.empty() ? replies.NextAt() : SteadyClock::time_point::max();
        // A timeout loops back so that TakeDue can release the reply that fell due.
        if (PollUntil(fds, 2, wakeAt) <= 0)
            continue;
        if (fds[1].revents) {
            m_wake.Drain();
            if (m_stopping || m_dropRequested.exchange(false))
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
                    m_served.answered += unasked.size();
                }
                // Bytes the printer sends by itself are held back by the same reply delay as
                // replies, and are counted as answered.
                replies.Add(std::move(unasked), SteadyClock::now() + std::chrono::milliseconds(std::max(0, delayMs)));
                continue; // sent on the next turn, as a reply is
            }
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) && !reading)
            break;
        if (!out.empty() && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A partial send leaves the rest at the front of out for the next turn.
            const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (n > 0)
                out.erase(out.begin(), out.begin() + n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
        }
        // An error or hangup still falls through to recv, which then reports it.
        if (!reading || !(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        size_t want = sizeof buffer;
        // Caps the read at the limit: with a limit of 10 and 7 taken, want is 3, so no byte past
        // the limit reaches the printer.
        if (limit >= 0)
            want = std::min(want, static_cast<size_t>(limit) - taken);
        const ssize_t n = ::recv(fd, buffer, want, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break; // the peer has gone; replies still held back are dropped with it
        // Replies are delayed from when their bytes arrived, not from when they are scheduled.
        const auto arrived = SteadyClock::now();
        taken += static_cast<size_t>(n);
        std::vector<uint8_t> reply;
        int delayMs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reply = m_printer.Receive(buffer, static_cast<size_t>(n));
            delayMs = m_printer.faults.replyDelayMs;
            m_served.taken += static_cast<uint64_t>(n);
            m_served.answered += reply.size();
        }
        // Called after the lock is released, as Notify requires.
        Notify();
        replies.Add(std::move(reply), arrived + std::chrono::milliseconds(std::max(0, delayMs)));
    }

    // Closed before it is reported, so that a waiter sees the peer gone.
    ::close(fd);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = false;
        // The automatic status a peer asked for ends with its connection.
        m_printer.state.autoStatus = 0;
    }
    Notify("connection closed");
}

int TcpPrinterServer::Connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

std::optional<TcpPrinterServer::Served> TcpPrinterServer::Serving() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_connected)
        return std::nullopt;
    return m_served;
}

bool TcpPrinterServer::HasConnection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

bool TcpPrinterServer::WaitForConnected(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_connected; });
}

bool TcpPrinterServer::WaitForConnectionClosed(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_connections > 0 keeps this from succeeding before any connection has been made.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_connections > 0 && !m_connected; });
}

} // namespace sim
