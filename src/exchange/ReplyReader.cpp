#include "exchange/ReplyReader.h"

#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "protocol/CommandBytes.h"

#include <algorithm>
#include <cstring>

namespace {
// A name is a few letters; a printer that never stops sending must not hold the exchange.
constexpr int kMaxNameBytes = 64;
// A link that answers a read at once with nothing (a port gone away) lets no time pass; the
// time bound alone would never end such a loop.
constexpr int kMaxEmptyNameReads = 250;
// How much of a packet text reply is read in all before it is given up as endless.
constexpr size_t kMaxPacketReplyBytes = 1024;
// A printer that keeps sending must not hold a drain for ever.
constexpr int kMaxDrainReads = 256;
constexpr int kDrainReads = 5;

// Bounds the wait for the rest of a reply. A read that brings nothing counts for the time it
// was allowed on a packet link even when the clock did not see it pass (a test's clock over a
// real socket), and is counted as such, as a link gone away answers at once with nothing.
class RestWait {
public:
    RestWait(const Clock& clock, bool stream)
        : m_clock(clock), m_stream(stream), m_start(clock.NowMs()), m_lastByteAt(m_start)
    {}

    void Byte()
    {
        m_lastByteAt = m_clock.NowMs();
        m_quietMs = 0;
        m_empty = 0;
    }
    // After a read that brought nothing in up to timeoutMs: false once the reply is given up.
    bool Nothing(int timeoutMs)
    {
        ++m_empty;
        if (!m_stream)
            m_quietMs += timeoutMs;
        const int64_t now = m_clock.NowMs();
        const int64_t quiet = std::max(now - m_lastByteAt, m_quietMs);
        return quiet < ReplyReader::kAwaitedByteMs && m_empty <= kMaxEmptyNameReads && InTime();
    }
    bool InTime() const { return m_clock.NowMs() - m_start < ReplyReader::kWholeReplyMs; }

private:
    const Clock& m_clock;
    bool m_stream;
    int64_t m_start;
    int64_t m_lastByteAt;
    int64_t m_quietMs = 0;
    int m_empty = 0;
};

} // namespace

ReplyReader::ReplyReader(CPrinterPort& port, Clock& clock, InterfaceKind kind)
    : m_port(port), m_clock(clock), m_kind(kind)
{}

void ReplyReader::Zero()
{
    std::memset(m_buffer, 0, sizeof m_buffer);
}

int ReplyReader::Read(int length, int timeoutMs)
{
    return ReadAt(0, length, timeoutMs);
}

int ReplyReader::ReadAt(int offset, int length, int timeoutMs)
{
    // Stream links' reads end by themselves; on packet links a read would wait until data
    // came, so it ends after timeoutMs and then counts as a read of nothing.
    offset = std::clamp(offset, 0, kLargestRead);
    const int got = m_port.ReadWithin(m_buffer + offset, std::clamp(length, 0, kLargestRead - offset), timeoutMs);
    if (got <= 0)
        return 0;
    m_received += got;
    return got;
}

bool ReplyReader::ReadRest(int have, int count)
{
    count = std::clamp(count, 0, kLargestRead);
    RestWait wait(m_clock, Stream());
    while (have < count) {
        const int got = ReadAt(have, count - have, kQuietGapMs);
        if (got > 0) {
            have += got;
            wait.Byte();
        } else if (!wait.Nothing(kQuietGapMs) || m_port.LinkLost()) {
            return false;
        }
    }
    return true;
}

int ReplyReader::ReadPacket(int length)
{
    const int got = Read(length);
    return got > 0 ? got : Read(length);
}

std::string ReplyReader::ReadNameReply(int packetReadSize, const std::function<void()>& onByte)
{
    Zero();
    m_whole = false;
    if (Stream())
        return ReadStreamNameReply(onByte);
    m_clock.Sleep(kPacketReplyPauseMs);
    return ReadPacketNameReply(packetReadSize);
}

std::string ReplyReader::ReadPacketNameReply(int packetReadSize)
{
    // The text is what one read of packetReadSize bytes would hold. A reply that has not ended
    // by then (a long text, or one that trickles in) is read on to its zero byte, so that its
    // rest is not taken for the next request's reply; one that never gets there is no reply.
    std::string reply;
    int got = ReadPacket(packetReadSize);
    if (got < 1)
        return {};
    reply.append(m_buffer, m_buffer + got);
    const auto ended = [&reply] { return reply.size() > 1 && reply.find('\0', 1) != std::string::npos; };
    RestWait wait(m_clock, false);
    while (!ended() && reply.size() < kMaxPacketReplyBytes) {
        got = Read(kLargestRead, kQuietGapMs);
        if (got > 0) {
            reply.append(m_buffer, m_buffer + got);
            wait.Byte();
        } else if (!wait.Nothing(kQuietGapMs) || m_port.LinkLost()) {
            break;
        }
    }
    Zero();
    m_whole = ended();
    if (!m_whole)
        return {};
    const size_t seen = std::min(reply.size(), static_cast<size_t>(std::max(packetReadSize, 0)));
    return PacketNameText(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(seen));
}

std::string ReplyReader::ReadStreamNameReply(const std::function<void()>& onByte)
{
    m_clock.Sleep(kStreamReplyPauseMs);
    // One byte at a time up to the zero byte; '_' bytes are dropped wherever they stand. A
    // read that brings nothing is no byte; a reply whose zero does not come within the bounds
    // of RestWait is no reply.
    std::string text;
    RestWait wait(m_clock, true);
    for (int bytes = 0; bytes < kMaxNameBytes;) {
        if (Read(1) < 1) {
            if (!wait.Nothing(kReadTimeoutMs) || m_port.LinkLost())
                break;
            continue;
        }
        wait.Byte();
        ++bytes;
        if (onByte)
            onByte();
        if (m_buffer[0] == 0x00) {
            m_whole = true;
            return text;
        }
        if (m_buffer[0] != protocol::kNameReplyHeader)
            text.push_back(static_cast<char>(m_buffer[0]));
    }
    return {};
}

void ReplyReader::ShortDrain()
{
    for (int i = 0; i < kDrainReads; ++i) {
        m_clock.Sleep(kShortDrainPauseMs);
        Read(1);
    }
}

void ReplyReader::QuietDrain()
{
    int empty = 0;
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        m_clock.Sleep(kQuietDrainPauseMs);
        Zero();
        Read(1);
        if (m_buffer[0] != 0)
            empty = 0;
        else if (++empty >= kDrainReads)
            break;
    }
    Zero();
}

std::string PacketNameText(const uint8_t* buffer, int count)
{
    std::string text;
    for (int i = 1; i < count && buffer[i] != 0; ++i)
        text.push_back(static_cast<char>(buffer[i]));
    return text;
}
