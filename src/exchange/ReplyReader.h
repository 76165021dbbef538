#pragma once
#include "link/PortSettings.h"

#include <cstdint>
#include <functional>
#include <string>

class CPrinterPort;
class Clock;

// Reading the printer's replies the same way in every exchange. Replies land in a small
// buffer that the caller zeroes before each reply is awaited.
class ReplyReader {
public:
    // The largest read of any exchange (a firmware or language text on a packet link), plus a
    // zero after it.
    static constexpr int kLargestRead = 64;
    static constexpr int kBufferSize = kLargestRead + 1;
    // What a packet-link read of a short reply (an ID byte, a model name, a switch) asks for.
    static constexpr int kPacketReadSize = 16;
    // The callers' bound on one read, and the quiet gap that ends a packet reply once it has
    // begun: a printer sends its reply in one go.
    static constexpr int kReadTimeoutMs = 1000;
    static constexpr int kQuietGapMs = 100;
    // How long a reply may go without the byte it waits for (the zero that ends a text, a
    // switch reply's header, the rest of a reply begun) before it counts as ended: at least as
    // long as the ID byte is awaited through its retries.
    static constexpr int kAwaitedByteMs = 2500;
    // However its bytes come, a reply that has not come whole this long after its reading began
    // is given up: a printer trickling for ever holds no exchange.
    static constexpr int kWholeReplyMs = 10000;
    // Pauses before the first read of a reply.
    static constexpr int kStreamReplyPauseMs = 100;
    static constexpr int kPacketReplyPauseMs = 200;
    // Pauses of the drains that empty a stream line.
    static constexpr int kShortDrainPauseMs = 100;
    static constexpr int kQuietDrainPauseMs = 50;

    ReplyReader(CPrinterPort& port, Clock& clock, InterfaceKind kind);

    uint8_t* Buffer() { return m_buffer; }
    void Zero();
    InterfaceKind Kind() const { return m_kind; }
    bool Stream() const { return IsStreamLink(m_kind); }

    // One bounded read of up to length bytes into the start of the buffer; 0 when nothing
    // came (a link error counts as nothing).
    int Read(int length, int timeoutMs = kReadTimeoutMs);
    // A packet reply: one read of up to length bytes, and once more if nothing came.
    int ReadPacket(int length);
    // The rest of a reply of count bytes whose first `have` bytes are in the buffer: read on
    // into the buffer until all count bytes are there. False when they did not all come within
    // the bounds above: the reply is then no reply, and nothing may be taken from its piece.
    bool ReadRest(int have, int count);
    // Whether the last text reply (ReadNameReply) came whole, up to its zero byte. A reply cut
    // off half-way is not the printer's answer: a piece of a name is no name.
    bool LastReplyWhole() const { return m_whole; }
    // Every byte the reads above have brought since this reader was made.
    int64_t BytesReceived() const { return m_received; }

    // A packet reply read in up to maxReads reads into the start of the buffer: each read
    // before the first byte waits the full bound, each one after waits only for the quiet
    // gap, and a read that brings nothing once the reply has begun ends it. Stops early when
    // stop says so after a read that brought bytes. Gives the count of the last read that
    // brought bytes.
    template <class Stop>
    int ReadPacketReply(int maxReads, Stop stop)
    {
        bool begun = false;
        int last = 0;
        for (int i = 0; i < maxReads; ++i) {
            const int got = Read(kPacketReadSize, begun ? kQuietGapMs : kReadTimeoutMs);
            if (got < 1) {
                if (begun)
                    break;
                continue;
            }
            begun = true;
            last = got;
            if (stop())
                break;
        }
        return last;
    }

    // A text reply ("_", the text, 0x00), as the printer sends its names, firmware version and
    // language; empty when it did not come whole (see LastReplyWhole). The buffer is zeroed first. A packet link reads up to packetReadSize bytes;
    // a stream link reads a byte at a time and calls onByte for each byte it read.
    std::string ReadNameReply(int packetReadSize = kPacketReadSize, const std::function<void()>& onByte = {});

    // Stream links: reads and drops whatever the printer still sends. The short drain is five
    // single-byte reads after 100 ms each; the quiet drain ends after five 50 ms reads in a row
    // that brought no byte.
    void ShortDrain();
    void QuietDrain();

private:
    int ReadAt(int offset, int length, int timeoutMs);
    std::string ReadStreamNameReply(const std::function<void()>& onByte);
    std::string ReadPacketNameReply(int packetReadSize);

    CPrinterPort& m_port;
    Clock& m_clock;
    InterfaceKind m_kind;
    uint8_t m_buffer[kBufferSize]{};
    int64_t m_received = 0;
    bool m_whole = false;
};

// The text of a name reply read the packet way: from the second of the count bytes read up to
// the first zero byte. The first byte, the header, is skipped whatever it is.
std::string PacketNameText(const uint8_t* buffer, int count);
