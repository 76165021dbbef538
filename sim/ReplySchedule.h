#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct pollfd;

namespace sim {

// Replies on their way out of a transport. Each is held back from the moment its command
// arrived (the slow fault), so commands that come while a reply is held are still taken at
// once; replies leave in the order of their commands; on a serial line each byte takes its
// time on the wire.
class ReplySchedule {
public:
    using Clock = std::chrono::steady_clock;
    // How long one byte takes on the line; zero sends a whole reply at once.
    using ByteTime = std::function<Clock::duration()>;

    // Queues a reply that may start at due, and not before the replies queued ahead of it.
    void Add(std::vector<uint8_t> bytes, Clock::time_point due);
    bool Empty() const { return m_replies.empty(); }
    // When the next byte may go out. Only when not Empty.
    Clock::time_point NextAt() const;
    // Appends to out the bytes whose time has come by now. byteTime (may be empty) is asked
    // once for each reply as it starts, so a line's speed is taken as it is at that moment.
    void TakeDue(Clock::time_point now, const ByteTime& byteTime, std::vector<uint8_t>& out);
    void Clear();

private:
    struct Reply {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    Clock::time_point ByteAt(size_t index) const;

    std::deque<Reply> m_replies;
    bool m_started = false;      // the front reply is on the line
    size_t m_given = 0;          // bytes of the front reply given out so far
    Clock::time_point m_start{}; // when the front reply started
    Clock::duration m_byteTime{};
};

// poll until deadline (time_point::max(): no limit), to the microsecond; EINTR counts as a
// wake-up with nothing ready (0).
int PollUntil(pollfd* fds, size_t count, ReplySchedule::Clock::time_point deadline);

} // namespace sim
