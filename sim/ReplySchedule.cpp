#include "sim/ReplySchedule.h"

#include <cerrno>
#include <poll.h>
#include <time.h>

namespace sim {

void ReplySchedule::Add(std::vector<uint8_t> bytes, Clock::time_point due)
{
    if (!bytes.empty())
        m_replies.push_back({due, std::move(bytes)});
}

ReplySchedule::Clock::time_point ReplySchedule::ByteAt(size_t index) const
{
    // Byte k has left the line once k + 1 byte times have passed since the start.
    return m_start + m_byteTime * static_cast<Clock::rep>(index + 1);
}

ReplySchedule::Clock::time_point ReplySchedule::NextAt() const
{
    if (m_replies.empty())
        return Clock::time_point::max();
    return m_started ? ByteAt(m_given) : m_replies.front().due;
}

void ReplySchedule::TakeDue(Clock::time_point now, const ByteTime& byteTime, std::vector<uint8_t>& out)
{
    while (!m_replies.empty()) {
        const Reply& reply = m_replies.front();
        if (!m_started) {
            if (now < reply.due)
                return;
            // The reply starts now, not at its due time: a late start must not make the
            // bytes catch up faster than the line carries them.
            m_started = true;
            m_given = 0;
            m_start = now;
            m_byteTime = byteTime ? byteTime() : Clock::duration::zero();
        }
        while (m_given < reply.bytes.size() && ByteAt(m_given) <= now)
            out.push_back(reply.bytes[m_given++]);
        if (m_given < reply.bytes.size())
            return;
        // The next reply cannot start before this one has left the line.
        const Clock::time_point lineFree = ByteAt(m_given - 1);
        m_replies.pop_front();
        m_started = false;
        if (!m_replies.empty() && m_replies.front().due < lineFree)
            m_replies.front().due = lineFree;
    }
}

void ReplySchedule::Clear()
{
    m_replies.clear();
    m_started = false;
    m_given = 0;
}

int PollUntil(pollfd* fds, size_t count, ReplySchedule::Clock::time_point deadline)
{
    timespec wait{};
    timespec* timeout = nullptr;
    if (deadline != ReplySchedule::Clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - ReplySchedule::Clock::now());
        const long long ns = left.count() > 0 ? left.count() : 0;
        wait.tv_sec = static_cast<time_t>(ns / 1000000000);
        wait.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &wait;
    }
    const int r = ::ppoll(fds, static_cast<nfds_t>(count), timeout, nullptr);
    return (r < 0 && errno == EINTR) ? 0 : r;
}

} // namespace sim
