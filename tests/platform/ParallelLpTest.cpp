// The /dev/lp back end: the status translation as a table, and the device calls against a
// pseudo-terminal standing in for the port. No real parallel port is ever opened here.
#include "platform/ParallelLp.h"
#include "fakes/TestPlatform.h"
#include "link/CParallelPort.h"
#include "platform/DeviceNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <linux/lp.h>
#include <string>
#include <unistd.h>

namespace {

// What the printer driver's status register reads for each state of a printer, and the status
// byte it stands for. Only a printer that is selected, not busy, has paper and signals no fault
// reads as exactly PARALLEL_SELECTED; the acknowledge line pulses and counts for nothing.
struct StatusCase {
    const char* state;
    int lp;
    uint8_t status;
};

constexpr int kNotBusy = LP_PBUSY; // the driver hands BUSY over inverted
constexpr int kNoFault = LP_PERRORP;

const StatusCase kStatusCases[] = {
    {"ready", kNotBusy | LP_PACK | LP_PSELECD | kNoFault, PARALLEL_SELECTED},
    {"ready, acknowledging", kNotBusy | LP_PSELECD | kNoFault, PARALLEL_SELECTED},
    {"ready, unused low bits set", kNotBusy | LP_PACK | LP_PSELECD | kNoFault | 0x07, PARALLEL_SELECTED},
    {"busy", LP_PACK | LP_PSELECD | kNoFault, PARALLEL_SELECTED | PARALLEL_BUSY},
    {"paper out", kNotBusy | LP_PACK | LP_POUTPA | LP_PSELECD | kNoFault, PARALLEL_SELECTED | PARALLEL_PAPER_EMPTY},
    {"paper out with a fault", kNotBusy | LP_PACK | LP_POUTPA | LP_PSELECD,
     PARALLEL_SELECTED | PARALLEL_PAPER_EMPTY | PARALLEL_OFF_LINE},
    {"off-line (deselected)", kNotBusy | LP_PACK | kNoFault, PARALLEL_OFF_LINE},
    {"off-line and busy", LP_PACK, PARALLEL_OFF_LINE | PARALLEL_BUSY},
    {"selected with a fault", kNotBusy | LP_PACK | LP_PSELECD, PARALLEL_SELECTED | PARALLEL_OFF_LINE},
    {"nothing drives the lines", LP_PACK | LP_POUTPA | LP_PSELECD | kNoFault, PARALLEL_NOT_CONNECTED},
    {"every line low", kNotBusy, PARALLEL_POWER_OFF},
};

TEST(ParallelStatus, RegisterTranslatesToTheStatusByte)
{
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(StatusByteFromLp(c.lp), c.status);
    }
}

TEST(ParallelStatus, OnlyAReadyPrinterReadsAsSelectedAlone)
{
    for (int lp = 0; lp < 256; ++lp) {
        SCOPED_TRACE(lp);
        const bool ready = (lp & LP_PBUSY) && !(lp & LP_POUTPA) && (lp & LP_PSELECD) && (lp & LP_PERRORP);
        EXPECT_EQ(StatusByteFromLp(lp) == PARALLEL_SELECTED, ready);
    }
}

class LpOnPseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0) << "posix_openpt: " << errno;
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        char name[128] = {};
        ASSERT_EQ(::ptsname_r(m_master, name, sizeof name), 0);
        m_slavePath = name;
    }

    void TearDown() override
    {
        ::unsetenv("TALO_LPT2");
        if (m_master >= 0)
            ::close(m_master);
    }

    std::unique_ptr<ParallelDevice> OpenSlave()
    {
        int error = -1;
        auto device = LpParallelSystem::OpenPath(m_slavePath, error);
        EXPECT_TRUE(device) << "errno " << error;
        return device;
    }

    int m_master = -1;
    std::string m_slavePath;
};

TEST_F(LpOnPseudoTerminal, HeldExclusivelyUntilClosed)
{
    auto device = OpenSlave();
    ASSERT_TRUE(device);
    int error = 0;
    EXPECT_FALSE(LpParallelSystem::OpenPath(m_slavePath, error));
    EXPECT_EQ(error, EBUSY);
    device.reset();
    EXPECT_TRUE(OpenSlave());
}

TEST_F(LpOnPseudoTerminal, WritesReachTheLineAndReadsEndOnTheirTimeouts)
{
    auto device = OpenSlave();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->SetCommTimeouts(CommTimeouts{10, 10, 10, 0, CParallelPort::kWriteTotalTimeoutMs}));
    ASSERT_TRUE(device->PurgeComm(0x0F));
    ASSERT_TRUE(device->FlushFileBuffers());

    const uint8_t init[] = {0x1B, 0x40, 0x0A}; // raw: the line feed is not turned into CR LF
    uint32_t written = 0;
    ASSERT_TRUE(device->WriteFile(init, sizeof init, written));
    EXPECT_EQ(written, sizeof init);
    char got[8] = {};
    ssize_t n = 0;
    for (int i = 0; i < 100 && n < 3; ++i) {
        const ssize_t r = ::read(m_master, got + n, sizeof got - n);
        if (r > 0)
            n += r;
        else
            ::usleep(1000);
    }
    EXPECT_EQ(std::string(got, n), std::string("\x1B\x40\n", 3));

    // A silent printer: one byte asked for, 10 ms plus 10 ms per byte at most.
    uint8_t byte = 0;
    uint32_t read = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(device->ReadFile(&byte, 1, read));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(19));
    EXPECT_LT(took, std::chrono::milliseconds(500)); // generous for a loaded machine

    // A reply that is there is read at once.
    ASSERT_EQ(::write(m_master, "c", 1), 1);
    ::usleep(5000);
    EXPECT_TRUE(device->ReadFile(&byte, 1, read));
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 'c');
}

TEST_F(LpOnPseudoTerminal, WaitsCallTheIdleHook)
{
    RealClock idle;
    int idles = 0;
    idle.SetIdle([&] { ++idles; });
    int error = -1;
    auto device = LpParallelSystem::OpenPath(m_slavePath, error, &idle);
    ASSERT_TRUE(device) << "errno " << error;
    ASSERT_TRUE(device->SetCommTimeouts(CommTimeouts{0, 0, 100, 0, 0}));
    uint8_t byte = 0;
    uint32_t read = 0;
    EXPECT_TRUE(device->ReadFile(&byte, 1, read));
    EXPECT_EQ(read, 0u);
    // 100 ms of silence in steps of at most 20 ms.
    EXPECT_GE(idles, 5);
}

TEST_F(LpOnPseudoTerminal, ALineWithoutPortStatusIsNotTakenForAPrinter)
{
    // The name leads to the pseudo-terminal, which has no printer status to give.
    ASSERT_EQ(::setenv("TALO_LPT2", m_slavePath.c_str(), 1), 0);
    ASSERT_EQ(MapDeviceName("LPT2"), m_slavePath);
    TestPlatform tp;
    LpParallelSystem parallel;
    Platform platform{tp.clock, tp.prompter, tp.serial, parallel, tp.net, tp.spooler, tp.usb};
    CParallelPort port(platform);
    PortSettings settings;
    settings.portName = "LPT2";
    ASSERT_EQ(port.Configure(settings), 1);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.OpenError(), m_slavePath + " is not a parallel port (set TALO_LPT2 to the port's device node)");
    port.Close();
    // Nothing of the attempt stays open.
    EXPECT_TRUE(OpenSlave());
}

} // namespace
