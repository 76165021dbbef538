#include "platform/PosixNet.h"

#include "platform/Clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds to the deadline, rounded up so that a wait never ends before it.
int MsLeft(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<int64_t>(0, (left.count() + 999) / 1000));
}

// Waits until fd is ready for events or the deadline passes (none: without limit); EINTR and
// early wake-ups are retried with the time that is left. Gives poll's result (0 on time-out).
// The wait goes in slices, with the clock's idle hook between them, so the window that waits
// keeps painting.
int PollUntil(int fd, short events, std::optional<SteadyClock::time_point> deadline, short& revents, const Clock* clock)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = deadline ? MsLeft(*deadline) : Clock::kIdleSliceMs;
        const int r = ::poll(&p, 1, clock ? std::min(left, Clock::kIdleSliceMs) : (deadline ? left : -1));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 && (!deadline || (left > 0 && SteadyClock::now() < *deadline))) {
            if (clock)
                clock->Idle();
            continue;
        }
        revents = p.revents;
        return r;
    }
}

bool SetNonBlocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

addrinfo StreamHints()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    return hints;
}

// One name look-up, shared by the thread that runs it and the caller that waits for it. A
// look-up that outlives the wait finishes on its own, and the last owner cleans up.
struct Lookup {
    std::mutex mutex;
    int rc = EAI_AGAIN;
    int error = 0; // errno, for EAI_SYSTEM
    addrinfo* found = nullptr;
    int wake[2] = {-1, -1}; // written once the look-up is done

    ~Lookup()
    {
        if (found)
            ::freeaddrinfo(found);
        for (int fd : wake)
            if (fd >= 0)
                ::close(fd);
    }
    void Run(const Resolver& resolve, const std::string& host, const std::string& service)
    {
        const addrinfo hints = StreamHints();
        addrinfo* result = nullptr;
        const int code = resolve(host.c_str(), service.c_str(), &hints, &result);
        const int saved = errno;
        {
            std::lock_guard lock(mutex);
            rc = code;
            error = saved;
            found = result;
        }
        if (wake[1] >= 0) {
            const char done = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake[1], &done, 1);
        }
    }
};

// Resolves host on a thread of its own, so that a name server that does not answer cannot hold
// the caller past the deadline (the system's resolver has no bound of its own we could set).
// Gives the resolver's code, with its addresses in found, or nothing when the deadline came first.
std::optional<int> ResolveUntil(const Resolver& resolve, const std::string& host, uint16_t port,
                                SteadyClock::time_point deadline, const Clock* clock, addrinfo*& found)
{
    auto lookup = std::make_shared<Lookup>();
    const std::string service = std::to_string(port);
    // A numeric address asks no name server and cannot hang: it is taken here, and no thread
    // outlives the call holding the look-up's descriptors.
    in_addr v4{};
    in6_addr v6{};
    const bool numeric = ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
    bool threaded = !numeric && ::pipe2(lookup->wake, O_CLOEXEC) == 0;
    if (threaded) {
        try {
            std::thread([lookup, resolve, host, service] { lookup->Run(resolve, host, service); }).detach();
        } catch (const std::system_error&) {
            threaded = false;
        }
    }
    if (!threaded) {
        lookup->Run(resolve, host, service); // no thread to be had: wait as the resolver does
    } else {
        short revents = 0;
        if (PollUntil(lookup->wake[0], POLLIN, deadline, revents, clock) <= 0)
            return std::nullopt;
    }
    std::lock_guard lock(lookup->mutex);
    found = std::exchange(lookup->found, nullptr);
    errno = lookup->error;
    return lookup->rc;
}

} // namespace

bool NotAnAddress(const std::string& host)
{
    const bool dotted = !host.empty() && std::all_of(host.begin(), host.end(),
                                                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (dotted) {
        in_addr v4{};
        return ::inet_pton(AF_INET, host.c_str(), &v4) != 1;
    }
    if (host.find(':') != std::string::npos) {
        in6_addr v6{};
        // A link-local address may name its interface after a '%'.
        const std::string address = host.substr(0, host.find('%'));
        return ::inet_pton(AF_INET6, address.c_str(), &v6) != 1;
    }
    return false;
}

PosixTcpSocket::PosixTcpSocket(const Clock* clock, Resolver resolver, int connectTimeoutMs)
    : m_clock(clock), m_resolver(resolver ? std::move(resolver) : Resolver(::getaddrinfo)),
      m_connectTimeoutMs(connectTimeoutMs)
{}

PosixTcpSocket::~PosixTcpSocket()
{
    Close();
}

bool PosixTcpSocket::Create()
{
    Close();
    // IPv4 to begin with; Connect opens a socket of another family when the host needs one.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_family = AF_INET;
    m_used = false;
    return m_fd >= 0;
}

bool PosixTcpSocket::Fail(ConnectFailure::Step step, int code)
{
    m_failure = {step, code};
    switch (step) {
    case ConnectFailure::Step::Address:
        errno = EINVAL;
        break;
    case ConnectFailure::Step::Lookup:
        errno = EHOSTUNREACH;
        break; // no address for this host
    case ConnectFailure::Step::LookupTimedOut:
        errno = ETIMEDOUT;
        break;
    default:
        errno = code;
        break;
    }
    return false;
}

bool PosixTcpSocket::Connect(const std::string& host, uint16_t port)
{
    m_failure = {};
    if (m_fd < 0)
        return Fail(ConnectFailure::Step::Connect, EBADF);
    // A text such as "999.1.1.1" is a mistyped address: refuse it here instead of handing
    // it to the resolver as a host name.
    if (host.empty() || NotAnAddress(host))
        return Fail(ConnectFailure::Step::Address, 0);

    // The whole attempt, the name look-up and every address of the host included, is bounded,
    // so that a name server or an address that never answers cannot hold the program without
    // end. The bound is generous, as the system's own give-up would be for a printer that is
    // slow to accept.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_connectTimeoutMs);
    addrinfo* found = nullptr;
    const std::optional<int> rc = ResolveUntil(m_resolver, host, port, deadline, m_clock, found);
    if (!rc)
        return Fail(ConnectFailure::Step::LookupTimedOut, 0);
    if (*rc != 0)
        return Fail(ConnectFailure::Step::Lookup, *rc);

    int lastError = ECONNREFUSED;
    bool connected = false;
    for (addrinfo* ai = found; ai && !connected; ai = ai->ai_next) {
        if (MsLeft(deadline) == 0) {
            lastError = ETIMEDOUT;
            break;
        }
        // A socket whose connect failed cannot be used for another attempt.
        if (m_used || ai->ai_family != m_family) {
            ::close(m_fd);
            m_fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            m_family = ai->ai_family;
            m_used = false;
            if (m_fd < 0) {
                lastError = errno;
                continue;
            }
        }
        m_used = true;
        if (!SetNonBlocking(m_fd, true)) {
            lastError = errno;
            continue;
        }
        if (::connect(m_fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS || errno == EINTR) {
            short revents = 0;
            const int r = PollUntil(m_fd, POLLOUT, deadline, revents, m_clock);
            if (r == 0) {
                lastError = ETIMEDOUT;
            } else if (r < 0) {
                lastError = errno;
            } else {
                int soError = 0;
                socklen_t len = sizeof soError;
                if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                    lastError = errno;
                else if (soError != 0)
                    lastError = soError;
                else
                    connected = true;
            }
        } else {
            lastError = errno;
        }
        if (connected && !SetNonBlocking(m_fd, false)) {
            lastError = errno;
            connected = false;
        }
    }
    ::freeaddrinfo(found);
    return connected || Fail(ConnectFailure::Step::Connect, lastError);
}

bool PosixTcpSocket::CanTransfer(const void* bytes, int length) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!bytes || length < 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

int PosixTcpSocket::Send(const uint8_t* data, int length)
{
    return SendUntil(data, length, std::nullopt);
}

int PosixTcpSocket::SendWithin(const uint8_t* data, int length, int timeoutMs)
{
    return SendUntil(data, length, SteadyClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs)));
}

int PosixTcpSocket::SendUntil(const uint8_t* data, int length,
                              std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!CanTransfer(data, length))
        return -1;
    // send may take part of the piece at a time; the rest waits for room in the connection.
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(m_fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                m_broken = true;
                return sent > 0 ? sent : -1;
            }
            // The printer takes no more for now: wait for room, up to the deadline if there is one.
            short revents = 0;
            const int r = PollUntil(m_fd, POLLOUT, deadline, revents, m_clock);
            if (r < 0)
                return sent > 0 ? sent : -1;
            if (r == 0)
                return sent; // the printer stopped taking data: what went out by now
            continue;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int PosixTcpSocket::Receive(uint8_t* buffer, int length)
{
    if (!CanTransfer(buffer, length))
        return -1;
    if (length == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Nothing yet: wait as long as it takes, as a blocking receive would.
            short revents = 0;
            if (PollUntil(m_fd, POLLIN, std::nullopt, revents, m_clock) < 0)
                return -1;
            continue;
        }
        m_broken = m_broken || n <= 0;
        return static_cast<int>(n);
    }
}

int PosixTcpSocket::ReceiveWithin(uint8_t* buffer, int length, int timeoutMs)
{
    if (!CanTransfer(buffer, length))
        return -1;
    if (length == 0)
        return 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    short revents = 0;
    const int r = PollUntil(m_fd, POLLIN, deadline, revents, m_clock);
    if (r < 0)
        return -1;
    if (r == 0)
        return 0; // nothing came in time
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0; // readiness without data: counts as nothing in time
        // Readable and nothing to read: the peer has closed the connection.
        m_broken = m_broken || n <= 0;
        return static_cast<int>(n);
    }
}

bool PosixTcpSocket::Broken() const
{
    // The peer's close is known as soon as it arrives, not only at the next transfer: a printer
    // that went away must not be written setting after setting as if it were there.
    if (!m_broken && m_fd >= 0) {
        pollfd p{m_fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            m_broken = true;
    }
    return m_broken;
}

void PosixTcpSocket::Close()
{
    if (m_fd >= 0) {
        // Closing after a failure must not hide that failure's errno from the caller.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
        m_fd = -1;
    }
    m_used = false;
}

std::unique_ptr<TcpSocket> PosixNetSystem::NewSocket()
{
    return std::make_unique<PosixTcpSocket>(m_clock);
}
