// The loop over a round of printers: every printer has its turn once, or is told it was not begun
// once the round is stopped; and no more printers at once than the open-file limit allows.
#include "fleet/Pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <sstream>
#include <sys/resource.h>
#include <vector>

namespace {

TEST(PoolTest, EveryPrinterHasItsTurnOnceOrIsToldItWasNotBegun)
{
    constexpr size_t kPrinters = 40;
    constexpr int kStopAfter = 10;
    const struct {
        const char* what;
        bool stops;
    } cases[] = {{"a whole round", false}, {"a round stopped part-way", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream notes;
        const fleet::Pool pool(kPrinters, 3, notes, "talo-test");
        ASSERT_EQ(pool.Threads(), 3u);
        std::mutex mutex;
        std::vector<int> turns(kPrinters, 0);
        std::vector<int> told(kPrinters, 0);
        std::atomic<int> begun{0};
        const size_t notBegun = pool.Run(
            [&](size_t i) {
                ++begun;
                std::lock_guard lock(mutex);
                ++turns.at(i);
            },
            [&] { return c.stops && begun.load() >= kStopAfter; },
            [&](size_t i) {
                std::lock_guard lock(mutex);
                ++told.at(i);
            });
        for (size_t i = 0; i < kPrinters; ++i)
            EXPECT_EQ(turns[i] + told[i], 1) << "printer " << i;
        const int taken = std::accumulate(turns.begin(), turns.end(), 0);
        EXPECT_EQ(notBegun, kPrinters - static_cast<size_t>(taken));
        if (c.stops) {
            // A thread that found the round going may begin its printer as another stops it.
            EXPECT_GE(taken, kStopAfter);
            EXPECT_LE(taken, kStopAfter + 2);
        } else {
            EXPECT_EQ(notBegun, 0u);
        }
        EXPECT_EQ(notes.str(), "");
    }
}

TEST(PoolTest, FewerAtOnceThanTheOpenFileLimitAllowsAreSaidInTheProgramsName)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Room for five printers of eight descriptors each beyond the program's own 32.
    rlimit low = before;
    low.rlim_cur = 32 + 5 * 8;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::ostringstream notes;
    const fleet::Pool pool(40, 64, notes, "talo-test");
    const fleet::Pool few(4, 64, notes, "talo-test");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(pool.Threads(), 5u);
    EXPECT_EQ(few.Threads(), 4u);
    EXPECT_EQ(notes.str(), "talo-test: 5 printers at a time, not 40: the limit of open files allows no more\n");
}

} // namespace
