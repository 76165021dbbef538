#include "platform/ParallelLp.h"

#include "platform/Clock.h"
#include "platform/CommTimeoutLogic.h"
#include "platform/DeviceNames.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

uint8_t StatusByteFromLp(int lpStatus)
{
    // The register's five status lines. The driver hands BUSY over inverted (the bit is set
    // while the printer is not busy) and nFault active low; the others as they are.
    const int lines = lpStatus & (LP_PBUSY | LP_PACK | LP_POUTPA | LP_PSELECD | LP_PERRORP);
    // Every line high, as the port's pull-ups leave them when nothing drives them: no cable,
    // or no printer at its end.
    if (lines == (LP_PACK | LP_POUTPA | LP_PSELECD | LP_PERRORP))
        return PARALLEL_NOT_CONNECTED;
    // Every line low: a printer on the cable without power sinks them all.
    if (lines == LP_PBUSY)
        return PARALLEL_POWER_OFF;

    uint8_t status = 0;
    const bool selected = lines & LP_PSELECD;
    if (selected)
        status |= PARALLEL_SELECTED;
    if (!(lines & LP_PBUSY))
        status |= PARALLEL_BUSY;
    if (lines & LP_POUTPA)
        status |= PARALLEL_PAPER_EMPTY;
    // A printer that is not selected, or signals a fault, takes no data: off-line either way.
    if (!selected || !(lines & LP_PERRORP))
        status |= PARALLEL_OFF_LINE;
    return status;
}

namespace {

// How long one step of a wait lasts at most. The printer driver has no poll of its own (it
// answers "ready" whatever the printer does), so a wait that poll cannot end goes in steps.
constexpr int kStepMs = 10;

class LpDevice : public ParallelDevice, private CommChannel {
public:
    LpDevice(int fd, const Clock* idle) : m_fd(fd), m_idle(idle) {}
    ~LpDevice() override { ::close(m_fd); }

    bool QueryStatus(uint8_t& status) override
    {
        int lp = 0;
        if (::ioctl(m_fd, LPGETSTATUS, &lp) != 0)
            return false;
        status = StatusByteFromLp(lp);
        return true;
    }

    bool SetCommTimeouts(const CommTimeouts& timeouts) override
    {
        m_timeouts = timeouts;
        return true;
    }

    bool PurgeComm(uint32_t flags) override
    {
        // The printer driver keeps nothing between calls; a terminal standing in for a port does.
        if (!::isatty(m_fd))
            return true;
        const bool input = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
        const bool output = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
        if (!input && !output)
            return true;
        return ::tcflush(m_fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH) == 0;
    }

    bool FlushFileBuffers() override
    {
        const int64_t total = m_timeouts.WriteTotalTimeoutConstant;
        const int drained = WaitDrained(total > 0 ? total : -1);
        if (drained == 0)
            errno = ETIMEDOUT;
        return drained == 1;
    }

    bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read) override
    {
        return TimedRead(*this, m_clock, m_timeouts, buffer, length, read);
    }

    bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written) override
    {
        return TimedWrite(*this, m_clock, m_timeouts, data, length, written);
    }

    void CancelIo() override { DiscardOutput(); }

private:
    // One step of a wait: poll while it has told the truth, a plain pause after it said ready
    // and nothing came. Gives 1 (look again) or 0 when no time was left.
    int Step(short events, int64_t timeoutMs, bool pollLied)
    {
        if (timeoutMs == 0)
            return 0;
        const int wait = static_cast<int>(timeoutMs < 0 ? kStepMs : std::min<int64_t>(timeoutMs, kStepMs));
        pollfd p{m_fd, events, 0};
        const int r = pollLied ? ::poll(nullptr, 0, wait) : ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR)
            return -1;
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) {
            errno = (p.revents & POLLNVAL) ? EBADF : EIO;
            return -1;
        }
        if (m_idle)
            m_idle->Idle();
        return 1;
    }

    int WaitReadable(int64_t timeoutMs) override
    {
        const int r = Step(POLLIN, timeoutMs, m_readLied);
        m_readWaited = r > 0;
        return r;
    }

    int WaitWritable(int64_t timeoutMs) override
    {
        const int r = Step(POLLOUT, timeoutMs, m_writeLied);
        m_writeWaited = r > 0;
        return r;
    }

    long ReadAvailable(uint8_t* buffer, size_t length) override
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, length);
            if (n > 0) {
                m_readLied = false;
                return static_cast<long>(n);
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            m_readLied = m_readWaited;
            return 0;
        }
    }

    long WriteAvailable(const uint8_t* data, size_t length) override
    {
        for (;;) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n > 0) {
                m_writeLied = false;
                return static_cast<long>(n);
            }
            if (n < 0 && errno == EINTR)
                continue;
            // ENOSPC (out of paper), EIO (off-line or fault) and the rest end the write.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            m_writeLied = m_writeWaited;
            return 0;
        }
    }

    int WaitDrained(int64_t timeoutMs) override
    {
        const int64_t deadline = timeoutMs < 0 ? -1 : m_clock.NowMs() + timeoutMs;
        for (;;) {
            const long pending = OutputPending();
            if (pending < 0)
                return -1;
            if (pending == 0)
                return 1;
            int64_t left = -1;
            if (deadline >= 0) {
                left = deadline - m_clock.NowMs();
                if (left <= 0)
                    return 0;
            }
            if (Step(0, left, true) < 0)
                return -1;
        }
    }

    // The printer driver hands each write to the port before it returns; only a terminal
    // standing in for a port queues output.
    long OutputPending() override
    {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0)
            return (errno == ENOTTY || errno == EINVAL) ? 0 : -1;
        return queued;
    }

    void DiscardOutput() override
    {
        if (::isatty(m_fd))
            ::tcflush(m_fd, TCOFLUSH);
    }

    int m_fd;
    RealClock m_clock;   // the deadlines
    const Clock* m_idle; // the idle hook, when the program has one
    CommTimeouts m_timeouts{};
    bool m_readWaited = false, m_readLied = false;
    bool m_writeWaited = false, m_writeLied = false;
};

} // namespace

std::unique_ptr<ParallelDevice> LpParallelSystem::CreateFile(const std::string& portName, int& error)
{
    const std::string path = MapDeviceName(portName);
    if (path.empty()) {
        error = ENOENT;
        return nullptr;
    }
    return OpenPath(path, error, m_idle);
}

std::string LpParallelSystem::DeviceNode(const std::string& portName) const
{
    return MapDeviceName(portName);
}

std::unique_ptr<ParallelDevice> LpParallelSystem::OpenPath(const std::string& path, int& error, const Clock* idle)
{
    // O_EXCL has no meaning for a character device; the driver's one-open rule and the lock
    // below keep the port ours.
    const int fd = ::open(path.c_str(), O_RDWR | O_EXCL | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return nullptr;
    }
    // A terminal standing in for a port passes the bytes unchanged.
    if (::isatty(fd)) {
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }
    error = 0;
    return std::make_unique<LpDevice>(fd, idle);
}
