#include "platform/CommTimeoutLogic.h"

#include "platform/Clock.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxCount = 0xFFFFFFFFu;
// Far beyond any real wait, yet safe to add to a clock reading.
constexpr int64_t kLongestWaitMs = int64_t(1) << 52;
// How often a write bounded by its stalls looks whether its queued bytes still leave.
constexpr int64_t kStallCheckMs = 100;

// multiplier * n + constant without overflow; 0 means "no limit".
int64_t TotalMs(uint32_t multiplier, uint32_t n, uint32_t constant)
{
    const uint64_t product = uint64_t(multiplier) * n; // < 2^64
    uint64_t total = product + constant;
    if (total < product)
        total = uint64_t(kLongestWaitMs);
    return int64_t(std::min<uint64_t>(total, uint64_t(kLongestWaitMs)));
}

// Earliest of two deadlines where -1 stands for none.
int64_t Earliest(int64_t a, int64_t b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

} // namespace

bool TimedRead(CommChannel& channel, const Clock& clock, const CommTimeouts& timeouts, uint8_t* buffer, uint32_t length,
               uint32_t& count)
{
    count = 0;
    if (length == 0)
        return true;

    const bool immediate = timeouts.ReadIntervalTimeout == kMaxCount && timeouts.ReadTotalTimeoutMultiplier == 0 &&
                           timeouts.ReadTotalTimeoutConstant == 0;
    const bool firstBytesEnd = timeouts.ReadIntervalTimeout == kMaxCount &&
                               timeouts.ReadTotalTimeoutMultiplier == kMaxCount &&
                               timeouts.ReadTotalTimeoutConstant != 0 && timeouts.ReadTotalTimeoutConstant != kMaxCount;
    const bool useInterval = timeouts.ReadIntervalTimeout != 0 && !immediate && !firstBytesEnd;

    const int64_t start = clock.NowMs();
    int64_t totalDeadline = -1;
    if (firstBytesEnd) {
        totalDeadline = start + timeouts.ReadTotalTimeoutConstant;
    } else if (!immediate) {
        const int64_t total = TotalMs(timeouts.ReadTotalTimeoutMultiplier, length, timeouts.ReadTotalTimeoutConstant);
        if (total > 0)
            totalDeadline = start + total;
    }
    // The interval clock starts with the first byte.
    int64_t intervalDeadline = -1;

    for (;;) {
        const long got = channel.ReadAvailable(buffer + count, length - count);
        if (got < 0)
            return false;
        if (got > 0) {
            count += static_cast<uint32_t>(got);
            if (useInterval)
                intervalDeadline = clock.NowMs() + timeouts.ReadIntervalTimeout;
        }
        if (count == length || immediate || (firstBytesEnd && count > 0))
            return true;

        const int64_t deadline = Earliest(totalDeadline, intervalDeadline);
        int64_t wait = -1;
        if (deadline >= 0) {
            wait = deadline - clock.NowMs();
            if (wait <= 0)
                return true;
        }
        // On a time-out the loop reads once more and then finds the deadline passed.
        if (channel.WaitReadable(wait) < 0)
            return false;
    }
}

bool TimedWrite(CommChannel& channel, const Clock& clock, const CommTimeouts& timeouts, const uint8_t* data,
                uint32_t length, uint32_t& count)
{
    count = 0;
    if (length == 0)
        return true;

    const int64_t total = TotalMs(timeouts.WriteTotalTimeoutMultiplier, length, timeouts.WriteTotalTimeoutConstant);
    const int64_t deadline = total > 0 ? clock.NowMs() + total : -1;
    const int64_t stall = timeouts.WriteStallTimeout;
    // When a byte was last taken or last left the queue.
    int64_t lastMoved = clock.NowMs();
    // How long the next wait may take: 0 when the write is to give up now, -1 without limit.
    auto allowed = [&]() -> int64_t {
        const int64_t until = Earliest(deadline, stall > 0 ? lastMoved + stall : -1);
        return until < 0 ? -1 : std::max<int64_t>(0, until - clock.NowMs());
    };

    // Hand the bytes to the device as room comes.
    uint32_t accepted = 0;
    for (;;) {
        const long put = channel.WriteAvailable(data + accepted, length - accepted);
        if (put < 0) {
            count = accepted;
            return false;
        }
        if (put > 0)
            lastMoved = clock.NowMs();
        accepted += static_cast<uint32_t>(put);
        if (accepted == length)
            break;
        const int64_t wait = allowed();
        if (wait == 0)
            break;
        if (channel.WaitWritable(wait) < 0) {
            count = accepted;
            return false;
        }
    }

    // Accepted is not sent: a printer holding CTS off keeps the bytes in the driver, and the
    // write counts only what reached the line by the deadline. With a stall bound the queue is
    // looked at now and then, so that bytes still leaving keep the write going.
    if (accepted == length) {
        long before = channel.OutputPending();
        while (before > 0) {
            int64_t wait = allowed();
            if (wait == 0)
                break;
            if (stall > 0)
                wait = wait < 0 ? kStallCheckMs : std::min(wait, kStallCheckMs);
            const int drained = channel.WaitDrained(wait);
            if (drained < 0) {
                count = accepted;
                return false;
            }
            if (drained > 0)
                break;
            const long now = channel.OutputPending();
            if (now < before)
                lastMoved = clock.NowMs();
            before = now;
        }
    }
    const long pending = channel.OutputPending();
    if (pending < 0) {
        count = accepted;
        return false;
    }
    if (pending > 0)
        channel.DiscardOutput(); // what missed the deadline must not trickle out later
    count = accepted - static_cast<uint32_t>(std::min<long>(pending, accepted));
    return true;
}
