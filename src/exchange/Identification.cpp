#include "exchange/Identification.h"

#include "exchange/Commands.h"
#include "exchange/Messages.h"
#include "exchange/ReplyReader.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "protocol/CommandBytes.h"
#include "protocol/Models.h"

using namespace identification;

namespace {

constexpr int kIdRetries = 10;
constexpr int kPacketIdReads = 5;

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
    return protocol::ModelNamed(model) != nullptr;
}

} // namespace

const char* IdentifyMessage(IdentifyResult result)
{
    switch (result) {
    case IdentifyResult::Connected:
        return messages::kPrinterConnected;
    case IdentifyResult::PortError:
        return "Port error! Check printer's port, please.";
    case IdentifyResult::NoPrinterId:
        return "Fail to get printer ID.\r\n\r\nPlease retry connect";
    case IdentifyResult::WrongMaker:
        return "This printer don't match our company name.";
    case IdentifyResult::WrongModel:
        return "The connected printer has different Model name.";
    }
    return "";
}

Identification IdentifyPrinter(CPrinterPort& port, Clock& clock, InterfaceKind kind)
{
    Identification id;
    ReplyReader reader(port, clock, kind);
    const bool stream = IsStreamLink(kind);

    // Whatever the printer still had to say from before (status bytes, an old reply) is read
    // and thrown away, so it is not taken for the replies to come. Packet links deliver
    // nothing unasked, and their reads would only wait.
    if (stream)
        reader.QuietDrain();

    if (SendCommand(port, protocol::kEscInit) != static_cast<int>(sizeof protocol::kEscInit)) {
        id.result = IdentifyResult::PortError;
        return id;
    }
    SendCommand(port, protocol::kEscSelectPrinter);
    SendCommand(port, protocol::kGsNoAutoStatus);

    // The set-up commands may still bring a status byte or two on a stream link.
    reader.Zero();
    if (stream)
        reader.ShortDrain();

    SendCommand(port, protocol::kGsPrinterId);
    reader.Zero();
    if (!AwaitPrinterId(reader, clock)) {
        id.result = IdentifyResult::NoPrinterId;
        return id;
    }

    // A name reply that does not come whole (nothing at all, or a piece of a name from a
    // printer too slow or gone) is no answer, not a printer of another maker.
    SendCommand(port, protocol::kGsMakerName);
    id.maker = reader.ReadNameReply();
    clock.Sleep(kAfterMakerPauseMs);
    if (!reader.LastReplyWhole()) {
        id.result = IdentifyResult::NoPrinterId;
        return id;
    }
    if (id.maker != protocol::kMakerName) {
        id.result = IdentifyResult::WrongMaker;
        return id;
    }

    SendCommand(port, protocol::kGsModelName);
    id.model = reader.ReadNameReply();
    if (!reader.LastReplyWhole())
        id.result = IdentifyResult::NoPrinterId;
    else
        id.result = IsSupportedModel(id.model) ? IdentifyResult::Connected : IdentifyResult::WrongModel;
    return id;
}

void RunSelfTest(CPrinterPort& port, Clock& clock)
{
    SendCommand(port, protocol::kGsSelfTest);
    clock.Sleep(kSelfTestPauseMs);
}
