// The schedule is driven with made-up instants: no real time passes here.
#include "sim/ReplySchedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using sim::ReplySchedule;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

const ReplySchedule::Clock::time_point T0{std::chrono::seconds(1000)};

ReplySchedule::ByteTime Fixed(milliseconds perByte, int* asked = nullptr)
{
    return [perByte, asked] {
        if (asked)
            ++*asked;
        return ReplySchedule::Clock::duration(perByte);
    };
}

Bytes Take(ReplySchedule& schedule, ReplySchedule::Clock::time_point at, const ReplySchedule::ByteTime& byteTime = {})
{
    Bytes out;
    schedule.TakeDue(at, byteTime, out);
    return out;
}

TEST(ReplyScheduleTest, EachReplyWaitsForItsOwnDueTimeAndTheyKeepTheirOrder)
{
    ReplySchedule schedule;
    EXPECT_TRUE(schedule.Empty());
    schedule.Add({}, T0); // nothing to send is not a reply
    EXPECT_TRUE(schedule.Empty());

    // Two commands 10 ms apart on a printer that holds replies 300 ms.
    schedule.Add({0x63}, T0 + milliseconds(300));
    schedule.Add({'_', 'Q', 0}, T0 + milliseconds(310));
    EXPECT_EQ(schedule.NextAt(), T0 + milliseconds(300));
    EXPECT_TRUE(Take(schedule, T0 + milliseconds(299)).empty());
    EXPECT_EQ(Take(schedule, T0 + milliseconds(300)), Bytes{0x63});
    EXPECT_EQ(schedule.NextAt(), T0 + milliseconds(310));
    EXPECT_TRUE(Take(schedule, T0 + milliseconds(309)).empty());
    EXPECT_EQ(Take(schedule, T0 + milliseconds(310)), (Bytes{'_', 'Q', 0}));
    EXPECT_TRUE(schedule.Empty());

    // A later reply due earlier (the delay was shortened meanwhile) still waits its turn.
    schedule.Add({1}, T0 + milliseconds(500));
    schedule.Add({2}, T0 + milliseconds(400));
    EXPECT_TRUE(Take(schedule, T0 + milliseconds(450)).empty());
    EXPECT_EQ(Take(schedule, T0 + milliseconds(500)), (Bytes{1, 2}));
}

TEST(ReplyScheduleTest, PacesBytesAtTheLineSpeedTakenAsEachReplyStarts)
{
    ReplySchedule schedule;
    int asked = 0;
    auto take = [&](int ms, int perByteMs) {
        return Take(schedule, T0 + milliseconds(ms), Fixed(milliseconds(perByteMs), &asked));
    };
    schedule.Add({1, 2, 3}, T0);
    schedule.Add({4}, T0 + milliseconds(5)); // due while the first is on the line
    schedule.Add({5, 6}, T0 + milliseconds(100));

    // A byte has left once its whole time on the line has passed.
    EXPECT_TRUE(take(0, 10).empty());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(schedule.NextAt(), T0 + milliseconds(10));
    EXPECT_EQ(take(25, 10), (Bytes{1, 2}));
    // The second reply follows the first on the line, not at its own due time.
    EXPECT_EQ(take(30, 10), (Bytes{3}));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(take(40, 10), (Bytes{4}));
    EXPECT_TRUE(take(99, 50).empty());
    EXPECT_EQ(asked, 2);

    // The third starts at its due time, at the speed the line has by then.
    EXPECT_TRUE(take(100, 50).empty());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(schedule.NextAt(), T0 + milliseconds(150));
    EXPECT_EQ(take(199, 50), (Bytes{5}));
    EXPECT_EQ(take(200, 50), (Bytes{6}));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(schedule.Empty());
}

TEST(ReplyScheduleTest, ALateStartDoesNotLetBytesCatchUp)
{
    ReplySchedule schedule;
    schedule.Add({1, 2, 3}, T0);
    // Taken up 100 ms after it was due: the line still carries one byte per 10 ms from then.
    EXPECT_TRUE(Take(schedule, T0 + milliseconds(100), Fixed(milliseconds(10))).empty());
    EXPECT_EQ(Take(schedule, T0 + milliseconds(110), Fixed(milliseconds(10))), Bytes{1});
    EXPECT_EQ(Take(schedule, T0 + milliseconds(130), Fixed(milliseconds(10))), (Bytes{2, 3}));
}

TEST(ReplyScheduleTest, ClearDropsEverythingOwed)
{
    ReplySchedule schedule;
    schedule.Add({1, 2}, T0);
    EXPECT_TRUE(Take(schedule, T0, Fixed(milliseconds(10))).empty());
    schedule.Clear();
    EXPECT_TRUE(schedule.Empty());
    schedule.Add({3}, T0 + milliseconds(5));
    EXPECT_EQ(Take(schedule, T0 + milliseconds(5)), Bytes{3});
}

} // namespace
