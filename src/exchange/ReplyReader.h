#pragma once
#include "link/PortSettings.h"

#include <cstdint>
#include <string>

class CPrinterPort;
class Clock;

// Reading the printer's replies the same way in every exchange. Replies land in a small
// buffer that the caller zeroes before each reply is awaited.
class ReplyReader {
public:
    static constexpr int kBufferSize = 20;
    // What a packet-link read asks for at most; the buffer keeps a zero after it.
    static constexpr int kPacketReadSize = 16;
    // The callers' bound on one read, and the quiet gap that ends a packet reply once it has
    // begun: a printer sends its reply in one go.
    static constexpr int kReadTimeoutMs = 1000;
    static constexpr int kQuietGapMs = 100;
    // How long a name reply on a stream link may stay without a byte before it counts as
    // ended: at least as long as the ID byte is awaited through its retries.
    static constexpr int kNameSilenceMs = 2500;
    // Pauses before the first read of a reply.
    static constexpr int kStreamReplyPauseMs = 100;
    static constexpr int kPacketReplyPauseMs = 200;

    ReplyReader(CPrinterPort& port, Clock& clock, InterfaceKind kind);

    uint8_t* Buffer() { return m_buffer; }
    void Zero();
    InterfaceKind Kind() const { return m_kind; }

    // One bounded read of up to length bytes into the buffer; 0 when nothing came.
    int Read(int length, int timeoutMs = kReadTimeoutMs);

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

    // A name reply ("_", the text, 0x00), as the printer sends the maker and model names,
    // the firmware version and the language. The buffer is zeroed first.
    std::string ReadNameReply();

private:
    std::string ReadStreamNameReply();

    CPrinterPort& m_port;
    Clock& m_clock;
    InterfaceKind m_kind;
    uint8_t m_buffer[kBufferSize]{};
};

// The text of a name reply read the packet way: from the second byte up to the first zero
// byte. The first byte, the header, is skipped whatever it is.
std::string PacketNameText(const uint8_t* buffer, int size);
