// The simulated serial printer over a real pseudo-terminal: the test opens the slave side as
// the program opens a serial port. Timing is the point of some of these, so they wait for real,
// always against a bound.
#include "sim/PtyPrinterServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kBoundMs = 5000;

const Bytes kId = {0x1D, 0x49, 0x03};
const Bytes kMaker = {0x1D, 0x49, 0x42};
const Bytes kMakerReply = {'_', 'Q', 'U', 'E', 'L', 'D', 'O', 'R', 0x00};

class PtyPrinterServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        ASSERT_EQ(server->SlavePath().rfind("/dev/pts/", 0), 0u) << server->SlavePath();
        m_fd = ::open(server->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_fd, 0) << "open " << server->SlavePath() << ": " << errno;
        SetLine(B115200);
    }

    void TearDown() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Raw mode at the given speed, as a program sets up its serial port.
    void SetLine(speed_t speed)
    {
        termios t{};
        ASSERT_EQ(::tcgetattr(m_fd, &t), 0);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        ASSERT_EQ(::tcsetattr(m_fd, TCSANOW, &t), 0);
    }

    void Send(const Bytes& bytes)
    {
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until count bytes are in or the bound passes; arrivals[k] is when byte k was read.
    Bytes ReceiveCount(size_t count, std::vector<steady_clock::time_point>* arrivals = nullptr)
    {
        Bytes out;
        const auto end = steady_clock::now() + milliseconds(kBoundMs);
        while (out.size() < count && steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
                continue;
            uint8_t buffer[64];
            const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
            if (arrivals)
                arrivals->resize(out.size(), steady_clock::now());
        }
        return out;
    }

    bool Readable()
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    std::unique_ptr<sim::PtyPrinterServer> server = std::make_unique<sim::PtyPrinterServer>();
    int m_fd = -1;
};

TEST_F(PtyPrinterServerTest, AnswersOnTheSlaveSideAsASerialPrinter)
{
    Send(kId);
    EXPECT_EQ(ReceiveCount(1), Bytes{0x63});
    Send(kMaker);
    EXPECT_EQ(ReceiveCount(kMakerReply.size()), kMakerReply);
    EXPECT_EQ(server->Log(), (std::vector<std::string>{"GS I 3", "GS I 66"}));
}

TEST_F(PtyPrinterServerTest, PacesRepliesAtTheSpeedTheProgramSetLast)
{
    Send(kId);
    ASSERT_EQ(ReceiveCount(1), Bytes{0x63});

    // At 600 baud a byte takes 10 bits / 600 = 16.7 ms: byte k cannot be here before
    // k + 1 byte times have passed since the command went out.
    SetLine(B600);
    const auto sent = steady_clock::now();
    Send(kMaker);
    std::vector<steady_clock::time_point> arrivals;
    ASSERT_EQ(ReceiveCount(kMakerReply.size(), &arrivals), kMakerReply);
    const auto byteTime = std::chrono::microseconds(16667);
    for (size_t k = 0; k < arrivals.size(); ++k)
        EXPECT_GE(arrivals[k] - sent, byteTime * static_cast<int>(k + 1) - milliseconds(1)) << "byte " << k;
}

TEST_F(PtyPrinterServerTest, HoldsEachReplyBackFromItsOwnCommand)
{
    constexpr int kDelayMs = 400;
    server->WithPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = kDelayMs; });
    const auto firstSent = steady_clock::now();
    Send(kId);
    ASSERT_TRUE(server->WaitForReceived(3, kBoundMs));
    const auto secondSent = steady_clock::now();
    Send(kMaker);
    ASSERT_TRUE(server->WaitForReceived(6, kBoundMs));
    EXPECT_FALSE(Readable()) << "a reply came before its delay";

    ASSERT_EQ(ReceiveCount(1), Bytes{0x63});
    EXPECT_GE(steady_clock::now() - firstSent, milliseconds(kDelayMs));
    ASSERT_EQ(ReceiveCount(kMakerReply.size()), kMakerReply);
    const auto secondDone = steady_clock::now();
    EXPECT_GE(secondDone - secondSent, milliseconds(kDelayMs));
    // Held from its own arrival, not from the end of the first reply's delay.
    EXPECT_LT(secondDone - secondSent, milliseconds(kDelayMs * 3 / 2));
}

TEST_F(PtyPrinterServerTest, StopIsPromptAndHangsUpTheLine)
{
    // A reply held back for a minute must not hold the stop.
    server->WithPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = 60000; });
    Send(kId);
    ASSERT_TRUE(server->WaitForReceived(3, kBoundMs));
    const auto start = steady_clock::now();
    server.reset();
    EXPECT_LT(steady_clock::now() - start, milliseconds(kBoundMs));

    pollfd p{m_fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kBoundMs), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    uint8_t byte = 0;
    EXPECT_LE(::read(m_fd, &byte, 1), 0); // no reply, only the hang-up
}

// Real time on purpose, as for TCP: the status must reach the line promptly.
TEST_F(PtyPrinterServerTest, SendsTheAutomaticStatusOnEachSensorChange)
{
    Send({0x1D, 0x61, 0x08}); // the paper sensors only
    EXPECT_EQ(ReceiveCount(4), (Bytes{0x10, 0x00, 0x00, 0x00}));
    std::string error;
    ASSERT_TRUE(server->ChangeSensors("cover open", error)) << error; // not selected: nothing
    const auto sent = steady_clock::now();
    ASSERT_TRUE(server->ChangeSensors("paper near-end", error)) << error;
    EXPECT_EQ(ReceiveCount(4), (Bytes{0x38, 0x00, 0x03, 0x00}));
    EXPECT_LT(steady_clock::now() - sent, milliseconds(100));
    EXPECT_FALSE(Readable());
}

} // namespace
