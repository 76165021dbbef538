#include "exchange/Identification.h"

#include "exchange/ReplyReader.h"
#include "link/CPrinterPort.h"
#include "link/PrinterProtocol.h"
#include "platform/Clock.h"

#include <algorithm>
#include <iterator>

using namespace identification;

namespace {

// A printer that keeps sending must not hold the drain for ever.
constexpr int kMaxDrainReads = 256;
// Five empty reads in a row mean the line is empty.
constexpr int kDrainEmptyReads = 5;
constexpr int kSetUpReads = 5;
constexpr int kIdRetries = 10;
constexpr int kPacketIdReads = 5;

template <size_t N>
int Send(CPrinterPort& port, const uint8_t (&command)[N])
{
    return port.Write(command, static_cast<int32_t>(N));
}

// Whatever the printer still had to say from before (status bytes, an old reply) is read
// and thrown away, so it is not taken for the replies to come.
void DrainLine(ReplyReader& reader, Clock& clock)
{
    int empty = 0;
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        clock.Sleep(kDrainPauseMs);
        reader.Read(1);
        if (reader.Buffer()[0] != 0)
            empty = 0;
        else if (++empty >= kDrainEmptyReads)
            break;
        reader.Zero();
    }
    reader.Zero();
}

// The ID byte: on a stream link one byte, with retries for a slow or disturbed line; on a
// packet link the reply packet, where an 'E' means the printer refused the query.
bool AwaitPrinterId(ReplyReader& reader, Clock& clock)
{
    uint8_t* buffer = reader.Buffer();
    if (IsStreamLink(reader.Kind())) {
        clock.Sleep(ReplyReader::kStreamReplyPauseMs);
        reader.Read(1);
        for (int i = 0; i < kIdRetries && buffer[0] != protocol::kIdReplyC; ++i) {
            reader.Zero();
            clock.Sleep(ReplyReader::kStreamReplyPauseMs);
            reader.Read(1);
        }
        return buffer[0] == protocol::kIdReplyC;
    }
    clock.Sleep(ReplyReader::kPacketReplyPauseMs);
    reader.ReadPacketReply(kPacketIdReads, [&] { return buffer[0] == protocol::kErrorReply; });
    return buffer[0] == protocol::kIdReplyC;
}

bool IsSupportedModel(const std::string& model)
{
    return std::any_of(std::begin(protocol::kModelNames), std::end(protocol::kModelNames),
                       [&](const char* known) { return model == known; });
}

} // namespace

Identification IdentifyPrinter(CPrinterPort& port, Clock& clock, InterfaceKind kind)
{
    Identification id;
    ReplyReader reader(port, clock, kind);
    const bool stream = IsStreamLink(kind);

    // Packet links deliver nothing unasked, and their reads would only wait.
    if (stream)
        DrainLine(reader, clock);

    if (Send(port, protocol::kEscInit) != static_cast<int>(sizeof protocol::kEscInit)) {
        id.result = IdentifyResult::PortError;
        return id;
    }
    Send(port, protocol::kEscSelectPrinter);
    Send(port, protocol::kGsNoAutoStatus);

    // The set-up commands may still bring a status byte or two on a stream link.
    reader.Zero();
    if (stream)
        for (int i = 0; i < kSetUpReads; ++i) {
            clock.Sleep(ReplyReader::kStreamReplyPauseMs);
            reader.Read(1);
        }

    Send(port, protocol::kGsPrinterId);
    reader.Zero();
    if (!AwaitPrinterId(reader, clock)) {
        id.result = IdentifyResult::NoPrinterId;
        return id;
    }

    Send(port, protocol::kGsMakerName);
    id.maker = reader.ReadNameReply();
    clock.Sleep(kAfterMakerPauseMs);
    if (id.maker != protocol::kMakerName) {
        id.result = IdentifyResult::WrongMaker;
        return id;
    }

    Send(port, protocol::kGsModelName);
    id.model = reader.ReadNameReply();
    id.result = IsSupportedModel(id.model) ? IdentifyResult::Connected : IdentifyResult::WrongModel;
    return id;
}

void RunSelfTest(CPrinterPort& port, Clock& clock)
{
    Send(port, protocol::kGsSelfTest);
    clock.Sleep(kSelfTestPauseMs);
}
