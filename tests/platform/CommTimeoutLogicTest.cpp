#include "platform/CommTimeoutLogic.h"
#include "fakes/FakeSerial.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A serial line on virtual time. Input bytes arrive at scripted times; output bytes are taken
// into a driver queue of limited room and leave it at scripted times (or never).
class ScriptedLine : public CommChannel {
public:
    explicit ScriptedLine(VirtualClock& clock) : m_clock(clock) {}

    void ByteAt(int64_t at, uint8_t byte) { m_input.push_back({at, byte}); }
    // The k-th byte accepted leaves the queue at leaveTimes[k]; bytes beyond the list never do.
    std::vector<int64_t> leaveTimes;
    size_t room = 0; // how many bytes the driver queue holds
    int readError = 0;
    int discarded = 0;

    int WaitReadable(int64_t timeoutMs) override
    {
        return WaitUntil(m_input.empty() ? -1 : m_input.front().first, timeoutMs);
    }

    int WaitWritable(int64_t timeoutMs) override
    {
        if (Pending() < room)
            return 1;
        return WaitUntil(NextLeave(), timeoutMs);
    }

    long ReadAvailable(uint8_t* buffer, size_t length) override
    {
        if (readError) {
            errno = readError;
            return -1;
        }
        size_t n = 0;
        while (n < length && !m_input.empty() && m_input.front().first <= m_clock.NowMs()) {
            buffer[n++] = m_input.front().second;
            m_input.pop_front();
        }
        return static_cast<long>(n);
    }

    long WriteAvailable(const uint8_t*, size_t length) override
    {
        const size_t take = std::min(length, room - std::min(room, Pending()));
        m_accepted += take;
        return static_cast<long>(take);
    }

    int WaitDrained(int64_t timeoutMs) override
    {
        if (Pending() == 0)
            return 1;
        const int64_t last = m_accepted <= leaveTimes.size() ? leaveTimes[m_accepted - 1] : -1;
        return WaitUntil(last, timeoutMs);
    }

    long OutputPending() override { return static_cast<long>(Pending()); }

    void DiscardOutput() override
    {
        ++discarded;
        m_accepted -= Pending();
    }

private:
    size_t Sent() const
    {
        size_t n = 0;
        while (n < m_accepted && n < leaveTimes.size() && leaveTimes[n] <= m_clock.NowMs())
            ++n;
        return n;
    }
    size_t Pending() const { return m_accepted - Sent(); }
    int64_t NextLeave() const
    {
        const size_t sent = Sent();
        return sent < leaveTimes.size() && sent < m_accepted ? leaveTimes[sent] : -1;
    }

    int WaitUntil(int64_t when, int64_t timeoutMs)
    {
        const int result = WaitOnVirtualClock(m_clock, when, timeoutMs);
        if (result < 0)
            ADD_FAILURE() << "wait without limit on a line that never becomes ready";
        return result;
    }

    VirtualClock& m_clock;
    std::deque<std::pair<int64_t, uint8_t>> m_input;
    size_t m_accepted = 0;
};

constexpr CommTimeouts kPortTimeouts{10, 10, 100, 5, 3000};
constexpr uint32_t kMax = 0xFFFFFFFFu;

struct ReadCase {
    const char* name;
    CommTimeouts timeouts;
    std::vector<int64_t> arrivals; // one byte each, values 1, 2, 3...
    uint32_t length;
    uint32_t expectedCount;
    int64_t expectedEndMs;
};

// gtest lists a case with its value and ctest takes that into the test's name: the case's own
// name keeps the line short where a byte dump would not.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimedReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TimedReadTest, EndsByTheTimeoutRules)
{
    const ReadCase& c = GetParam();
    VirtualClock clock;
    ScriptedLine line(clock);
    for (size_t i = 0; i < c.arrivals.size(); ++i)
        line.ByteAt(c.arrivals[i], static_cast<uint8_t>(i + 1));

    std::vector<uint8_t> buffer(c.length, 0);
    uint32_t count = 99;
    ASSERT_TRUE(TimedRead(line, clock, c.timeouts, buffer.data(), c.length, count));
    EXPECT_EQ(count, c.expectedCount);
    EXPECT_EQ(clock.NowMs(), c.expectedEndMs);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(buffer[i], i + 1) << "byte " << i;
    EXPECT_TRUE(clock.Sleeps().empty()) << "waits are device waits, not sleeps";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimedReadTest,
    ::testing::Values(
        ReadCase{"SilentLineOneByte", kPortTimeouts, {}, 1, 0, 110},
        ReadCase{"SilentLineFourBytes", kPortTimeouts, {}, 4, 0, 140},
        ReadCase{"TwoBytesThenSilence", kPortTimeouts, {20, 25}, 5, 2, 35},
        ReadCase{"AllBytesEndAtOnce", kPortTimeouts, {3, 12, 21, 30, 39}, 5, 5, 39},
        ReadCase{"EarlyBytesAreAllThereAtStart", kPortTimeouts, {0, 0, 0}, 2, 2, 0},
        // Bytes 9 ms apart keep the read going until the total ends it.
        ReadCase{"CloseBytesRunIntoTheTotal", kPortTimeouts, {150, 159, 168, 177, 186, 195, 204, 213}, 10, 6, 200},
        ReadCase{"GapLongerThanTheIntervalEnds", kPortTimeouts, {20, 31}, 3, 1, 30},
        ReadCase{"NoIntervalOnlyTotal", CommTimeouts{0, 0, 100, 0, 0}, {5, 50, 150}, 3, 2, 100},
        ReadCase{"NoTimeoutsWaitsForAll", CommTimeouts{0, 0, 0, 0, 0}, {1000, 5000}, 2, 2, 5000},
        ReadCase{"IntervalOnlyWaitsForFirstByte", CommTimeouts{10, 0, 0, 0, 0}, {4000, 4005}, 3, 2, 4015},
        ReadCase{"ImmediateTakesWhatIsThere", CommTimeouts{kMax, 0, 0, 0, 0}, {0, 0, 5}, 3, 2, 0},
        ReadCase{"FirstBytesEndTheWait", CommTimeouts{kMax, kMax, 200, 0, 0}, {50, 50, 60}, 5, 2, 50},
        ReadCase{"FirstBytesWaitEndsSilent", CommTimeouts{kMax, kMax, 200, 0, 0}, {}, 5, 0, 200},
        ReadCase{"HugeMultiplierDoesNotWrap", CommTimeouts{10, kMax, kMax, 0, 0}, {7}, 3, 1, 17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimedRead, FailureKeepsErrnoAndWhatCameBefore)
{
    VirtualClock clock;
    uint8_t buffer[4] = {};
    uint32_t count = 0;

    // The first read takes the byte, then the device breaks during the wait for the next one.
    struct BreakingLine : ScriptedLine {
        using ScriptedLine::ScriptedLine;
        int WaitReadable(int64_t) override
        {
            readError = EIO;
            return 1;
        }
    } broken(clock);
    broken.ByteAt(0, 0x41);
    errno = 0;
    EXPECT_FALSE(TimedRead(broken, clock, kPortTimeouts, buffer, 4, count));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer[0], 0x41);
}

TEST(TimedRead, ZeroLengthReturnsAtOnce)
{
    VirtualClock clock;
    ScriptedLine line(clock);
    uint32_t count = 7;
    EXPECT_TRUE(TimedRead(line, clock, kPortTimeouts, nullptr, 0, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(clock.NowMs(), 0);
}

struct WriteCase {
    const char* name;
    CommTimeouts timeouts;
    size_t room;
    std::vector<int64_t> leaveTimes;
    uint32_t length;
    uint32_t expectedCount;
    int64_t expectedEndMs;
    bool expectDiscard;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimedWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TimedWriteTest, ReportsWhatWentOut)
{
    const WriteCase& c = GetParam();
    VirtualClock clock;
    ScriptedLine line(clock);
    line.room = c.room;
    line.leaveTimes = c.leaveTimes;

    std::vector<uint8_t> data(c.length, 0x55);
    uint32_t count = 99;
    ASSERT_TRUE(TimedWrite(line, clock, c.timeouts, data.data(), c.length, count));
    EXPECT_EQ(count, c.expectedCount);
    EXPECT_EQ(clock.NowMs(), c.expectedEndMs);
    EXPECT_EQ(line.discarded > 0, c.expectDiscard);
    EXPECT_EQ(line.OutputPending(), 0) << "nothing may stay queued after the write returns";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimedWriteTest,
    ::testing::Values(
        // The driver takes nothing: a printer that holds CTS off with a full queue.
        WriteCase{"NeverGoesOut", kPortTimeouts, 0, {}, 2, 0, 3010, false},
        // The driver takes the bytes but they never reach the line.
        WriteCase{"QueuedButNeverSent", kPortTimeouts, 4096, {}, 2, 0, 3010, true},
        WriteCase{"GoesOutAtOnce", kPortTimeouts, 4096, {0, 0, 0}, 3, 3, 0, false},
        WriteCase{"HeldBackThenReleased", kPortTimeouts, 4096, {1000, 1000}, 2, 2, 1000, false},
        // Room for 4; one byte leaves every 100 ms; the total of 250 ms lets two out.
        WriteCase{"SlowLineCutAtTheTotal",
                  CommTimeouts{0, 0, 0, 0, 250},
                  4,
                  {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000},
                  10,
                  2,
                  250,
                  true},
        WriteCase{"SlowLineWithinTheTotal",
                  CommTimeouts{0, 0, 0, 5, 3000},
                  4,
                  {100, 200, 300, 400, 500, 600},
                  6,
                  6,
                  600,
                  false},
        WriteCase{"NoTimeoutsWaitsForTheLine", CommTimeouts{0, 0, 0, 0, 0}, 1, {50000, 50001}, 2, 2, 50001, false},
        // A long write to a printer that stops taking data ends when nothing has moved for the
        // stall bound, not at its total (8 s here; a 16 MiB one would wait 23 hours).
        WriteCase{"StalledWhileHandingOverEndsAtTheStallBound",
                  CommTimeouts{0, 0, 0, 5, 3000, 3000},
                  4,
                  {100, 200},
                  1000,
                  2,
                  3200,
                  true},
        WriteCase{"StalledWhileDrainingEndsAtTheStallBound",
                  CommTimeouts{0, 0, 0, 5000, 3000, 3000},
                  4096,
                  {100},
                  3,
                  1,
                  3100,
                  true},
        // Bytes that keep leaving, each within the stall bound, run to the end of the write.
        WriteCase{"SlowButMovingRunsPastTheStallBound",
                  CommTimeouts{0, 0, 0, 2000, 3000, 3000},
                  4,
                  {2000, 4000, 6000, 8000, 10000, 12000},
                  6,
                  6,
                  12000,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
