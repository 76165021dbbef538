// The termios back end against pseudo-terminals: the slave side is the "port", the master side
// plays the printer. No real serial device is ever opened here.
#include "platform/TermiosSerial.h"
#include "fakes/TestPlatform.h"
#include "link/CSerialPort.h"
#include "platform/Clock.h"
#include "platform/DeviceNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Refusals read as names in failure messages. Global, where lookup for CommSetting finds it.
static void PrintTo(CommSetting setting, std::ostream* os)
{
    // Indexed by the enum's integer value, so the order of the names must follow CommSetting's;
    // gtest uses this to print refusals.
    static const char* const kNames[] = {"None", "BaudRate", "ByteSize", "Parity", "StopBits", "Handshake"};
    *os << kNames[static_cast<int>(setting)];
}

namespace {

// Shared by the tests that read and write; with these values a one-byte read on a silent line is
// expected to give up after 90 to 600 ms.
constexpr CommTimeouts kPortTimeouts{10, 10, 100, 5, 3000};

// Gives each test a fresh pseudo-terminal pair. The master stays open until TearDown, and tests
// open the slave by its path or through a mapped port name.
class PseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0) << "posix_openpt: " << errno;
        // grantpt and unlockpt must both succeed before the slave side can be opened.
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        char name[128] = {};
        ASSERT_EQ(::ptsname_r(m_master, name, sizeof name), 0);
        m_slavePath = name;
        // Stops the test unless the slave really is a pseudo-terminal node, so nothing below opens
        // real hardware.
        ASSERT_EQ(m_slavePath.rfind("/dev/pts/", 0), 0u) << m_slavePath;
    }

    void TearDown() override
    {
        // Undoing the mapping keeps a port name from pointing at a closed pseudo-terminal in later
        // tests.
        if (!m_mappedVariable.empty())
            ::unsetenv(m_mappedVariable.c_str());
        if (m_master >= 0)
            ::close(m_master);
    }

    // Maps the port name to the pseudo-terminal for this test. False when the mapping did not
    // take: the name must never reach a real serial device.
    bool MapToSlave(const std::string& portName)
    {
        m_mappedVariable = DeviceNameVariable(portName);
        // An empty variable means the name cannot be mapped at all.
        if (m_mappedVariable.empty() || ::setenv(m_mappedVariable.c_str(), m_slavePath.c_str(), 1) != 0)
            return false;
        // Setting the variable is not enough: the name has to resolve to this slave before any
        // test may open it.
        return MapDeviceName(portName) == m_slavePath;
    }

    std::unique_ptr<SerialDevice> OpenSlave()
    {
        int error = -1;
        auto device = TermiosSerialSystem::OpenPath(m_slavePath, error);
        EXPECT_TRUE(device) << "errno " << error;
        // On success OpenPath reports error 0 as well as a device.
        EXPECT_EQ(error, 0);
        return device;
    }

    // Reads from the master until n bytes came or a second passed.
    std::string ReadMaster(size_t n)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{m_master, POLLIN, 0};
            // Polls in 50 ms slices so the one-second limit is checked between them.
            if (::poll(&p, 1, 50) > 0) {
                char buf[64];
                // Reads at most what is still missing, leaving later bytes on the master for the
                // next call.
                const ssize_t r = ::read(m_master, buf, std::min(sizeof buf, n - got.size()));
                if (r > 0)
                    got.append(buf, static_cast<size_t>(r));
            }
        }
        return got;
    }

    int m_master = -1;
    std::string m_slavePath;
    std::string m_mappedVariable;
};

// 9600 baud, 8 data bits, DTR and RTS on; the zeroed rest means no parity, stop-bit code 0 and no
// handshake.
Dcb BaseDcb()
{
    Dcb dcb{};
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return dcb;
}

// stopBits is the stop-bit code; the cases here use 0 and 2, while code 1, for 1.5 stop bits, is
// refused in the next test.
struct StateCase {
    uint32_t baud;
    bool ctsFlow;
    bool xonXoff;
    uint8_t stopBits;
};

TEST_F(PseudoTerminal, SettingsReadBackAsSet)
{
    auto port = OpenSlave();
    ASSERT_TRUE(port);
    for (const StateCase& c : {StateCase{19200, true, false, 0}, StateCase{115200, false, true, 2},
                               StateCase{19200, true, true, 2}, StateCase{9600, false, false, 0}}) {
        SCOPED_TRACE(testing::Message() << c.baud << " cts " << c.ctsFlow << " xon " << c.xonXoff << " stop "
                                        << int(c.stopBits));
        Dcb dcb = BaseDcb();
        dcb.BaudRate = c.baud;
        dcb.fOutxCtsFlow = c.ctsFlow;
        dcb.fOutxDsrFlow = true; // no such handshake in termios: accepted, not shown
        dcb.fOutX = dcb.fInX = c.xonXoff;
        dcb.StopBits = c.stopBits;
        ASSERT_TRUE(port->SetCommState(dcb)) << "errno " << errno;

        Dcb back{};
        // GetCommState is expected to leave the caller's DCBlength as it was.
        back.DCBlength = 28;
        ASSERT_TRUE(port->GetCommState(back));
        EXPECT_EQ(back.BaudRate, c.baud);
        EXPECT_EQ(back.fOutxCtsFlow, c.ctsFlow);
        EXPECT_EQ(back.fOutX, c.xonXoff);
        EXPECT_EQ(back.fInX, c.xonXoff);
        EXPECT_EQ(back.StopBits, c.stopBits);
        EXPECT_FALSE(back.fOutxDsrFlow);
        // DTR and RTS are reported enabled whatever flow control was set.
        EXPECT_EQ(back.fDtrControl, DTR_CONTROL_ENABLE);
        EXPECT_EQ(back.fRtsControl, RTS_CONTROL_ENABLE);
        EXPECT_EQ(back.DCBlength, 28u);
    }
}

TEST_F(PseudoTerminal, RefusesWhatItCannotDoOrDidNotKeepAndKeepsTheOldState)
{
    auto port = OpenSlave();
    ASSERT_TRUE(port);
    Dcb good = BaseDcb();
    good.BaudRate = 19200;
    good.fOutxCtsFlow = true;
    // The state every refused attempt must leave in place: 19200 baud with CTS flow.
    ASSERT_TRUE(port->SetCommState(good));

    struct Bad {
        const char* what;
        void (*change)(Dcb&);
        int error;
        CommSetting setting;
    };
    // The first seven are refused before anything is applied: EINVAL for values with no meaning
    // and ENOTSUP for 1.5 stop bits. The last three are applied, found changed on read-back and
    // refused with ENOTSUP.
    const Bad cases[] = {
        {"1.5 stop bits", [](Dcb& d) { d.StopBits = 1; }, ENOTSUP, CommSetting::StopBits},
        {"stop bit code 3", [](Dcb& d) { d.StopBits = 3; }, EINVAL, CommSetting::StopBits},
        {"baud without a constant", [](Dcb& d) { d.BaudRate = 12345; }, EINVAL, CommSetting::BaudRate},
        {"baud 0", [](Dcb& d) { d.BaudRate = 0; }, EINVAL, CommSetting::BaudRate},
        {"4 data bits", [](Dcb& d) { d.ByteSize = 4; }, EINVAL, CommSetting::ByteSize},
        {"9 data bits", [](Dcb& d) { d.ByteSize = 9; }, EINVAL, CommSetting::ByteSize},
        {"parity code 5", [](Dcb& d) { d.Parity = 5; }, EINVAL, CommSetting::Parity},
        // A pseudo-terminal takes these without complaint and keeps 8 data bits, no parity:
        // only reading the settings back shows it.
        {"7 data bits", [](Dcb& d) { d.ByteSize = 7; }, ENOTSUP, CommSetting::ByteSize},
        {"odd parity",
         [](Dcb& d) {
             d.Parity = 1;
             d.fParity = true;
         },
         ENOTSUP, CommSetting::Parity},
        {"mark parity", [](Dcb& d) { d.Parity = 3; }, ENOTSUP, CommSetting::Parity},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        Dcb dcb = BaseDcb();
        // 115200 differs from the kept 19200, so a refused state that was partly applied would
        // show in the read-back.
        dcb.BaudRate = 115200;
        c.change(dcb);
        // Cleared so a leftover errno cannot satisfy the check.
        errno = 0;
        EXPECT_FALSE(port->SetCommState(dcb));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(port->RefusedSetting(), c.setting);
        Dcb back{};
        ASSERT_TRUE(port->GetCommState(back));
        // The earlier good state is back, so the read-back refusals also restore it.
        EXPECT_EQ(back.BaudRate, 19200u);
        EXPECT_TRUE(back.fOutxCtsFlow);
        EXPECT_EQ(back.ByteSize, 8);
        EXPECT_EQ(back.Parity, 0);
    }
    // A state that takes clears what the last refusal said.
    ASSERT_TRUE(port->SetCommState(good));
    EXPECT_EQ(port->RefusedSetting(), CommSetting::None);
}

// The read-back check on its own, for what no pseudo-terminal drops.
TEST(SettingNotKept, NamesTheFirstSettingThatDidNotHold)
{
    termios wanted{};
    ::cfmakeraw(&wanted);
    // Wanted: 8 data bits, even parity as PARENB without PARODD, two stop bits, RTS/CTS, and below
    // XON/XOFF in both directions, all at 19200.
    wanted.c_cflag = (wanted.c_cflag & ~CSIZE) | CS8 | CREAD | CLOCAL | PARENB | CSTOPB | CRTSCTS;
    wanted.c_iflag |= IXON | IXOFF;
    ::cfsetispeed(&wanted, B19200);
    ::cfsetospeed(&wanted, B19200);

    struct Case {
        const char* what;
        void (*drop)(termios&);
        CommSetting expected;
    };
    const Case cases[] = {
        {"all kept", [](termios&) {}, CommSetting::None},
        {"speed", [](termios& t) { ::cfsetospeed(&t, B9600); }, CommSetting::BaudRate},
        {"data bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; }, CommSetting::ByteSize},
        {"parity off", [](termios& t) { t.c_cflag &= ~PARENB; }, CommSetting::Parity},
        {"odd for even", [](termios& t) { t.c_cflag |= PARODD; }, CommSetting::Parity},
        {"mark for even", [](termios& t) { t.c_cflag |= CMSPAR | PARODD; }, CommSetting::Parity},
        {"stop bits", [](termios& t) { t.c_cflag &= ~CSTOPB; }, CommSetting::StopBits},
        {"CTS handshake", [](termios& t) { t.c_cflag &= ~CRTSCTS; }, CommSetting::Handshake},
        {"XOFF sending", [](termios& t) { t.c_iflag &= ~IXOFF; }, CommSetting::Handshake},
        {"echo is none of ours", [](termios& t) { t.c_lflag |= ECHO; }, CommSetting::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case alters one setting in a copy and expects SettingNotKept to name it, or None
        // when only flags outside the serial framing changed.
        termios got = wanted;
        c.drop(got);
        EXPECT_EQ(SettingNotKept(wanted, got), c.expected);
    }

    // Without parity the odd and mark flags frame nothing, so a driver may keep them as it likes.
    termios plain = wanted;
    plain.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    termios got = plain;
    // These flags would mean a different parity if PARENB were set.
    got.c_cflag |= PARODD | CMSPAR;
    EXPECT_EQ(SettingNotKept(plain, got), CommSetting::None);
}

TEST_F(PseudoTerminal, SecondOpenIsBusyUntilTheFirstCloses)
{
    auto first = OpenSlave();
    ASSERT_TRUE(first);
    int error = 0;
    // The slave is still open through first, so a second open is refused with EBUSY.
    EXPECT_EQ(TermiosSerialSystem::OpenPath(m_slavePath, error), nullptr);
    EXPECT_EQ(error, EBUSY);

    // Closing the first device frees the port.
    first.reset();
    auto again = TermiosSerialSystem::OpenPath(m_slavePath, error);
    EXPECT_TRUE(again);
    EXPECT_EQ(error, 0);
}

TEST_F(PseudoTerminal, SilentLineReadEndsAfterTheTotalTimeout)
{
    auto port = OpenSlave();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetCommTimeouts(kPortTimeouts));
    uint8_t byte = 0;
    // Starts at 99 so the test sees ReadFile set it to 0.
    uint32_t read = 99;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->ReadFile(&byte, 1, read));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(read, 0u);
    // The read has to wait out close to 100 ms; the upper bound leaves room for a slow machine.
    EXPECT_GE(ms, 90);
    EXPECT_LE(ms, 600);
}

TEST_F(PseudoTerminal, BytesCrossInBothDirections)
{
    auto port = OpenSlave();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetCommTimeouts(kPortTimeouts));

    // Contains a NUL, so the length is given explicitly; the same holds for the reply below.
    const std::string toPrinter("\x1b@\x1d\x49\x03\x00", 6);
    uint32_t written = 0;
    ASSERT_TRUE(port->WriteFile(reinterpret_cast<const uint8_t*>(toPrinter.data()),
                                static_cast<uint32_t>(toPrinter.size()), written));
    EXPECT_EQ(written, toPrinter.size());
    EXPECT_EQ(ReadMaster(toPrinter.size()), toPrinter);

    const std::string reply("_QUELDOR\0", 9);
    ASSERT_EQ(::write(m_master, reply.data(), reply.size()), ssize_t(reply.size()));
    uint8_t buffer[32] = {};
    uint32_t read = 0;
    // The read returns the nine bytes that arrived rather than waiting to fill the 32-byte buffer.
    ASSERT_TRUE(port->ReadFile(buffer, sizeof buffer, read));
    ASSERT_EQ(read, reply.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), reply);
}

TEST_F(PseudoTerminal, PurgeDropsWhatArrived)
{
    auto port = OpenSlave();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetCommTimeouts(kPortTimeouts));
    // Bytes sent from the printer side, for the purge to drop.
    ASSERT_EQ(::write(m_master, "abc", 3), 3);
    // The pty hands the bytes over from a kernel worker; give it a moment so the purge has
    // something to drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(port->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    uint8_t buffer[3] = {};
    uint32_t read = 99;
    // Nothing is left to read, so the purge removed what had arrived.
    ASSERT_TRUE(port->ReadFile(buffer, 3, read));
    EXPECT_EQ(read, 0u);
}

TEST_F(PseudoTerminal, LineWithoutModemLinesReportsThemOn)
{
    auto port = OpenSlave();
    ASSERT_TRUE(port);
    uint32_t status = 0;
    ASSERT_TRUE(port->GetCommModemStatus(status)) << "errno " << errno;
    // A pseudo-terminal has no DSR or CTS lines, yet both are reported on; only those two bits are
    // checked.
    EXPECT_EQ(status & (MS_DSR_ON | MS_CTS_ON), MS_DSR_ON | MS_CTS_ON);
}

TEST(TermiosSerialOpen, FailuresCarryTheirErrno)
{
    int error = 0;
    EXPECT_EQ(TermiosSerialSystem::OpenPath("/dev/talo-no-such-port", error), nullptr);
    // The errno of the failed open is handed back: ENOENT for a missing node.
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(TermiosSerialSystem::OpenPath("/dev/null", error), nullptr);
    // /dev/null opens but is no terminal, hence ENOTTY.
    EXPECT_EQ(error, ENOTTY);

    // Guard: these names must map to no device before they are opened at all.
    ASSERT_EQ(MapDeviceName("PRN"), "");
    ASSERT_EQ(MapDeviceName("COM"), "");
    TermiosSerialSystem serial;
    error = 0;
    // A name that maps to nothing fails with ENOENT.
    EXPECT_EQ(serial.CreateFile("PRN", error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(serial.CreateFile("COM", error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

TEST_F(PseudoTerminal, PortNameOpensTheNodeItIsMappedTo)
{
    // In C++ this is the name \\.\COM14, with the device-namespace prefix; DeviceNode and
    // CreateFile both resolve it to the slave.
    ASSERT_TRUE(MapToSlave("\\\\.\\COM14"));
    TermiosSerialSystem serial;
    EXPECT_EQ(serial.DeviceNode("\\\\.\\COM14"), m_slavePath);
    int error = -1;
    auto port = serial.CreateFile("\\\\.\\COM14", error);
    ASSERT_TRUE(port) << "errno " << error;
    // It is the pseudo-terminal: bytes written come out at the master.
    ASSERT_TRUE(port->SetCommTimeouts(kPortTimeouts));
    const uint8_t byte = 0x42;
    uint32_t written = 0;
    ASSERT_TRUE(port->WriteFile(&byte, 1, written));
    EXPECT_EQ(written, 1u);
    // 0x42 is the character B.
    EXPECT_EQ(ReadMaster(1), "B");
}

// The serial link as the program runs it, on the kind of line socat and the simulator's --pty
// give. Only the device is real; the link's pause runs on virtual time.
class PseudoTerminalLink : public PseudoTerminal {
protected:
    void SetUp() override
    {
        PseudoTerminal::SetUp();
        // Every link test maps COM14 to this slave first, so the link can only ever open the
        // pseudo-terminal.
        ASSERT_TRUE(MapToSlave("COM14"));
    }

    PortSettings Settings() const
    {
        // Default settings for COM14 with the speed raised to 19200.
        PortSettings s = SerialSettings("COM14");
        s.baudRate = 19200;
        return s;
    }

    // Members are built in declaration order: tp and serial exist before platform takes them, and
    // link is built from the finished platform.
    TestPlatform tp;
    TermiosSerialSystem serial;
    Platform platform{tp.clock, tp.prompter, serial, tp.parallel, tp.net, tp.spooler, tp.usb};
    CSerialPort link{platform};
};

TEST_F(PseudoTerminalLink, OpensALineWithoutModemLines)
{
    // Configure and Open both return 1 on success, and OpenError then stays empty.
    ASSERT_EQ(link.Configure(Settings()), 1);
    ASSERT_EQ(link.Open(), 1) << link.OpenError();
    EXPECT_EQ(link.OpenError(), "");
    // Open pauses once for 100, recorded by the test clock rather than slept.
    EXPECT_EQ(tp.clock.Sleeps(), (std::vector<int>{100}));

    const uint8_t init[] = {0x1B, 0x40};
    EXPECT_EQ(link.Write(init, 2), 2);
    EXPECT_EQ(ReadMaster(2), "\x1b@");
    link.Close();
}

TEST_F(PseudoTerminalLink, SaysWhichSettingTheLineDidNotKeep)
{
    PortSettings s = Settings();
    s.dataBits = 7;
    ASSERT_EQ(link.Configure(s), 1);
    // The pseudo-terminal keeps 8 data bits, so the read-back refuses the state and Open fails
    // with that setting named.
    EXPECT_EQ(link.Open(), 0);
    EXPECT_EQ(link.OpenError(), "The port refused the settings: 7 data bits");
    // Nothing of the attempt holds the port.
    int error = -1;
    // Were the device still held, this open would get EBUSY, as in the busy test.
    EXPECT_TRUE(TermiosSerialSystem::OpenPath(m_slavePath, error)) << "errno " << error;
}

} // namespace

// The window that waits keeps painting: a read on a silent line calls the idle hook while it
// waits, not only when it ends.
TEST_F(PseudoTerminal, WaitsCallTheIdleHookWhileTheyLast)
{
    // A real clock here, since the idle hook is called while real time passes.
    RealClock clock;
    int idles = 0;
    clock.SetIdle([&] { ++idles; });
    int error = -1;
    // The third argument gives the port the clock whose idle hook it calls while it waits.
    auto port = TermiosSerialSystem::OpenPath(m_slavePath, error, &clock);
    ASSERT_TRUE(port) << "errno " << error;
    ASSERT_TRUE(port->SetCommTimeouts(CommTimeouts{10, 10, 200, 5, 3000}));
    uint8_t byte = 0;
    uint32_t read = 99;
    // With no bytes coming, the read waits out its timeouts and succeeds with zero bytes. The
    // bound of five idle calls sits well below what 210 ms in slices of at most 20 ms would give,
    // so a loaded machine still passes.
    ASSERT_TRUE(port->ReadFile(&byte, 1, read));
    EXPECT_EQ(read, 0u);
    // 210 ms of waiting in slices of at most 20 ms.
    EXPECT_GE(idles, 5);
}
