#include "platform/TermiosSerial.h"

#include "platform/Clock.h"
#include "platform/CommTimeoutLogic.h"
#include "platform/DeviceNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Mark and space parity: "stick" parity, where termios has it.
#ifdef CMSPAR
constexpr tcflag_t kMarkSpace = CMSPAR;
#else
constexpr tcflag_t kMarkSpace = 0;
#endif

// The errors of a modem-line request on a line that has no modem lines.
bool NoModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

struct SpeedEntry {
    uint32_t baud;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t SizeFlag(uint8_t byteSize)
{
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

uint8_t ByteSizeOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// poll on one descriptor for up to timeoutMs (negative: no limit), EINTR retried against a
// monotonic deadline. 1 ready, 0 time out, -1 failure with errno. With an idle clock the wait
// goes in slices with its idle hook between them, so the window that waits keeps painting.
int PollFor(int fd, short events, int64_t timeoutMs, const Clock& clock, const Clock* idle)
{
    const int64_t deadline = timeoutMs < 0 ? -1 : clock.NowMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (deadline >= 0)
            wait = static_cast<int>(std::clamp<int64_t>(deadline - clock.NowMs(), 0, INT_MAX));
        if (idle && (wait < 0 || wait > Clock::kIdleSliceMs))
            wait = Clock::kIdleSliceMs;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0) {
            if (deadline >= 0 && clock.NowMs() >= deadline)
                return 0;
            if (idle)
                idle->Idle();
            continue; // a slice, or poll's int limit, ended before the deadline
        }
        if (p.revents & events)
            return 1;
        // Hung up or broken without data: waiting longer cannot help.
        errno = (p.revents & POLLNVAL) ? EBADF : EIO;
        return -1;
    }
}

class TermiosDevice : public SerialDevice, private CommChannel {
public:
    TermiosDevice(int fd, const Clock* idle) : m_fd(fd), m_idle(idle) {}
    ~TermiosDevice() override
    {
        ::ioctl(m_fd, TIOCNXCL); // the mark would outlive this descriptor
        ::close(m_fd);
    }

    bool GetCommState(Dcb& dcb) override
    {
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0)
            return false;
        dcb.BaudRate = BaudRateFor(::cfgetospeed(&t));
        dcb.fBinary = true;
        dcb.ByteSize = ByteSizeOf(t.c_cflag);
        if (!(t.c_cflag & PARENB))
            dcb.Parity = 0;
        else if (kMarkSpace && (t.c_cflag & kMarkSpace))
            dcb.Parity = (t.c_cflag & PARODD) ? 3 : 4;
        else
            dcb.Parity = (t.c_cflag & PARODD) ? 1 : 2;
        dcb.fParity = (t.c_iflag & INPCK) != 0;
        dcb.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
        dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
        dcb.fOutxDsrFlow = false;
        dcb.fDsrSensitivity = false;
        dcb.fTXContinueOnXoff = false;
        dcb.fOutX = (t.c_iflag & IXON) != 0;
        dcb.fInX = (t.c_iflag & IXOFF) != 0;
        dcb.fErrorChar = false;
        dcb.fNull = false;
        dcb.fAbortOnError = false;
        // The port holds DTR and RTS on while it is open.
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        return true;
    }

    bool SetCommState(const Dcb& dcb) override
    {
        m_refused = CommSetting::None;
        // What termios cannot express is refused rather than approximated.
        const speed_t speed = TermiosSpeedFor(dcb.BaudRate);
        if (speed == 0)
            return Refuse(CommSetting::BaudRate, EINVAL);
        if (dcb.ByteSize < 5 || dcb.ByteSize > 8)
            return Refuse(CommSetting::ByteSize, EINVAL);
        if (dcb.Parity > 4)
            return Refuse(CommSetting::Parity, EINVAL);
#ifndef CMSPAR
        if (dcb.Parity >= 3)
            return Refuse(CommSetting::Parity, ENOTSUP);
#endif
        // termios has one or two stop bits and no way to ask for one and a half.
        if (dcb.StopBits == 1)
            return Refuse(CommSetting::StopBits, ENOTSUP);
        if (dcb.StopBits != 0 && dcb.StopBits != 2)
            return Refuse(CommSetting::StopBits, EINVAL);

        termios before{};
        if (::tcgetattr(m_fd, &before) != 0)
            return false;
        termios t = before;
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);

        t.c_cflag = (t.c_cflag & ~CSIZE) | SizeFlag(dcb.ByteSize);
        t.c_cflag &= ~(PARENB | PARODD | kMarkSpace);
        switch (dcb.Parity) {
        case 1:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            t.c_cflag |= PARENB;
            break;
        case 3:
            t.c_cflag |= PARENB | kMarkSpace | PARODD;
            break;
        case 4:
            t.c_cflag |= PARENB | kMarkSpace;
            break;
        default:
            break;
        }
        if (dcb.fParity)
            t.c_iflag |= INPCK;
        else
            t.c_iflag &= ~INPCK;
        if (dcb.StopBits == 2)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~CSTOPB;

        // termios has no DSR output handshake: fOutxDsrFlow cannot be honoured, so only CTS
        // (CRTSCTS, which also drives RTS for the input side) guards the output.
        const bool ctsFlow = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
        if (ctsFlow)
            t.c_cflag |= CRTSCTS;
        else
            t.c_cflag &= ~CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (dcb.fOutX)
            t.c_iflag |= IXON;
        if (dcb.fInX)
            t.c_iflag |= IXOFF;

        if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
            return false;

        // tcsetattr succeeds when any change took, and some drivers quietly keep their own
        // framing (a pseudo-terminal keeps 8 data bits and no parity): a setting that did not
        // hold fails here rather than garbling every byte later.
        termios after{};
        if (::tcgetattr(m_fd, &after) != 0)
            return false;
        if (const CommSetting lost = SettingNotKept(t, after); lost != CommSetting::None) {
            ::tcsetattr(m_fd, TCSANOW, &before);
            return Refuse(lost, ENOTSUP);
        }

        // DTR and RTS: raised unless disabled.
        const bool linesSet =
            SetLines(dcb.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, TIOCM_DTR) &&
            (ctsFlow || SetLines(dcb.fRtsControl == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, TIOCM_RTS));
        if (!linesSet) {
            const int error = errno;
            ::tcsetattr(m_fd, TCSANOW, &before);
            return Refuse(CommSetting::Handshake, error);
        }
        return true;
    }

    CommSetting RefusedSetting() const override
    {
        return m_refused;
    }

    bool GetCommModemStatus(uint32_t& status) override
    {
        int lines = 0;
        if (::ioctl(m_fd, TIOCMGET, &lines) != 0) {
            if (!NoModemLines(errno))
                return false;
            // A pseudo-terminal (socat, the simulator's --pty) has no modem lines to report.
            // Counting them on lets such a line stand in for a printer; a port that does
            // report DSR off still fails the open.
            status = MS_CTS_ON | MS_DSR_ON;
            return true;
        }
        status = 0;
        if (lines & TIOCM_CTS)
            status |= MS_CTS_ON;
        if (lines & TIOCM_DSR)
            status |= MS_DSR_ON;
        if (lines & TIOCM_RI)
            status |= MS_RING_ON;
        if (lines & TIOCM_CD)
            status |= MS_RLSD_ON;
        return true;
    }

    bool SetCommTimeouts(const CommTimeouts& timeouts) override
    {
        m_timeouts = timeouts;
        return true;
    }

    bool PurgeComm(uint32_t flags) override
    {
        const bool input = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
        const bool output = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
        if (!input && !output)
            return true;
        return ::tcflush(m_fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH) == 0;
    }

    bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read) override
    {
        return TimedRead(*this, m_clock, m_timeouts, buffer, length, read);
    }

    bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written) override
    {
        return TimedWrite(*this, m_clock, m_timeouts, data, length, written);
    }

private:
    bool Refuse(CommSetting setting, int error)
    {
        m_refused = setting;
        errno = error;
        return false;
    }

    // Raising or dropping modem lines; a line that has none (a pseudo-terminal) takes this as done.
    bool SetLines(unsigned long request, int lines)
    {
        return ::ioctl(m_fd, request, &lines) == 0 || NoModemLines(errno);
    }

    int WaitReadable(int64_t timeoutMs) override
    {
        return PollFor(m_fd, POLLIN, timeoutMs, m_clock, m_idle);
    }
    int WaitWritable(int64_t timeoutMs) override
    {
        return PollFor(m_fd, POLLOUT, timeoutMs, m_clock, m_idle);
    }

    long ReadAvailable(uint8_t* buffer, size_t length) override
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, length);
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EINTR)
                continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
    }

    long WriteAvailable(const uint8_t* data, size_t length) override
    {
        for (;;) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EINTR)
                continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
    }

    // poll tells nothing about the line draining, so the output queue is looked at in short steps.
    int WaitDrained(int64_t timeoutMs) override
    {
        constexpr int64_t kStepMs = 2;
        const int64_t deadline = timeoutMs < 0 ? -1 : m_clock.NowMs() + timeoutMs;
        int64_t nextIdle = m_clock.NowMs() + Clock::kIdleSliceMs;
        for (;;) {
            if (m_idle && m_clock.NowMs() >= nextIdle) {
                m_idle->Idle();
                nextIdle = m_clock.NowMs() + Clock::kIdleSliceMs;
            }
            const long pending = OutputPending();
            if (pending < 0)
                return -1;
            if (pending == 0)
                return 1;
            int64_t step = kStepMs;
            if (deadline >= 0) {
                const int64_t left = deadline - m_clock.NowMs();
                if (left <= 0)
                    return 0;
                step = std::min(step, left);
            }
            ::poll(nullptr, 0, static_cast<int>(step));
        }
    }

    long OutputPending() override
    {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0)
            return -1;
        return queued;
    }

    void DiscardOutput() override
    {
        ::tcflush(m_fd, TCOFLUSH);
    }

    int m_fd;
    RealClock m_clock;   // the deadlines
    const Clock* m_idle; // the idle hook, when the program has one
    CommTimeouts m_timeouts{};
    CommSetting m_refused = CommSetting::None;
};

} // namespace

unsigned TermiosSpeedFor(uint32_t baudRate)
{
    for (const SpeedEntry& e : kSpeeds)
        if (e.baud == baudRate)
            return e.speed;
    return 0;
}

uint32_t BaudRateFor(unsigned speed)
{
    for (const SpeedEntry& e : kSpeeds)
        if (e.speed == speed)
            return e.baud;
    return 0;
}

std::unique_ptr<SerialDevice> TermiosSerialSystem::CreateFile(const std::string& portName, int& error)
{
    const std::string path = MapDeviceName(portName);
    if (path.empty()) {
        error = ENOENT;
        return nullptr;
    }
    return OpenPath(path, error, m_idle);
}

CommSetting SettingNotKept(const termios& wanted, const termios& got)
{
    const auto differ = [&](tcflag_t termios::*field, tcflag_t mask) {
        return (wanted.*field & mask) != (got.*field & mask);
    };
    if (::cfgetospeed(&got) != ::cfgetospeed(&wanted))
        return CommSetting::BaudRate;
    if (differ(&termios::c_cflag, CSIZE))
        return CommSetting::ByteSize;
    // Odd and mark frame nothing while parity is off.
    const tcflag_t parity = (wanted.c_cflag & PARENB) ? PARENB | PARODD | kMarkSpace : PARENB;
    if (differ(&termios::c_cflag, parity))
        return CommSetting::Parity;
    if (differ(&termios::c_cflag, CSTOPB))
        return CommSetting::StopBits;
    if (differ(&termios::c_cflag, CRTSCTS) || differ(&termios::c_iflag, IXON | IXOFF))
        return CommSetting::Handshake;
    return CommSetting::None;
}

std::string TermiosSerialSystem::DeviceNode(const std::string& portName) const
{
    return MapDeviceName(portName);
}

std::unique_ptr<SerialDevice> TermiosSerialSystem::OpenPath(const std::string& path, int& error, const Clock* idle)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    auto fail = [&](int code) -> std::unique_ptr<SerialDevice> {
        ::close(fd);
        error = code;
        return nullptr;
    };
    if (!::isatty(fd))
        return fail(ENOTTY);
    // The lock first: marking a port exclusive that another program holds would lock it out of
    // its own reopen.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(errno);

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return fail(errno);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(errno);

    error = 0;
    return std::make_unique<TermiosDevice>(fd, idle);
}
