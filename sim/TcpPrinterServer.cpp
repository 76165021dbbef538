#include "sim/TcpPrinterServer.h"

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

std::string NumericHost(const std::string& host) { return host == "localhost" ? "127.0.0.1" : host; }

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

TcpPrinterServer::TcpPrinterServer(PrinterSim printer) : m_printer(std::move(printer)) {}

TcpPrinterServer::~TcpPrinterServer() { Stop(); }

void TcpPrinterServer::SetLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
    m_logShown = 0;
}

bool TcpPrinterServer::Start(const std::string& host, uint16_t port, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        CloseFd(m_listenFd);
        CloseFd(m_wakeRead);
        CloseFd(m_wakeWrite);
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
    const socklen_t addressLength = found->ai_addrlen;
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const int family = found->ai_family;
    ::freeaddrinfo(found);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("pipe: ") + std::strerror(errno));
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];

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
    m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TcpPrinterServer::Stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        Wake();
        m_thread.join();
    }
    CloseFd(m_listenFd);
    CloseFd(m_wakeRead);
    CloseFd(m_wakeWrite);
}

void TcpPrinterServer::Wake()
{
    const uint8_t one = 1;
    // The pipe is non-blocking: when it is full, a wake-up is pending anyway.
    [[maybe_unused]] ssize_t ignored = ::write(m_wakeWrite, &one, 1);
}

void TcpPrinterServer::DrainWake()
{
    uint8_t sink[64];
    while (::read(m_wakeRead, sink, sizeof sink) > 0) {
    }
}

void TcpPrinterServer::DropConnection()
{
    m_dropRequested = true;
    Wake();
}

bool TcpPrinterServer::PauseUnlessWoken(int ms)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Rounded up: the reply must not go out before the whole delay has passed.
        const auto leftUs =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now()).count();
        if (leftUs <= 0)
            return false;
        const auto left = (leftUs + 999) / 1000;
        pollfd wake{m_wakeRead, POLLIN, 0};
        const int r = ::poll(&wake, 1, static_cast<int>(left));
        if (r > 0) {
            DrainWake();
            if (m_stopping || m_dropRequested.exchange(false))
                return true;
        }
    }
}

void TcpPrinterServer::Notify(const char* event)
{
    std::vector<std::string> lines;
    if (event)
        lines.emplace_back(event);
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto& log = m_printer.log;
        if (m_sink && m_logShown < log.size())
            lines.insert(lines.end(), log.begin() + static_cast<std::ptrdiff_t>(m_logShown), log.end());
        m_logShown = log.size();
        sink = m_sink;
    }
    if (sink) {
        for (const auto& line : lines)
            sink(line);
    }
    m_changed.notify_all();
}

void TcpPrinterServer::Run()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR; the stop flag is checked again
        if (fds[1].revents) {
            DrainWake();
            m_dropRequested = false; // nothing to drop while no connection is served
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_connections;
        m_connected = true;
    }
    Notify("connection opened");

    // Sends the whole reply; waits for room in poll, so a stop request still gets through.
    auto sendAll = [&](const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wakeRead, POLLIN, 0}};
                if (::poll(fds, 2, -1) > 0 && fds[1].revents) {
                    DrainWake();
                    if (m_stopping || m_dropRequested.exchange(false))
                        return false;
                }
                continue;
            }
            return false;
        }
        return true;
    };

    size_t taken = 0;
    uint8_t buffer[4096];
    for (;;) {
        int limit;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            limit = m_printer.faults.dropAfterReceivedBytes;
        }
        if (limit >= 0 && taken >= static_cast<size_t>(limit))
            break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents) {
            DrainWake();
            if (m_stopping || m_dropRequested.exchange(false))
                break;
            continue;
        }
        if (!fds[0].revents)
            continue;
        size_t want = sizeof buffer;
        if (limit >= 0)
            want = std::min(want, static_cast<size_t>(limit) - taken);
        const ssize_t n = ::recv(fd, buffer, want, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
        taken += static_cast<size_t>(n);
        std::vector<uint8_t> reply;
        int delayMs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reply = m_printer.Receive(buffer, static_cast<size_t>(n));
            delayMs = m_printer.faults.replyDelayMs;
        }
        Notify();
        if (reply.empty())
            continue;
        if (delayMs > 0 && PauseUnlessWoken(delayMs))
            break;
        if (!sendAll(reply))
            break;
    }

    // Closed before it is reported, so that a waiter sees the peer gone.
    ::close(fd);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = false;
    }
    Notify("connection closed");
}

std::vector<uint8_t> TcpPrinterServer::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printer.received;
}

std::vector<std::string> TcpPrinterServer::Log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printer.log;
}

PrinterState TcpPrinterServer::State() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printer.state;
}

int TcpPrinterServer::Connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

bool TcpPrinterServer::HasConnection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

bool TcpPrinterServer::WaitFor(const std::function<bool(const PrinterSim&)>& pred, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_printer); });
}

bool TcpPrinterServer::WaitForReceived(size_t count, int timeoutMs) const
{
    return WaitFor([count](const PrinterSim& p) { return p.received.size() >= count; }, timeoutMs);
}

bool TcpPrinterServer::WaitForConnected(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_connected; });
}

bool TcpPrinterServer::WaitForConnectionClosed(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_connections > 0 && !m_connected; });
}

} // namespace sim
