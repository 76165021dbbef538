// The /dev/lp back end end to end, against a parallel printer that umockdev emulates: /dev/lp0
// is a pseudo-terminal whose other end plays the printer, and the driver's status query is
// answered with the status register the test chooses. umockdev works through LD_PRELOAD, so the
// test runs itself again under umockdev-wrapper and judges that run; without umockdev it is
// skipped. libumockdev is loaded at run time, so the build does not depend on it.
#include "exchange/Identification.h"
#include "fakes/TestPlatform.h"
#include "fakes/Umockdev.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "platform/ParallelLp.h"
#include "sim/SharedPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <linux/lp.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The status register the emulated port reports; read on umockdev's own thread.
std::atomic<int> g_register{0};
umockdev::Library* g_umockdev = nullptr;

// umockdev's "handle-ioctl": LPGETSTATUS gets the register; anything else is left to it.
int HandleIoctl(void* /*handler*/, void* client, void* /*data*/)
{
    umockdev::Library& u = *g_umockdev;
    if (u.clientRequest(client) != LPGETSTATUS)
        return 0;
    umockdev::GErrorView* error = nullptr;
    void* target = u.dataResolve(u.clientArg(client), 0, sizeof(int), &error);
    if (!target) {
        u.clientComplete(client, -1, EFAULT);
        return 1;
    }
    int value = g_register.load();
    u.dataUpdate(target, 0, reinterpret_cast<uint8_t*>(&value), sizeof value);
    u.clientComplete(client, 0, 0);
    return 1;
}

// The printer at the other end of the emulated port, on its own thread.
class PrinterOnMaster {
public:
    explicit PrinterOnMaster(int master) : m_master(master), m_thread([this] { Run(); }) {}
    ~PrinterOnMaster()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<uint8_t> Received() const { return m_printer.Received(); }

private:
    void Run()
    {
        uint8_t buffer[256];
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const std::vector<uint8_t> reply =
                m_printer.WithPrinter([&](sim::PrinterSim& printer) { return printer.Receive(buffer, size_t(n)); });
            if (!reply.empty() && ::write(m_master, reply.data(), reply.size()) < 0)
                return;
        }
    }

    int m_master;
    sim::SharedPrinter m_printer{sim::PrinterSim()};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What the emulated port's register reads for each printer state (the driver hands BUSY over
// inverted and nFault active low).
constexpr int kReady = LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP;
constexpr int kBusy = LP_PACK | LP_PSELECD | LP_PERRORP;
constexpr int kPaperOut = LP_PBUSY | LP_PACK | LP_POUTPA | LP_PSELECD;
constexpr int kOffLine = LP_PACK | LP_PERRORP;

// The emulated printer on LPT1, through the real back end, the link and the identification.
void RunAgainstEmulatedPort()
{
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::string(preload).find("umockdev") != std::string::npos)
        << "not running under umockdev-wrapper";
    umockdev::Library u;
    const std::string missing = u.Load();
    ASSERT_EQ(missing, "");
    g_umockdev = &u;

    void* testbed = u.testbedNew();
    ASSERT_NE(testbed, nullptr);
    umockdev::GErrorView* error = nullptr;
    // A node without contents becomes a pseudo-terminal whose other end the test holds.
    ASSERT_TRUE(u.addFromString(testbed,
                                "P: /devices/virtual/printer/lp0\nN: lp0\nE: SUBSYSTEM=printer\n"
                                "E: DEVNAME=/dev/lp0\n\n",
                                &error))
        << (error ? error->message : "");
    void* handler = u.objectNew(u.ioctlBaseType(), nullptr);
    ASSERT_NE(handler, nullptr);
    u.signalConnect(handler, "handle-ioctl", reinterpret_cast<void (*)()>(&HandleIoctl), nullptr, nullptr, 0);
    ASSERT_TRUE(u.attachIoctl(testbed, "/dev/lp0", handler, &error)) << (error ? error->message : "");
    const int master = u.getDevFd(testbed, "/dev/lp0");
    ASSERT_GE(master, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(master, TCSANOW, &t), 0);

    PrinterOnMaster printer(master);
    TestPlatform tp; // prompts and the rest; time and the parallel port are real
    RealClock clock;
    LpParallelSystem parallel(&clock);
    Platform platform{clock, tp.prompter, tp.serial, parallel, tp.net, tp.spooler, tp.usb};
    PortSettings settings;
    settings.portName = "LPT1";
    settings.timeouts = CommTimeouts{10, 10, 10, 0, 0};

    const struct {
        const char* state;
        int lp;
        const char* words;
    } refusals[] = {{"busy", kBusy, "The printer is busy"},
                    {"paper out", kPaperOut, "The printer is out of paper"},
                    {"off-line", kOffLine, "The printer is off-line"}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.state);
        g_register = r.lp;
        CPrinterPort port(platform);
        ASSERT_EQ(port.Configure(settings), 1);
        EXPECT_EQ(port.Open(), 0);
        EXPECT_EQ(port.OpenError(), r.words);
        port.Close();
    }
    EXPECT_TRUE(printer.Received().empty());

    // Ready: opened, and the printer identified over the real port.
    g_register = kReady;
    CPrinterPort port(platform);
    ASSERT_EQ(port.Configure(settings), 1);
    ASSERT_EQ(port.Open(), 1) << port.OpenError();
    const Identification id = IdentifyPrinter(port, clock, Parallel);
    port.Close();
    EXPECT_EQ(id.result, IdentifyResult::Connected);
    EXPECT_EQ(id.maker, "QUELDOR");
    const std::vector<uint8_t> received = printer.Received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], 0x1B); // ESC @ first
    EXPECT_EQ(received[1], 0x40);
    u.objectUnref(handler);
    u.objectUnref(testbed);
}

TEST(ParallelLpUmockdev, EmulatedPrinterRefusedUntilReadyThenIdentified)
{
    if (umockdev::InWrapperRun()) {
        RunAgainstEmulatedPort();
        return;
    }
    // LPT1 must lead to the emulated /dev/lp0.
    umockdev::RunAndJudge({"TALO_LPT1"});
}

} // namespace
