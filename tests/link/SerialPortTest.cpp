/*
 * Drives CSerialPort through a fake serial system and a virtual clock. It checks the order of
 * device calls and pauses that Open makes, the DCB and time-outs it hands the port, the words
 * given for each way Open can fail, and when Write and Read end in virtual time. The fixture
 * routes the link's sleeps into the fake's call log, so one vector shows device calls and pauses
 * interleaved. Tests open through OpenWith, which clears the log after Configure so the
 * expectations cover Open alone. Elapsed time is read from tp.clock, which the logging clock
 * forwards to, so nothing waits in real time.
 */
#include "fakes/TestPlatform.h"
#include "link/CSerialPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Puts the link's sleeps into the fake's call log, so the order of device calls and pauses
// can be checked as one sequence.
class LoggingClock : public Clock {
public:
    // Holds references only, so the clock and log must outlive it; the fixture's member order
    // keeps that.
    LoggingClock(VirtualClock& inner, Calls& log) : m_inner(inner), m_log(log) {}
    void Sleep(int ms) override
    {
        // Logged before the inner sleep, so the entry sits between the device calls around it, as
        // "Sleep 100" does between CreateFile and GetCommState.
        m_log.push_back("Sleep " + std::to_string(ms));
        m_inner.Sleep(ms);
    }
    int64_t NowMs() const override { return m_inner.NowMs(); }

private:
    VirtualClock& m_inner;
    Calls& m_log;
};

const uint8_t kMakerQuery[] = {0x1D, 0x49, 0x42}; // GS I 66
// Nine bytes including the trailing zero; the length is passed because constructing a std::string
// from the bare literal would stop at the zero.
const std::string kMakerReply("_QUELDOR\0", 9);

class SerialPortTest : public ::testing::Test {
protected:
    // Gives settings the link accepts, and each test changes single fields from here. The
    // time-outs set here are not what reaches the port, as OpenRunsTheSetupInOrder shows.
    PortSettings Settings(const std::string& name = "COM1") const
    {
        PortSettings s;
        s.portName = name;
        s.baudRate = 19200;
        s.dataBits = 8;
        s.stopBits = 0;
        s.parity = 0;
        s.flowControl = 0;
        s.timeouts = CommTimeouts{10, 10, 10, 0, 0};
        return s;
    }

    // Configures and opens a link; the log starts empty.
    int OpenWith(const PortSettings& settings)
    {
        EXPECT_EQ(link.Configure(settings), 1);
        tp.serial.calls.clear();
        return link.Open();
    }

    // Declared in this order because each member below takes a reference to one above it. Members
    // are built in declaration order, so moving tp or clock lower would bind references to objects
    // not yet built.
    TestPlatform tp;
    LoggingClock clock{tp.clock, tp.serial.calls};
    // Only the clock is swapped for the logging one; every other service is the fake's own.
    Platform platform{clock, tp.prompter, tp.serial, tp.parallel, tp.net, tp.spooler, tp.usb};
    CSerialPort link{platform};
};

TEST_F(SerialPortTest, OpenRunsTheSetupInOrder)
{
    tp.serial.Attach("COM1");
    ASSERT_EQ(OpenWith(Settings()), 1);
    // Each string is one device call or pause. The 100 ms pause comes right after CreateFile and
    // before the port's state is read, and the purge is the last step, so input left from before
    // the Open is dropped (see OpenDropsEarlierInputButNotAReplyStillOnItsWay).
    EXPECT_EQ(tp.serial.calls, (Calls{"CreateFile COM1", "Sleep 100", "GetCommState", "SetCommState",
                                      "GetCommModemStatus", "SetCommTimeouts", "PurgeComm 15"}));
    // The time-out values checked next are borne out by later tests: reads end 10 ms after the
    // last byte or at 10 ms per byte plus 100 ms (190 ms for 9 bytes, 110 ms for 1), and a write
    // that moves nothing ends after 3000 ms.
    EXPECT_EQ(tp.serial.openDevices, 1);
    // The caller's time-outs (10/10/10/0/0) are replaced by the link's own.
    EXPECT_EQ(tp.serial.lastTimeouts, (CommTimeouts{10, 10, 100, 5, 3000, 3000}));
    EXPECT_TRUE(tp.prompter.messages.empty());

    // The fake counts open handles, and Close must bring that count back to zero with the fake's
    // Close as the last logged call.
    link.Close();
    EXPECT_EQ(tp.serial.openDevices, 0);
    EXPECT_EQ(tp.serial.calls.back(), "Close");
}

TEST_F(SerialPortTest, DcbCarriesTheSettingsAndTheHandshakeTable)
{
    // xonXoff and fParity are the DCB flags each row expects, not inputs to the link.
    struct Case {
        int32_t flowControl;
        int32_t parity;
        int32_t dataBits;
        int32_t stopBits;
        int32_t baud;
        bool xonXoff;
        bool fParity;
    };
    const Case cases[] = {
        {0, 0, 8, 0, 19200, false, false}, {1, 0, 8, 0, 9600, true, false},
        {2, 0, 8, 2, 115200, true, false}, // "None" still gives XON/XOFF
        {0, 3, 7, 0, 2400, false, true},   // mark parity
        {7, 2, 8, 0, 38400, true, true},
    };
    // Each row gets a fresh TestPlatform and port, so no DCB from an earlier row carries into the
    // next. These use the plain platform, not the fixture's logging clock.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flow " << c.flowControl << " parity " << c.parity);
        TestPlatform local;
        local.serial.Attach("COM2");
        // Fields the link does not set keep what the port held.
        Dcb& held = local.serial.State("COM2");
        // Each held value differs from the plain default. The checks below then show which fields
        // the link overwrites (DSR sensitivity, continue on XOFF, null stripping, DTR and RTS
        // control) and which it leaves as they were (binary, error char, abort on error).
        held.fBinary = false;
        held.fErrorChar = true;
        held.fAbortOnError = true;
        held.fDsrSensitivity = true;
        held.fTXContinueOnXoff = true;
        held.fNull = true;
        held.fDtrControl = DTR_CONTROL_HANDSHAKE;
        held.fRtsControl = RTS_CONTROL_HANDSHAKE;

        CSerialPort port(local.platform);
        PortSettings s = Settings("COM2");
        s.flowControl = c.flowControl;
        s.parity = c.parity;
        s.dataBits = c.dataBits;
        s.stopBits = c.stopBits;
        s.baudRate = c.baud;
        ASSERT_EQ(port.Configure(s), 1);
        ASSERT_EQ(port.Open(), 1);

        // lastDcb is the structure the fake last received through SetCommState, so these checks
        // see exactly what the link asked for.
        const Dcb& d = local.serial.lastDcb;
        EXPECT_EQ(d.BaudRate, uint32_t(c.baud));
        EXPECT_EQ(d.ByteSize, c.dataBits);
        EXPECT_EQ(d.Parity, c.parity);
        EXPECT_EQ(d.StopBits, c.stopBits);
        EXPECT_EQ(d.fParity, c.fParity);
        // In every row, output flow on CTS and DSR is on and DTR/RTS are plainly enabled rather
        // than set to handshake, whatever the flow-control value.
        EXPECT_TRUE(d.fOutxCtsFlow);
        EXPECT_TRUE(d.fOutxDsrFlow);
        EXPECT_EQ(d.fDtrControl, DTR_CONTROL_ENABLE);
        EXPECT_EQ(d.fRtsControl, RTS_CONTROL_ENABLE);
        EXPECT_FALSE(d.fDsrSensitivity);
        EXPECT_FALSE(d.fTXContinueOnXoff);
        EXPECT_FALSE(d.fNull);
        // In these rows XON/XOFF is off only for flow control 0; values 1, 2 and 7 turn it on for
        // both input and output.
        EXPECT_EQ(d.fOutX, c.xonXoff);
        EXPECT_EQ(d.fInX, c.xonXoff);
        EXPECT_FALSE(d.fBinary);
        EXPECT_TRUE(d.fErrorChar);
        EXPECT_TRUE(d.fAbortOnError);
        port.Close();
    }
}

// expected is the whole device log of the failed Open, and openError is the text OpenError must
// give afterwards.
struct FailCase {
    const char* name;
    std::function<void(FakeSerialSystem&)> setup;
    int32_t stopBits;
    Calls expected; // after Configure
    const char* openError;
};

// The case's name in place of a byte dump keeps the test's line in ctest short.
void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

// Reuses the serial fixture, so each failure case gets a fresh fake, logging clock and link.
class SerialOpenFails : public SerialPortTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(SerialOpenFails, GivesZeroAndLeavesNothingOpen)
{
    const FailCase& c = GetParam();
    // The setup runs before OpenWith, so the fault is in place by the time CreateFile is called.
    c.setup(tp.serial);
    PortSettings s = Settings();
    s.stopBits = c.stopBits;
    // Configure has already succeeded inside OpenWith; the 0 here is Open's.
    EXPECT_EQ(OpenWith(s), 0);
    EXPECT_EQ(tp.serial.calls, c.expected);
    EXPECT_EQ(tp.serial.openDevices, 0);
    EXPECT_EQ(link.OpenError(), c.openError);
    // Only the pause passed: nothing waited on the device.
    EXPECT_EQ(tp.clock.NowMs(), 100);
    EXPECT_EQ(tp.clock.Sleeps(), (std::vector<int>{100}));

    // A later Write or Read does nothing; the next Open starts over with CreateFile.
    const uint8_t byte = 0;
    uint8_t in = 0;
    tp.serial.calls.clear();
    EXPECT_EQ(link.Write(&byte, 1), 0);
    EXPECT_EQ(link.Read(&in, 1), 0);
    EXPECT_TRUE(tp.serial.calls.empty());
    // The setup's fault is still in place, so this Open fails again. The check is that it starts
    // over from CreateFile.
    EXPECT_EQ(link.Open(), 0);
    ASSERT_FALSE(tp.serial.calls.empty());
    EXPECT_EQ(tp.serial.calls.front(), "CreateFile COM1");
    EXPECT_EQ(tp.serial.openDevices, 0);
}

// A failed CreateFile still leaves the pause in the log but no Close, because there is no handle
// to close.
const Calls kUpToCreate{"CreateFile COM1", "Sleep 100"};
// Builds the log of an Open that got a handle and failed later: the start, the steps that ran,
// then the Close of the handle. For {"GetCommState"} it gives CreateFile COM1, Sleep 100,
// GetCommState, Close.
Calls UpTo(std::initializer_list<const char*> more)
{
    Calls c = kUpToCreate;
    c.insert(c.end(), more.begin(), more.end());
    c.push_back("Close");
    return c;
}

const char* const kDsrOffWords = "The printer does not hold DSR on: it is switched off or the cable is loose";

// Each case stops Open one step further along. The name generator lists each instantiated test
// under its case name.
INSTANTIATE_TEST_SUITE_P(
    Branches, SerialOpenFails,
    ::testing::Values(FailCase{"NoSuchDevice", [](FakeSerialSystem&) {}, 0, kUpToCreate,
                               "No such device: /dev/ttyS0 (set TALO_COM1 to the port's device node, such as "
                               "/dev/ttyUSB0)"},
                      FailCase{"HeldByAnotherProgram",
                               [](FakeSerialSystem& s) {
                                   s.Attach("COM1");
                                   s.Faults("COM1").busy = true;
                               },
                               0, kUpToCreate, "Device or resource busy: another program holds /dev/ttyS0"},
                      FailCase{"GetCommStateFails",
                               [](FakeSerialSystem& s) {
                                   s.Attach("COM1");
                                   s.Faults("COM1").failGetState = true;
                               },
                               0, UpTo({"GetCommState"}), "The port's settings cannot be read: Input/output error"},
                      FailCase{"SetCommStateRefused",
                               [](FakeSerialSystem& s) {
                                   s.Attach("COM1");
                                   s.Faults("COM1").refuseSetState = true;
                               },
                               0, UpTo({"GetCommState", "SetCommState"}),
                               "The port refused the settings: Invalid argument"},
                      FailCase{"OneAndAHalfStopBitsRefused",
                               [](FakeSerialSystem& s) {
                                   s.Attach("COM1");
                                   // Stop bits 1 in this row asks for 1.5 stop bits, which this
                                   // fault makes SetCommState refuse.
                                   s.Faults("COM1").refuseStopBits15 = true;
                               },
                               1, UpTo({"GetCommState", "SetCommState"}),
                               "1.5 stop bits are not supported by this port"},
                      FailCase{"DsrOff", [](FakeSerialSystem& s) { s.Attach("COM1").faults.dsrOff = true; }, 0,
                               UpTo({"GetCommState", "SetCommState", "GetCommModemStatus"}), kDsrOffWords},
                      FailCase{"NothingOnTheCable", [](FakeSerialSystem& s) { s.AddEmptyPort("COM1"); }, 0,
                               UpTo({"GetCommState", "SetCommState", "GetCommModemStatus"}), kDsrOffWords},
                      FailCase{"ModemStatusUnreadable",
                               [](FakeSerialSystem& s) {
                                   s.Attach("COM1");
                                   s.Faults("COM1").failModemStatus = true;
                               },
                               0, UpTo({"GetCommState", "SetCommState", "GetCommModemStatus"}),
                               "The port's modem lines cannot be read: Input/output error"},
                      FailCase{"SetCommTimeoutsFails",
                               [](FakeSerialSystem& s) {
                                   s.Attach("COM1");
                                   s.Faults("COM1").failTimeouts = true;
                               },
                               0, UpTo({"GetCommState", "SetCommState", "GetCommModemStatus", "SetCommTimeouts"}),
                               "The port refused the time-outs: Invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs a built failure record with the exact text SerialOpenErrorText must make from it; what
// only labels a failing check.
struct WordsCase {
    const char* what;
    SerialOpenFailure failure;
    const char* words;
};

// Builds a CreateFile failure with no setting and a zeroed DCB; the cases vary only the errno,
// port name and device node.
SerialOpenFailure CreateFileFailed(int error, const char* portName = "COM1", const char* node = "/dev/ttyS0")
{
    return {SerialOpenStep::CreateFile, error, portName, node, CommSetting::None, Dcb{}};
}

// Builds a SetCommState refusal that names one setting. The DCB starts zeroed at 19200 bit/s and
// the request sets the field under test; captureless lambdas convert to this plain function
// pointer. The error defaults to ENOTSUP.
SerialOpenFailure Refused(CommSetting setting, void (*request)(Dcb&), int error = ENOTSUP)
{
    Dcb dcb{};
    dcb.BaudRate = 19200;
    request(dcb);
    return {SerialOpenStep::SetCommState, error, "COM1", "/dev/ttyS0", setting, dcb};
}

// Builds a failure at a later step with a zeroed DCB; the DsrOff row passes error 0, and its words
// carry no system text.
SerialOpenFailure FailedAt(SerialOpenStep step, int error)
{
    return {step, error, "COM1", "/dev/ttyS0", CommSetting::None, Dcb{}};
}

TEST(SerialOpenErrorText, WordsForEachCause)
{
    // ENOENT, ENODEV and ENXIO all give this one text for port COM3 on node /dev/ttyS2.
    const char* const noDevice =
        "No such device: /dev/ttyS2 (set TALO_COM3 to the port's device node, such as /dev/ttyUSB0)";
    const WordsCase cases[] = {
        {"no access", CreateFileFailed(EACCES), "Permission denied on /dev/ttyS0: add your user to the dialout group"},
        {"not permitted", CreateFileFailed(EPERM),
         "Permission denied on /dev/ttyS0: add your user to the dialout group"},
        {"held elsewhere", CreateFileFailed(EBUSY), "Device or resource busy: another program holds /dev/ttyS0"},
        {"no node", CreateFileFailed(ENOENT, "COM3", "/dev/ttyS2"), noDevice},
        {"no driver", CreateFileFailed(ENODEV, "COM3", "/dev/ttyS2"), noDevice},
        {"no hardware", CreateFileFailed(ENXIO, "COM3", "/dev/ttyS2"), noDevice},
        {"long name", CreateFileFailed(ENOENT, "\\\\.\\COM12", "/dev/ttyS11"),
         "No such device: /dev/ttyS11 (set TALO_COM12 to the port's device node, such as /dev/ttyUSB0)"},
        {"name of no port", CreateFileFailed(ENOENT, "COM0", ""), "No such device: there is no serial port named COM0"},
        {"not a terminal", CreateFileFailed(ENOTTY, "COM1", "/dev/null"),
         "/dev/null is not a serial port (set TALO_COM1 to the port's device node)"},
        {"anything else", CreateFileFailed(EIO), "Input/output error: /dev/ttyS0"},
        {"1.5 stop bits", Refused(CommSetting::StopBits, [](Dcb& d) { d.StopBits = 1; }),
         "1.5 stop bits are not supported by this port"},
        {"2 stop bits", Refused(CommSetting::StopBits, [](Dcb& d) { d.StopBits = 2; }),
         "The port refused the settings: 2 stop bits"},
        {"1 stop bit", Refused(CommSetting::StopBits, [](Dcb& d) { d.StopBits = 0; }),
         "The port refused the settings: 1 stop bit"},
        {"stop bit code",
         Refused(
             CommSetting::StopBits, [](Dcb& d) { d.StopBits = 3; }, EINVAL),
         "The port refused the settings: stop bit code 3"},
        {"rate",
         Refused(
             CommSetting::BaudRate, [](Dcb& d) { d.BaudRate = 12345; }, EINVAL),
         "The port refused the settings: 12345 bit/s"},
        {"data bits", Refused(CommSetting::ByteSize, [](Dcb& d) { d.ByteSize = 7; }),
         "The port refused the settings: 7 data bits"},
        {"odd parity", Refused(CommSetting::Parity, [](Dcb& d) { d.Parity = 1; }),
         "The port refused the settings: odd parity"},
        {"space parity", Refused(CommSetting::Parity, [](Dcb& d) { d.Parity = 4; }),
         "The port refused the settings: space parity"},
        {"parity code",
         Refused(
             CommSetting::Parity, [](Dcb& d) { d.Parity = 5; }, EINVAL),
         "The port refused the settings: parity code 5"},
        {"handshake",
         Refused(
             CommSetting::Handshake, [](Dcb&) {}, EIO),
         "The port refused the settings: the handshake"},
        // A refusal that names no setting gives the system's words.
        {"unnamed refusal",
         Refused(
             CommSetting::None, [](Dcb& d) { d.StopBits = 1; }, EINVAL),
         "The port refused the settings: Invalid argument"},
        {"settings unreadable", FailedAt(SerialOpenStep::GetCommState, EIO),
         "The port's settings cannot be read: Input/output error"},
        {"modem lines unreadable", FailedAt(SerialOpenStep::ModemStatus, EIO),
         "The port's modem lines cannot be read: Input/output error"},
        {"DSR off", FailedAt(SerialOpenStep::DsrOff, 0), kDsrOffWords},
        {"time-outs", FailedAt(SerialOpenStep::SetCommTimeouts, EINVAL),
         "The port refused the time-outs: Invalid argument"},
    };
    // The message prints what, so a failing row is found without counting rows.
    for (const WordsCase& c : cases)
        EXPECT_EQ(SerialOpenErrorText(c.failure), c.words) << c.what;
}

// The fault is cleared on the same simulated printer that the failed Open saw, so the second Open
// differs only in DSR and needs no new Configure.
TEST_F(SerialPortTest, PrinterSwitchedOnAfterAFailedOpen)
{
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    printer.faults.dsrOff = true;
    ASSERT_EQ(OpenWith(Settings()), 0);
    EXPECT_EQ(tp.serial.openDevices, 0);
    EXPECT_EQ(link.OpenError(), kDsrOffWords);

    printer.faults.dsrOff = false;
    EXPECT_EQ(link.Open(), 1);
    EXPECT_EQ(tp.serial.openDevices, 1);
    EXPECT_EQ(link.OpenError(), "") << "a successful open leaves no reason behind";
    link.Close();
}

TEST_F(SerialPortTest, OneAndAHalfStopBitsWhereThePortTakesThem)
{
    tp.serial.Attach("COM1");
    PortSettings s = Settings();
    s.stopBits = 1;
    ASSERT_EQ(OpenWith(s), 1);
    // Stop-bit code 1 is the 1.5 setting, and a port without the refusal fault takes it as given.
    EXPECT_EQ(tp.serial.lastDcb.StopBits, 1);
    link.Close();
}

TEST_F(SerialPortTest, SecondOpenOnAnOpenLinkDoesNotReopen)
{
    tp.serial.Attach("COM1");
    ASSERT_EQ(OpenWith(Settings()), 1);
    tp.serial.calls.clear();
    // An open link returns 1 at once with no device call, so a repeated Open neither reopens nor
    // purges.
    EXPECT_EQ(link.Open(), 1);
    EXPECT_TRUE(tp.serial.calls.empty());
    EXPECT_EQ(tp.serial.openDevices, 1);
    link.Close();
}

TEST_F(SerialPortTest, NameIsHandedOverUnchanged)
{
    tp.serial.Attach("\\\\.\\COM12");
    ASSERT_EQ(OpenWith(Settings("\\\\.\\COM12")), 1);
    EXPECT_EQ(tp.serial.calls.front(), "CreateFile \\\\.\\COM12");
    link.Close();

    // Without the prefix it is another name, passed on as it is.
    CSerialPort other(platform);
    ASSERT_EQ(other.Configure(Settings("COM12")), 1);
    tp.serial.calls.clear();
    // No device is attached as COM12, so this Open fails; only the name that reaches CreateFile is
    // checked.
    EXPECT_EQ(other.Open(), 0);
    EXPECT_EQ(tp.serial.calls.front(), "CreateFile COM12");
}

TEST_F(SerialPortTest, EmptyNameConfiguresNothing)
{
    // An empty name is refused with 0, and the refusal does not stop a later Configure from
    // succeeding.
    EXPECT_EQ(link.Configure(Settings("")), 0);
    EXPECT_EQ(link.Configure(Settings("COM1")), 1);
}

TEST_F(SerialPortTest, WriteAndReadCountTheBytes)
{
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    ASSERT_EQ(OpenWith(Settings()), 1);
    // Kept to measure each read's virtual duration from this point.
    const int64_t start = tp.clock.NowMs();

    EXPECT_EQ(link.Write(kMakerQuery, sizeof kMakerQuery), 3);
    EXPECT_EQ(printer.received, std::vector<uint8_t>(std::begin(kMakerQuery), std::end(kMakerQuery)));

    uint8_t buffer[32] = {};
    EXPECT_EQ(link.Read(buffer, 9), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9), kMakerReply);
    EXPECT_EQ(tp.clock.NowMs(), start) << "a full reply ends the read at once";

    // Asking for more than comes: the read ends 10 ms after the last byte.
    EXPECT_EQ(link.Write(kMakerQuery, sizeof kMakerQuery), 3);
    // The reply is nine bytes. With 32 asked, the 10 ms gap after the last byte ends the read well
    // before its total of 10 × 32 + 100 = 420 ms.
    EXPECT_EQ(link.Read(buffer, 32), 9);
    EXPECT_EQ(tp.clock.NowMs(), start + 10);

    // Nothing more: a 1-byte read on the silent line gives 0 after 110 ms.
    EXPECT_EQ(link.Read(buffer, 1), 0);
    // 120 = the 10 ms of the previous read plus 110 ms, which is 10 ms for one byte plus 100 ms.
    EXPECT_EQ(tp.clock.NowMs(), start + 120);

    // Bad arguments do nothing.
    tp.serial.calls.clear();
    // A null buffer and zero or negative lengths each return 0 before any device call, so the log
    // stays empty.
    EXPECT_EQ(link.Write(nullptr, 3), 0);
    EXPECT_EQ(link.Write(kMakerQuery, 0), 0);
    EXPECT_EQ(link.Write(kMakerQuery, -1), 0);
    EXPECT_EQ(link.Read(nullptr, 3), 0);
    EXPECT_EQ(link.Read(buffer, 0), 0);
    EXPECT_TRUE(tp.serial.calls.empty());
    link.Close();
}

TEST_F(SerialPortTest, WriteToAPrinterHoldingCtsOffGivesUpAfterItsTimeout)
{
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    // Nothing moves: the write ends once nothing has for 3 s, at any speed, before its total
    // (3 s, and per byte 5 ms or twice the byte's time on the line, whichever is longer).
    const struct {
        int32_t baud;
        int64_t boundMs;
    } cases[] = {{19200, 3000}, {9600, 3000}, {1200, 3000}, {300, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        PortSettings settings = Settings();
        settings.baudRate = c.baud;
        ASSERT_EQ(OpenWith(settings), 1);
        // Set after Open so that only the write meets it, and cleared before the next row's Open.
        printer.faults.ctsOff = true;
        const int64_t start = tp.clock.NowMs();
        const uint8_t two[] = {0x1B, 0x40};
        EXPECT_EQ(link.Write(two, 2), 0);
        // Measured from just before Write, so the Open's 100 ms pause is not counted.
        EXPECT_EQ(tp.clock.NowMs() - start, c.boundMs);
        // With CTS held off nothing reaches the printer, and Write reports 0 rather than a partial
        // count.
        EXPECT_TRUE(printer.received.empty());
        printer.faults.ctsOff = false;
        link.Close();
    }
}

TEST_F(SerialPortTest, SlowPrinterRepliesArriveAtTheirTime)
{
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    ASSERT_EQ(OpenWith(Settings()), 1);
    uint8_t buffer[16] = {};

    // Within the read's 190 ms: the reply comes whole after the delay.
    printer.faults.replyDelayMs = 150;
    int64_t start = tp.clock.NowMs();
    ASSERT_EQ(link.Write(kMakerQuery, sizeof kMakerQuery), 3);
    EXPECT_EQ(link.Read(buffer, 9), 9);
    // The read returns as soon as all 9 bytes arrive at 150 ms, not at its 190 ms total (10 × 9 +
    // 100).
    EXPECT_EQ(tp.clock.NowMs() - start, 150);

    // Beyond it: the read ends empty at its total, and the reply is there for the next read.
    printer.faults.replyDelayMs = 300;
    start = tp.clock.NowMs();
    ASSERT_EQ(link.Write(kMakerQuery, sizeof kMakerQuery), 3);
    EXPECT_EQ(link.Read(buffer, 9), 0);
    EXPECT_EQ(tp.clock.NowMs() - start, 190);
    // The reply lands 300 ms after the write, which is 110 ms into this read and inside this
    // read's own 190 ms.
    EXPECT_EQ(link.Read(buffer, 9), 9);
    EXPECT_EQ(tp.clock.NowMs() - start, 300);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9), kMakerReply);
    link.Close();
}

TEST_F(SerialPortTest, OpenDropsEarlierInputButNotAReplyStillOnItsWay)
{
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    ASSERT_EQ(OpenWith(Settings()), 1);
    ASSERT_EQ(link.Write(kMakerQuery, sizeof kMakerQuery), 3);
    link.Close();
    // The unread reply is dropped by the next open's purge.
    ASSERT_EQ(link.Open(), 1);
    uint8_t buffer[9] = {};
    EXPECT_EQ(link.Read(buffer, 9), 0);

    printer.faults.replyDelayMs = 1000;
    ASSERT_EQ(link.Write(kMakerQuery, sizeof kMakerQuery), 3);
    link.Close();
    ASSERT_EQ(link.Open(), 1); // 100 ms pause; the reply is still 900 ms away
    const int64_t before = tp.clock.NowMs();
    // The four empty reads take 760 ms of the 900 ms still to wait, which leaves the 140 ms the
    // last read takes.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(link.Read(buffer, 9), 0) << "read " << i; // 190 ms each
    EXPECT_EQ(link.Read(buffer, 9), 9);                     // arrives 140 ms into this one
    EXPECT_EQ(tp.clock.NowMs() - before, 900);
    link.Close();
}

} // namespace
