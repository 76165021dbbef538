#include "exchange/ReplyReader.h"

#include "link/CPrinterPort.h"
#include "link/PrinterProtocol.h"
#include "platform/Clock.h"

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
} // namespace

ReplyReader::ReplyReader(CPrinterPort& port, Clock& clock, InterfaceKind kind)
    : m_port(port), m_clock(clock), m_kind(kind)
{
}

void ReplyReader::Zero()
{
    std::memset(m_buffer, 0, sizeof m_buffer);
}

int ReplyReader::Read(int length, int timeoutMs)
{
    // Stream links' reads end by themselves; on packet links a read would wait until data
    // came, so it ends after timeoutMs and then counts as a read of nothing.
    const int got = m_port.ReadWithin(m_buffer, std::clamp(length, 0, kLargestRead), timeoutMs);
    if (got <= 0)
        return 0;
    m_received += got;
    return got;
}

int ReplyReader::ReadPacket(int length)
{
    const int got = Read(length);
    return got > 0 ? got : Read(length);
}

std::string ReplyReader::ReadNameReply(int packetReadSize, const std::function<void()>& onByte)
{
    Zero();
    if (Stream())
        return ReadStreamNameReply(onByte);
    m_clock.Sleep(kPacketReplyPauseMs);
    return ReadPacketNameReply(packetReadSize);
}

std::string ReplyReader::ReadPacketNameReply(int packetReadSize)
{
    // The text is what one read of packetReadSize bytes would hold. A reply that has not ended
    // by then (a long text, or one that trickles in) is read on to its zero byte within the
    // bounds of a stream text, so that its rest is not taken for the next request's reply.
    std::string reply;
    int got = ReadPacket(packetReadSize);
    reply.append(m_buffer, m_buffer + got);
    const auto ended = [&reply] { return reply.size() > 1 && reply.find('\0', 1) != std::string::npos; };
    const int64_t start = m_clock.NowMs();
    while (got > 0 && !ended() && reply.size() < kMaxPacketReplyBytes &&
           m_clock.NowMs() - start < kAwaitedByteMs) {
        got = Read(kLargestRead, kQuietGapMs);
        reply.append(m_buffer, m_buffer + got);
    }
    Zero();
    const size_t seen = std::min(reply.size(), static_cast<size_t>(std::max(packetReadSize, 0)));
    return PacketNameText(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<int>(seen));
}

std::string ReplyReader::ReadStreamNameReply(const std::function<void()>& onByte)
{
    m_clock.Sleep(kStreamReplyPauseMs);
    // One byte at a time up to the zero byte; '_' bytes are dropped wherever they stand. A
    // read that brings nothing is no byte; a printer quiet for kAwaitedByteMs ends the reply.
    std::string text;
    int64_t lastByteAt = m_clock.NowMs();
    int empty = 0;
    for (int bytes = 0; bytes < kMaxNameBytes;) {
        if (Read(1) < 1) {
            if (m_clock.NowMs() - lastByteAt >= kAwaitedByteMs || ++empty > kMaxEmptyNameReads)
                break;
            continue;
        }
        empty = 0;
        lastByteAt = m_clock.NowMs();
        ++bytes;
        if (onByte)
            onByte();
        if (m_buffer[0] == 0x00)
            break;
        if (m_buffer[0] != protocol::kNameReplyHeader)
            text.push_back(static_cast<char>(m_buffer[0]));
    }
    return text;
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
