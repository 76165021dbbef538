#include "exchange/StatusWriting.h"

#include "exchange/Commands.h"
#include "exchange/StatusReading.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "protocol/CommandBytes.h"

#include <algorithm>
#include <iterator>

namespace {

// No progress step after the fourth switch, so that the bar ends where the window expects.
constexpr int kSwitchWithoutStep = 3;

// A write counts as gone out when the link took it whole and the printer was still there: a
// connection the printer has closed takes a write or two before it fails, and the first write
// it never delivered is the one to name.
template <size_t N>
bool SentWhole(CPrinterPort& port, const uint8_t (&command)[N])
{
    return !port.LinkLost() && SendCommand(port, command) == static_cast<int>(N);
}

bool SentWhole(CPrinterPort& port, const std::string& bytes)
{
    const auto length = static_cast<int32_t>(bytes.size());
    return !port.LinkLost() && port.Write(reinterpret_cast<const uint8_t*>(bytes.data()), length) == length;
}

} // namespace

std::string WriteFailureText(const SetStatusResult& result)
{
    const std::string switchOffAndOn = "Switch the printer off and on before using it again.";
    const std::string modeEnd =
        result.modeEnded ? "\nThe end of the user setting mode went out: the printer works with what it took."
                         : "\nThe printer takes no more data: the link to it is lost. " + switchOffAndOn;
    switch (result.failed) {
    case SetStatusStep::None:
        return {};
    case SetStatusStep::BeginSetting:
    case SetStatusStep::Acknowledgement:
        // Nothing went out after "IN": that much is known however the step failed.
        if (result.linkLost)
            return "The connection to the printer was lost before it acknowledged the start of the user "
                   "setting mode: none of the settings were written.\n" +
                   switchOffAndOn;
        if (result.failed == SetStatusStep::BeginSetting)
            return "Fail to write the start of the user setting mode to the printer: none of the settings were "
                   "written." +
                   modeEnd;
        if (result.silent)
            return "The printer did not acknowledge the start of the user setting mode: none of the settings "
                   "were written.\nThe printer stopped answering; switch it off and on before using it again.";
        return "The printer did not acknowledge the start of the user setting mode as it should: none of the "
               "settings were written." +
               modeEnd;
    case SetStatusStep::Answer:
        if (!result.linkLost)
            return "The settings were sent, but the printer stopped answering; it may hold part of the new "
                   "settings; switch it off and on before using it again.";
        break;
    case SetStatusStep::Switch:
    case SetStatusStep::EndSetting:
    case SetStatusStep::PowerSave:
    case SetStatusStep::SelectPrinter:
        break;
    }
    if (result.linkLost) {
        // Naming the write that failed would name one the printer may never have been near.
        return "The connection to the printer was lost while the settings were written: it acknowledged the "
               "start of the user setting mode, and may have taken none, some or all of the settings sent "
               "after it." +
               modeEnd;
    }
    std::string what;
    switch (result.failed) {
    case SetStatusStep::Switch:
        what = "memory switch " + std::to_string(result.failedSwitch);
        break;
    case SetStatusStep::EndSetting:
        what = "the end of the user setting mode";
        break;
    case SetStatusStep::PowerSave:
        what = "the power save setting";
        break;
    default:
        what = "the printer selection (ESC =)";
        break;
    }
    return "Fail to write " + what +
           " to the printer; the settings after it were not sent.\n"
           "The printer may hold part of the new settings." +
           modeEnd;
}

std::string SetSwitchCommand(int switchNumber, const MemorySwitchRow& row)
{
    std::string command(std::begin(protocol::kGsSetSwitch), std::end(protocol::kGsSetSwitch));
    command.push_back(static_cast<char>(switchNumber));
    const auto characters = EncodeSwitchCharacters(row);
    command.append(characters.begin(), characters.end());
    return command;
}

StatusWriting::StatusWriting(CPrinterPort& port, Clock& clock, InterfaceKind kind, StatusReport& report)
    : m_port(port), m_clock(clock), m_report(report), m_reader(port, clock, kind)
{}

SetStatusResult StatusWriting::WriteStatus(const PrinterStatus& status, int32_t powerSaveEnabled, int32_t powerSaveTime)
{
    SetStatusResult result;
    // The settings stop at the write that failed; the setting mode is still ended if it can be.
    const auto failed = [&](SetStatusStep step, int switchNumber = 0) {
        result.failed = step;
        result.failedSwitch = switchNumber;
        result.modeEnded = step != SetStatusStep::SelectPrinter && EndAfterFailure(step);
        result.linkLost = m_port.LinkLost();
        return result;
    };
    m_report.SetProgress(0);

    if (!SentWhole(m_port, protocol::kGsBeginSetting))
        return failed(SetStatusStep::BeginSetting);
    // A printer that does not acknowledge the user setting mode may not be in it, or not be
    // there at all: no setting is sent to it.
    if (bool silent = false; !Acknowledged(silent)) {
        result.silent = silent;
        return failed(SetStatusStep::Acknowledgement);
    }
    m_report.StepProgress();

    // The eight switches go out back to back: the printer takes them without a reply.
    for (int row = 0; row < kSwitchCount; ++row) {
        const int number = kSwitchNumbers[static_cast<size_t>(row)];
        if (!SentWhole(m_port, SetSwitchCommand(number, status.switches[static_cast<size_t>(row)])))
            return failed(SetStatusStep::Switch, number);
        if (row != kSwitchWithoutStep)
            m_report.StepProgress();
    }

    if (!SentWhole(m_port, protocol::kGsEndSetting))
        return failed(SetStatusStep::EndSetting);
    m_clock.Sleep(kAfterEndSettingMs);

    std::string powerSave(std::begin(protocol::kPowerSaveSet), std::end(protocol::kPowerSaveSet));
    powerSave.push_back(static_cast<char>(powerSaveEnabled != 0 ? 1 : 0));
    powerSave.push_back(static_cast<char>(powerSaveTime & 0xFF));
    if (!SentWhole(m_port, powerSave))
        return failed(SetStatusStep::PowerSave);
    if (!SentWhole(m_port, protocol::kEscSelectPrinter))
        return failed(SetStatusStep::SelectPrinter);

    // The printer stores the switches in its memory before it answers again.
    for (int i = 0; i < 2; ++i) {
        m_report.StepProgress();
        m_clock.Sleep(kStoreWaitMs);
        m_report.StepProgress();
    }
    // A connection the printer closed meanwhile took the last writes without delivering them.
    if (m_port.LinkLost())
        return failed(SetStatusStep::Answer);
    return result;
}

bool StatusWriting::Acknowledged(bool& silent)
{
    m_reader.Zero();
    int got = 0;
    if (m_reader.Stream()) {
        m_clock.Sleep(ReplyReader::kStreamReplyPauseMs);
        got = m_reader.Read(static_cast<int>(sizeof protocol::kSettingModeAck));
    } else {
        m_clock.Sleep(ReplyReader::kPacketReplyPauseMs);
        got = m_reader.ReadPacket(ReplyReader::kPacketReadSize);
    }
    silent = got < 1;
    constexpr int size = static_cast<int>(sizeof protocol::kSettingModeAck);
    if (silent || (got < size && !m_reader.ReadRest(got, size)))
        return false;
    return std::equal(std::begin(protocol::kSettingModeAck), std::end(protocol::kSettingModeAck), m_reader.Buffer());
}

bool StatusWriting::EndAfterFailure(SetStatusStep step)
{
    // A printer left in its user setting mode takes what follows as settings. Each write is
    // bounded by the link's own write bound, so a lost link costs no more than that.
    bool modeEnded = true;
    if (step != SetStatusStep::PowerSave) {
        modeEnded = SentWhole(m_port, protocol::kGsEndSetting);
        if (modeEnded)
            m_clock.Sleep(kAfterEndSettingMs);
    }
    const bool selected = SentWhole(m_port, protocol::kEscSelectPrinter);
    return modeEnded && selected;
}

bool StatusWriting::PrintStatusSheet()
{
    return SentWhole(m_port, protocol::kPrintStatusSheet);
}

bool StatusWriting::PrintCodePageSheet()
{
    return SentWhole(m_port, protocol::kPrintCodePageSheet);
}
