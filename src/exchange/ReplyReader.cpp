#include "exchange/ReplyReader.h"

#include "link/CPrinterPort.h"
#include "link/PrinterProtocol.h"
#include "platform/Clock.h"

#include <cstring>

namespace {
// A name is a few letters; a printer that never stops sending must not hold the exchange.
constexpr int kMaxNameBytes = 64;
// A link that answers a read at once with nothing (a port gone away) lets no time pass; the
// silence bound alone would never end such a loop.
constexpr int kMaxEmptyNameReads = 250;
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
    const int got = m_port.ReadWithin(m_buffer, length, timeoutMs);
    return got > 0 ? got : 0;
}

std::string ReplyReader::ReadNameReply()
{
    Zero();
    if (IsStreamLink(m_kind))
        return ReadStreamNameReply();
    m_clock.Sleep(kPacketReplyPauseMs);
    if (Read(kPacketReadSize) == 0)
        Read(kPacketReadSize);
    return PacketNameText(m_buffer, kBufferSize);
}

std::string ReplyReader::ReadStreamNameReply()
{
    m_clock.Sleep(kStreamReplyPauseMs);
    // One byte at a time up to the zero byte; '_' bytes are dropped wherever they stand. A
    // read that brings nothing is no byte; a printer quiet for kNameSilenceMs ends the reply.
    std::string text;
    int64_t lastByteAt = m_clock.NowMs();
    int empty = 0;
    for (int bytes = 0; bytes < kMaxNameBytes;) {
        if (Read(1) < 1) {
            if (m_clock.NowMs() - lastByteAt >= kNameSilenceMs || ++empty > kMaxEmptyNameReads)
                break;
            continue;
        }
        empty = 0;
        lastByteAt = m_clock.NowMs();
        ++bytes;
        if (m_buffer[0] == 0x00)
            break;
        if (m_buffer[0] != protocol::kNameReplyHeader)
            text.push_back(static_cast<char>(m_buffer[0]));
    }
    return text;
}

std::string PacketNameText(const uint8_t* buffer, int size)
{
    std::string text;
    for (int i = 1; i < size && buffer[i] != 0; ++i)
        text.push_back(static_cast<char>(buffer[i]));
    return text;
}
