#include "platform/Clock.h"

#include <gtest/gtest.h>

// A real sleep keeps the window painting while it lasts and still ends on time: the idle hook
// runs in slices, and the time it takes does not lengthen the sleep.
TEST(RealClock, SleepCallsTheIdleHookInSlicesAndKeepsItsLength)
{
    RealClock clock;
    int idles = 0;
    clock.SetIdle([&] { ++idles; });
    const int64_t start = clock.NowMs();
    clock.Sleep(100);
    const int64_t slept = clock.NowMs() - start;
    EXPECT_GE(slept, 100);
    EXPECT_LT(slept, 1000);
    EXPECT_GE(idles, 100 / Clock::kIdleSliceMs);
    // The previous hook comes back, so scopes can nest.
    std::function<void()> previous = clock.SetIdle(nullptr);
    ASSERT_TRUE(previous);
    previous();
    EXPECT_GE(idles, 100 / Clock::kIdleSliceMs + 1);
}

TEST(VirtualClock, EachSleepEndsWithOneIdleAfterTimeHasMoved)
{
    VirtualClock clock;
    std::vector<int64_t> seenAt;
    clock.SetIdle([&] { seenAt.push_back(clock.NowMs()); });
    clock.Sleep(50);
    clock.Sleep(4300);
    EXPECT_EQ(seenAt, (std::vector<int64_t>{50, 4350}));
}
