#include "exchange/StatusReading.h"

#include "exchange/Commands.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "protocol/CommandBytes.h"
#include "protocol/Models.h"

#include <cstring>

namespace {

// Progress positions of the readiness and model checks.
constexpr int kModelQueried = 10;
constexpr int kModelRead = 30;
constexpr int kPrinterSelected = 50;
constexpr int kVersionQueried = 70;
constexpr int kVersionRead = 90;
constexpr int kDone = 100;

constexpr int kVersionPolls = 10;
// A poll on a packet link only looks whether the byte is there: ten of them, each after its
// 100 ms pause, take about a second in all, as they do on a stream link.
constexpr int kPacketPollReadMs = 10;
// Firmware and language texts may be long; a model name fits a short read.
constexpr int kInfoReadSize = ReplyReader::kLargestRead;
// A switch reply: the header, the switch number, eight characters and a zero.
constexpr int kSwitchReplySize = 11;
constexpr int kSwitchReplyRest = kSwitchReplySize - 1;
constexpr int kPowerSaveReplySize = 4;
// A stray byte that keeps a stream switch reply from its header is tolerated this often.
constexpr int kMaxHeaderHunt = 256;

} // namespace

const char* StatusMessageText(StatusMessage message)
{
    switch (message) {
    case StatusMessage::NotOurPrinterName:
        return "This printer don't match our printer name.";
    case StatusMessage::OtherCompanyProduct:
        return "Don't use this program for other company product.";
    case StatusMessage::CantConnectPrinter:
        return "Can't connect printer. Please restart printer.";
    }
    return "";
}

StatusReading::StatusReading(CPrinterPort& port, Clock& clock, InterfaceKind kind, StatusReport& report)
    : m_port(port), m_clock(clock), m_kind(kind), m_report(report), m_reader(port, clock, kind)
{}

bool StatusReading::CheckPrinterReady(PrinterTexts& texts)
{
    uint8_t* buffer = m_reader.Buffer();
    // A reset that cannot be written leaves nothing to ask: the reply stays empty and the
    // polling below decides.
    m_reader.Zero();
    if (SendCommand(m_port, protocol::kEscInit) != 0) {
        if (m_reader.Stream())
            m_reader.ShortDrain();
        SendCommand(m_port, protocol::kEscSelectPrinter);
        if (!CheckPrinterModel(texts)) {
            // A printer that answered nothing at all is not another maker's: it is not ready.
            if (texts.printerModel.empty())
                return CantConnect();
            m_report.ShowMessage(StatusMessage::OtherCompanyProduct);
            return false;
        }
        m_report.SetProgress(kPrinterSelected);
        SendCommand(m_port, protocol::kGsNoAutoStatus);
        if (m_reader.Stream())
            m_reader.ShortDrain();

        m_report.SetProgress(kVersionQueried);
        SendCommand(m_port, protocol::kGsPrinterId);
        m_reader.Zero();
        // Only USB reads the version the packet way; Ethernet reads the one byte as a stream
        // link does.
        if (m_kind == Usb) {
            m_clock.Sleep(ReplyReader::kPacketReplyPauseMs);
            m_reader.ReadPacket(ReplyReader::kPacketReadSize);
        } else {
            m_clock.Sleep(ReplyReader::kStreamReplyPauseMs);
            m_reader.Read(1);
        }
        m_report.SetProgress(kVersionRead);
    }
    if (buffer[0] == protocol::kIdReplyC)
        return true;
    // A slow printer may still answer: a few more looks, except on USB, whose reply came whole.
    if (m_kind != Usb)
        for (int i = 0; i < kVersionPolls; ++i) {
            m_clock.Sleep(ReplyReader::kStreamReplyPauseMs);
            m_reader.Read(1, m_reader.Stream() ? ReplyReader::kReadTimeoutMs : kPacketPollReadMs);
            if (buffer[0] == protocol::kIdReplyC)
                return true;
            m_reader.Zero();
        }
    return CantConnect();
}

bool StatusReading::CantConnect()
{
    m_report.ShowMessage(StatusMessage::CantConnectPrinter);
    m_report.SetProgress(0);
    return false;
}

bool StatusReading::CheckPrinterModel(PrinterTexts& texts)
{
    // Identified before in this window: nothing is asked again.
    if (!texts.firmwareVersion.empty())
        return true;
    ReadPrinterInfo(texts);
    SendCommand(m_port, protocol::kGsModelName);
    m_report.SetProgress(kModelQueried);
    // A model name cut off half-way is no answer (empty), not another maker's model.
    texts.printerModel = m_reader.ReadNameReply(ReplyReader::kPacketReadSize, [this] { m_report.StepProgress(); });
    if (m_reader.Stream())
        m_reader.ShortDrain();
    m_report.SetProgress(kModelRead);
    if (texts.printerModel.find(protocol::kModelFamily) == std::string::npos) {
        // No model name at all is no answer, which the readiness check reports as such.
        if (!texts.printerModel.empty())
            m_report.ShowMessage(StatusMessage::NotOurPrinterName);
        return false;
    }
    m_report.ShowIdentification(texts);
    return true;
}

std::string StatusReading::ReadText(int packetReadSize, bool& whole)
{
    std::string text = m_reader.ReadNameReply(packetReadSize);
    whole = whole && m_reader.LastReplyWhole();
    if (m_reader.Stream())
        m_reader.QuietDrain();
    return text;
}

bool StatusReading::ReadPrinterInfo(PrinterTexts& texts)
{
    if (m_reader.Stream())
        m_reader.QuietDrain();
    bool whole = true;
    SendCommand(m_port, protocol::kGsFirmwareVersion);
    std::string firmware = ReadText(kInfoReadSize, whole);
    SendCommand(m_port, protocol::kGsLanguage);
    std::string language = ReadText(kInfoReadSize, whole);
    texts.firmwareVersion = std::move(firmware);
    texts.language = std::move(language);
    return whole && !m_port.LinkLost();
}

bool StatusReading::ReadSwitch(int row, PrinterStatus& status)
{
    const int number = kSwitchNumbers[static_cast<size_t>(row)];
    uint8_t command[sizeof protocol::kGsTransmitSwitch + 1];
    std::memcpy(command, protocol::kGsTransmitSwitch, sizeof protocol::kGsTransmitSwitch);
    command[sizeof protocol::kGsTransmitSwitch] = static_cast<uint8_t>(number);
    m_port.Write(command, static_cast<int32_t>(sizeof command));
    m_reader.Zero();

    // Each reply must come whole: a reply cut off (a printer gone silent, one whose bytes
    // trickle in slower than its bound) gives no bits, and what it left on the line would be
    // taken for the next reply.
    uint8_t* buffer = m_reader.Buffer();
    const uint8_t* characters = buffer + 1;
    bool whole = false;
    if (!m_reader.Stream()) {
        m_clock.Sleep(ReplyReader::kPacketReplyPauseMs);
        const int got = m_reader.ReadPacket(ReplyReader::kPacketReadSize);
        whole = got > 0 && m_reader.ReadRest(got, kSwitchReplySize);
        characters = buffer + 2;
    } else if (number == 1 || number == 11 || number == 12) {
        // The first byte is taken as the header whatever it is.
        m_clock.Sleep(ReplyReader::kStreamReplyPauseMs);
        whole = m_reader.ReadRest(0, 1) && m_reader.ReadRest(0, kSwitchReplyRest);
        m_report.StepProgress();
    } else {
        // Stray bytes before the header are skipped, as long as the header is still to come.
        m_clock.Sleep(ReplyReader::kStreamReplyPauseMs);
        m_reader.Read(1);
        m_report.StepProgress();
        const int64_t huntStart = m_clock.NowMs();
        for (int reads = 0; buffer[0] != protocol::kSwitchReplyHeader && reads < kMaxHeaderHunt; ++reads) {
            if (m_clock.NowMs() - huntStart >= ReplyReader::kAwaitedByteMs || m_port.LinkLost())
                break;
            m_reader.Read(1);
        }
        whole = buffer[0] == protocol::kSwitchReplyHeader && m_reader.ReadRest(0, kSwitchReplyRest);
    }
    if (!whole)
        return false;
    DecodeSwitchCharacters(characters, status.switches[static_cast<size_t>(row)]);
    for (int pin = 0; pin < kSwitchCharacters; ++pin)
        m_report.StepProgress();
    return true;
}

std::optional<PowerSaveSetting> StatusReading::ReadStatus(PrinterStatus& status)
{
    m_report.SetProgress(0);
    // Read into a copy: a printer lost half-way must not leave a record of nothing behind.
    PrinterStatus read = status;
    for (int row = 0; row < kSwitchCount; ++row)
        if (m_port.LinkLost() || !ReadSwitch(row, read)) {
            CantConnect();
            return std::nullopt;
        }

    SendCommand(m_port, protocol::kPowerSaveQuery);
    m_reader.Zero();
    m_clock.Sleep(kPowerSaveWaitMs);
    int got = 0;
    if (m_reader.Stream()) {
        m_clock.Sleep(ReplyReader::kStreamReplyPauseMs);
        got = m_reader.Read(kPowerSaveReplySize);
    } else {
        m_clock.Sleep(ReplyReader::kPacketReplyPauseMs);
        got = m_reader.ReadPacket(kPowerSaveReplySize);
    }
    // No reply at all is a printer without the power-save query: off, as it always was. A reply
    // begun and not ended is a printer that stopped answering, and no setting is read from it.
    if (got > 0 && !m_reader.ReadRest(got, kPowerSaveReplySize)) {
        CantConnect();
        return std::nullopt;
    }
    const uint8_t* reply = m_reader.Buffer();
    PowerSaveSetting powerSave;
    powerSave.enabled = reply[1] != 0 ? 1 : 0;
    powerSave.timeSeconds = reply[2];

    if (m_reader.Stream())
        m_reader.ShortDrain();
    SendCommand(m_port, protocol::kEscSelectPrinter);
    if (m_port.LinkLost()) {
        CantConnect();
        return std::nullopt;
    }
    m_report.StepProgress();
    m_report.SetProgress(kDone);
    status = read;
    return powerSave;
}
