/*
 * Tests USB printer discovery and the CUsbPort link over the fake USB back end and a virtual
 * clock. FindUsbPrinters trial-opens each device in shared mode, lists those whose path maps to a
 * model prefix, and reports each attempt through a callback; UsbPrinterPrefix and UsbInterfacePath
 * are checked on their own. CUsbPort opens its path exclusively, registers for device and
 * interface events, and follows the printer through unplug and replug. Tests run pending events
 * with FakeUsbSystem::DeliverNotifications at chosen points, which fixes the order of plugging,
 * delivering and checking. Delivery is held back while an ExchangeScope is open.
 */
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "link/CUsbPort.h"
#include "link/UsbDiscovery.h"
#include "ui/ExchangeScope.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> kSelectPrinter = {0x1B, 0x3D, 0x01}; // ESC = 1
const std::vector<uint8_t> kAskId = {0x1D, 0x49, 0x03};         // GS I 3, answered 'c'

// Joins each model prefix to its device path, the form FindUsbPrinters lists, e.g. "610RX:" and
// "usb:1-1:vid_7e2a&pid_001f".
std::vector<std::string> Entries(const std::vector<std::pair<const char*, std::string>>& parts)
{
    std::vector<std::string> entries;
    for (const auto& [prefix, path] : parts)
        entries.push_back(prefix + path);
    return entries;
}

struct DiscoveryCase {
    const char* name;
    std::function<std::vector<std::string>(FakeUsbSystem&)> plug; // gives the entries expected
};

TEST(UsbDiscoveryTest, ListsTheSupportedPrintersThatOpen)
{
    const DiscoveryCase cases[] = {
        {"one of each model, in the system's order",
         [](FakeUsbSystem& usb) {
             std::string a, b, c;
             usb.PlugPrinter(k612TurboX, &a);
             usb.PlugPrinter(k610RX, &b);
             usb.PlugPrinter(k610TurboX, &c);
             // Expected in plug order, since discovery keeps the order the system lists them in.
             return Entries({{"612turboX:", a}, {"610RX:", b}, {"610turboX:", c}});
         }},
        {"another product of the vendor opens but is no printer",
         [](FakeUsbSystem& usb) {
             // The printers' vendor but a product with no prefix: it opens in the trial but adds
             // no entry.
             usb.Plug(kQueldorVendor, 0x0020);
             usb.Plug(0x046d, 0xc077); // a mouse
             return std::vector<std::string>{};
         }},
        {"a printer another program holds",
         [](FakeUsbSystem& usb) {
             std::string held, free;
             usb.PlugPrinter(k610RX, &held);
             usb.Faults(held).heldByOther = true;
             usb.PlugPrinter(k610RX, &free);
             return Entries({{"610RX:", free}});
         }},
        {"two printers of one model",
         [](FakeUsbSystem& usb) {
             std::string a, b;
             usb.PlugPrinter(k610TurboX, &a);
             usb.PlugPrinter(k610TurboX, &b);
             return Entries({{"610turboX:", a}, {"610turboX:", b}});
         }},
        {"an entry that cannot be read is skipped",
         [](FakeUsbSystem& usb) {
             std::string bad, good;
             usb.PlugPrinter(k610RX, &bad);
             usb.Faults(bad).unreadable = true;
             usb.PlugPrinter(k612TurboX, &good);
             return Entries({{"612turboX:", good}});
         }},
        {"the next batch is looked at when none of the first eight opens",
         [](FakeUsbSystem& usb) {
             // Eight devices that all fail to open fill the first batch, so discovery goes on to
             // the ninth, the printer.
             for (int i = 0; i < 8; ++i)
                 usb.Faults(usb.Plug(0x046d, 0xc077)).heldByOther = true;
             std::string printer;
             usb.PlugPrinter(k610RX, &printer);
             return Entries({{"610RX:", printer}});
         }},
        {"but not once one of them opened",
         [](FakeUsbSystem& usb) {
             // The first device opens, so this batch of eight has one that opened and discovery
             // stops before the ninth, the printer, even though the one that opened is no printer.
             usb.Plug(0x046d, 0xc077);
             for (int i = 0; i < 7; ++i)
                 usb.Faults(usb.Plug(0x046d, 0xc077)).heldByOther = true;
             usb.PlugPrinter(k610RX);
             return std::vector<std::string>{};
         }},
        {"three batches before the printer",
         [](FakeUsbSystem& usb) {
             // Sixteen held devices fill two batches, so both printers, the seventeenth and
             // eighteenth, fall in the third batch.
             for (int i = 0; i < 16; ++i)
                 usb.Faults(usb.Plug(0x046d, 0xc077)).heldByOther = true;
             std::string printer;
             usb.PlugPrinter(k612TurboX, &printer);
             usb.PlugPrinter(k610RX); // same batch: listed too
             // The second printer was plugged without an out-parameter, so its path is written out
             // here.
             return Entries({{"612turboX:", printer}, {"610RX:", "usb:1-18:vid_7e2a&pid_001f"}});
         }},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform tp;
        const std::vector<std::string> expected = c.plug(tp.usb);
        // The callback ignores the attempt lines here; UsbDiscoveryTest.TrialOpensAreSharedAndTold
        // checks them.
        const std::vector<std::string> entries = FindUsbPrinters(tp.platform, [](const std::string&) {});
        EXPECT_EQ(entries, expected);
        EXPECT_EQ(tp.usb.openDevices, 0) << "a trial open left open";
    }
}

TEST(UsbDiscoveryTest, TrialOpensAreSharedAndTold)
{
    TestPlatform tp;
    std::string held, printer;
    tp.usb.PlugPrinter(k610RX, &held);
    tp.usb.Faults(held).heldByOther = true;
    tp.usb.PlugPrinter(k612TurboX, &printer);
    std::vector<std::string> told;
    FindUsbPrinters(tp.platform, [&told](const std::string& line) { told.push_back(line); });
    // A failed trial open adds a FAILED line after its attempt line; a successful one adds nothing
    // more.
    EXPECT_EQ(told, (std::vector<std::string>{"Attempting to open " + held, "FAILED to open " + held,
                                              "Attempting to open " + printer}));
    // Both trial opens ask for shared access, and only the one that succeeded is closed.
    EXPECT_EQ(tp.usb.calls, (std::vector<std::string>{"CreateFile " + held + " shared",
                                                      "CreateFile " + printer + " shared", "Close"}));
}

TEST(UsbDiscoveryTest, PrefixComesFromTheVendorAndFirstMatchingProductPart)
{
    const struct {
        const char* path;
        const char* prefix;
    } cases[] = {
        {"usb:1-1:vid_7e2a&pid_001d", "610turboX:"},  {"usb:1-1:vid_7e2a&pid_001e", "612turboX:"},
        {"usb:1-1:vid_7e2a&pid_001f", "610RX:"},      {"usb:1-1:vid_7e2a&pid_0020", nullptr},
        {"usb:1-1:vid_7e2b&pid_001f", nullptr},       // another vendor
        {"usb:1-1:VID_7E2A&PID_001F", nullptr},       // the parts are matched as written
        {"pid_001f&pid_001d:vid_7e2a", "610turboX:"}, // the table's order decides, not the path's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A null pointer means no prefix; both sides are turned into strings, with (none) for
        // null, so they compare the same way.
        const char* prefix = UsbPrinterPrefix(c.path);
        EXPECT_EQ(prefix ? std::string(prefix) : "(none)", c.prefix ? std::string(c.prefix) : "(none)");
    }
}

TEST(UsbDiscoveryTest, PathsCarryTheBusPortsAndIds)
{
    // The ports follow the bus and a dash, joined by dots; the vendor and product ids are written
    // as four lowercase hex digits.
    EXPECT_EQ(UsbInterfacePath(1, {4, 2}, 0x7e2a, 0x1f), "usb:1-4.2:vid_7e2a&pid_001f");
    // With no ports, 0 takes their place.
    EXPECT_EQ(UsbInterfacePath(3, {}, 0x1d6b, 0x0002), "usb:3-0:vid_1d6b&pid_0002");
}

// A USB link over the fake back end, with a 610RX plugged in.
class UsbPortTest : public ::testing::Test {
public:
    // Delivering after plugging leaves no event from setup pending for a test's first delivery,
    // and clearing the log leaves only the test's own calls.
    void SetUp() override
    {
        printer = &tp.usb.PlugPrinter(k610RX, &path);
        FakeUsbSystem::DeliverNotifications();
        tp.usb.calls.clear();
    }
    PortSettings Named(const std::string& name)
    {
        PortSettings s;
        s.portName = name;
        return s;
    }
    // Casts the size to the int32_t that Write takes and returns the count written.
    int Send(CUsbPort& link, const std::vector<uint8_t>& bytes)
    {
        return link.Write(bytes.data(), int32_t(bytes.size()));
    }
    // Asks for the printer's ID byte and gives what came back within a second.
    std::string AskId(CUsbPort& link)
    {
        if (Send(link, kAskId) != 3)
            return "(write failed)";
        uint8_t reply[16] = {};
        // ReadWithin caps the wait at 1000 ms; the n bytes it gives, possibly none, become the
        // returned string.
        const int n = link.ReadWithin(reply, sizeof reply, 1000);
        return std::string(reinterpret_cast<char*>(reply), size_t(n));
    }

    TestPlatform tp;
    std::string path;
    // Points at the fake's simulated printer, set in SetUp; tests read its state and set its
    // faults through it.
    sim::PrinterSim* printer = nullptr;
};

TEST_F(UsbPortTest, OpenTakesTheDeviceExclusivelyAndFollowsIt)
{
    CUsbPort link(tp.platform);
    ASSERT_EQ(link.Configure(Named(path)), 1);
    EXPECT_EQ(link.DeviceState(), CUsbPort::kNeverOpened);
    ASSERT_EQ(link.Open(), 1);
    EXPECT_EQ(link.DeviceState(), CUsbPort::kReady);
    EXPECT_EQ(tp.usb.calls, std::vector<std::string>{"CreateFile " + path + " exclusive"});
    EXPECT_EQ(tp.usb.Registrations(), 2) << "the device's events and every interface's";
    EXPECT_EQ(link.Open(), 1) << "an open link stays as it is";
    EXPECT_EQ(tp.usb.openDevices, 1);

    // No one else gets it meanwhile, not even for a look.
    CUsbPort other(tp.platform);
    ASSERT_EQ(other.Configure(Named(path)), 1);
    EXPECT_EQ(other.Open(), 0);
    EXPECT_EQ(other.OpenError(), "Device or resource busy: another program holds " + path);
    // A shared trial open of the same path, as discovery makes, also fails while the link holds
    // the device exclusively.
    EXPECT_FALSE(OpenDeviceInterface(tp.usb, path, [](const std::string&) {}));

    EXPECT_EQ(AskId(link), "c");
    EXPECT_EQ(Send(link, kSelectPrinter), 3);
    EXPECT_TRUE(printer->state.selected);

    tp.usb.calls.clear();
    link.Close();
    // Close cancels pending I/O before closing the handle, and drops both registrations.
    EXPECT_EQ(tp.usb.calls, (std::vector<std::string>{"CancelIo", "Close"}));
    EXPECT_EQ(tp.usb.Registrations(), 0);
    EXPECT_EQ(tp.usb.openDevices, 0);
    uint8_t byte = 0;
    // After Close the link has no handle, so both calls return 0.
    EXPECT_EQ(link.Write(kAskId.data(), 3), 0);
    EXPECT_EQ(link.ReadWithin(&byte, 1, 1000), 0);
}

TEST(UsbPortOpenTest, FailedOpenLeavesNothingOpenOrRegistered)
{
    const std::string plugged = "usb:1-1:vid_7e2a&pid_001f";
    const struct {
        const char* name;
        std::function<void(FakeUsbSystem&)> setUp;
        std::string path;
        std::string words;
    } cases[] = {
        {"not plugged in", [](FakeUsbSystem&) {}, "usb:1-9:vid_7e2a&pid_001f",
         "No such device: usb:1-9:vid_7e2a&pid_001f is not plugged in"},
        {"held by another program", [&](FakeUsbSystem& usb) { usb.Faults(plugged).heldByOther = true; }, plugged,
         "Device or resource busy: another program holds " + plugged},
        {"pulled out", [&](FakeUsbSystem& usb) { usb.Unplug(plugged); }, plugged,
         "No such device: " + plugged + " is not plugged in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform tp;
        // The first plugged device gets this path, which the cases' paths rely on.
        ASSERT_EQ(tp.usb.Plug(kQueldorVendor, k610RX), plugged);
        c.setUp(tp.usb);
        // Events from plugging and from the case's setup are delivered before the link exists, so
        // Open meets the settled state.
        FakeUsbSystem::DeliverNotifications();
        CUsbPort link(tp.platform);
        PortSettings settings;
        settings.portName = c.path;
        ASSERT_EQ(link.Configure(settings), 1);
        EXPECT_EQ(link.Open(), 0);
        EXPECT_EQ(link.OpenError(), c.words);
        // A failed first Open leaves the state at kNeverOpened, not kRemoved, and leaves no
        // registration behind.
        EXPECT_EQ(link.DeviceState(), CUsbPort::kNeverOpened);
        EXPECT_EQ(tp.usb.openDevices, 0);
        EXPECT_EQ(tp.usb.Registrations(), 0);
        link.Close(); // harmless
        EXPECT_EQ(link.Write(kAskId.data(), 3), 0);
    }
    TestPlatform tp;
    CUsbPort empty(tp.platform);
    // Default settings carry no port name, and Configure refuses them with 0.
    EXPECT_EQ(empty.Configure(PortSettings()), 0);
}

TEST_F(UsbPortTest, UnpluggedPrinterGivesZeroCountsUntilItIsBack)
{
    CUsbPort link(tp.platform);
    ASSERT_EQ(link.Configure(Named(path)), 1);
    ASSERT_EQ(link.Open(), 1);
    const std::string mouse = tp.usb.Plug(0x046d, 0xc077);
    FakeUsbSystem::DeliverNotifications(); // an arrival while ready changes nothing
    EXPECT_EQ(link.DeviceState(), CUsbPort::kReady);

    tp.usb.Unplug(path);
    // Before the notification has come the device calls fail: still zero counts.
    EXPECT_EQ(Send(link, kAskId), 0);
    FakeUsbSystem::DeliverNotifications();
    EXPECT_EQ(link.DeviceState(), CUsbPort::kRemoved);
    EXPECT_EQ(tp.usb.openDevices, 0) << "the handle is closed";
    EXPECT_EQ(tp.usb.Registrations(), 1) << "only the interface events are still wanted";
    EXPECT_EQ(Send(link, kAskId), 0);
    uint8_t reply[16] = {};
    EXPECT_EQ(link.ReadWithin(reply, sizeof reply, 1000), 0);

    // Any device's event tries the same path again; the printer is not back yet.
    tp.usb.calls.clear();
    tp.usb.Unplug(mouse);
    FakeUsbSystem::DeliverNotifications();
    EXPECT_EQ(link.DeviceState(), CUsbPort::kRemoved);
    EXPECT_FALSE(tp.usb.calls.empty());
    // Every call logged in response is an exclusive CreateFile of the printer's path, none of the
    // mouse's.
    for (const std::string& call : tp.usb.calls)
        EXPECT_EQ(call, "CreateFile " + path + " exclusive");

    // Replug plus delivery reopens the handle and restores the device registration with no call
    // from the test.
    tp.usb.Replug(path);
    FakeUsbSystem::DeliverNotifications();
    EXPECT_EQ(link.DeviceState(), CUsbPort::kReady);
    EXPECT_EQ(tp.usb.openDevices, 1);
    EXPECT_EQ(tp.usb.Registrations(), 2);
    EXPECT_EQ(AskId(link), "c");

    // And once more: the link keeps following it.
    tp.usb.Unplug(path);
    // Unplug and replug delivered in one batch still end in kReady with a working link.
    tp.usb.Replug(path);
    FakeUsbSystem::DeliverNotifications();
    EXPECT_EQ(link.DeviceState(), CUsbPort::kReady);
    EXPECT_EQ(AskId(link), "c");
    link.Close();
    EXPECT_EQ(tp.usb.Registrations(), 0);
}

TEST_F(UsbPortTest, NotificationsWaitWhileAnExchangeRuns)
{
    CUsbPort link(tp.platform);
    ASSERT_EQ(link.Configure(Named(path)), 1);
    ASSERT_EQ(link.Open(), 1);
    {
        // While the scope lives, the delivered unplug stays held even across a wait; the next
        // delivery after the scope ends applies it.
        ExchangeScope scope(tp.clock);
        tp.usb.Unplug(path);
        FakeUsbSystem::DeliverNotifications();
        tp.clock.Sleep(100); // a wait of the exchange lets the windows paint
        EXPECT_EQ(link.DeviceState(), CUsbPort::kReady) << "the handle went in the middle of an exchange";
    }
    FakeUsbSystem::DeliverNotifications();
    EXPECT_EQ(link.DeviceState(), CUsbPort::kRemoved);
    link.Close();
}

// A notification the program's queue still holds when the USB system goes (at the end of a
// test, or of the program) is dropped, not run on what is left of the system.
TEST(UsbNotificationTest, HeldPastTheSystemIsDropped)
{
    // Counts each notification it receives and returns 1.
    struct Sink : UsbNotifySink {
        int told = 0;
        intptr_t OnDeviceChange(uint32_t, const DevBroadcast*) override { return ++told, 1; }
    } sink;
    // Declared outside the inner block so the held functions outlive the FakeUsbSystem they came
    // from.
    std::vector<std::function<void()>> held;
    {
        VirtualClock clock;
        FakeUsbSystem usb(clock);
        // Stores posted notifications instead of running them, so the test decides when each one
        // runs.
        usb.SetNotificationQueue([&](std::function<void()> fn) { held.push_back(std::move(fn)); });
        const std::unique_ptr<UsbNotification> registration = usb.RegisterInterfaceNotification(sink);
        usb.Plug(kQueldorVendor, k610RX);
        // Plugging posts through Qt's event queue; sending the posted events is what puts the
        // notification into held.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(held.size(), 1u);
        held.front()();
        EXPECT_EQ(sink.told, 1) << "a held notification runs while the system lives";
        usb.Plug(kQueldorVendor, k610TurboX);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(held.size(), 2u);
    }
    // This one runs after usb is destroyed and reaches no sink, so told stays at 1.
    held.back()();
    EXPECT_EQ(sink.told, 1);
}

TEST_F(UsbPortTest, WritesAndReadsAreBounded)
{
    CUsbPort link(tp.platform);
    ASSERT_EQ(link.Configure(Named(path)), 1);
    ASSERT_EQ(link.Open(), 1);

    // A printer that takes two bytes and then nothing: the write ends after 3000 ms plus 5 ms
    // per byte with the two that went.
    tp.usb.Faults(path).room = 2;
    const std::vector<uint8_t> ten(10, 0x20);
    tp.usb.calls.clear();
    const int64_t start = tp.clock.NowMs();
    EXPECT_EQ(Send(link, ten), 2);
    EXPECT_EQ(tp.clock.NowMs() - start, 3050);
    EXPECT_EQ(tp.usb.calls, std::vector<std::string>{"WriteFile 10 within 3050"});

    // A printer that does not answer: the read ends after the caller's bound with nothing.
    tp.usb.Faults(path).room = -1;
    // A silent printer still takes the query, so the write reports all 3 bytes.
    printer->faults.silent = true;
    uint8_t reply[16] = {};
    ASSERT_EQ(Send(link, kAskId), 3);
    const int64_t before = tp.clock.NowMs();
    // The read returns 0 exactly at the 1000 ms the caller gave.
    EXPECT_EQ(link.ReadWithin(reply, sizeof reply, 1000), 0);
    EXPECT_EQ(tp.clock.NowMs() - before, 1000);
    link.Close();
}

} // namespace
