// Set Status from its readiness check to its last answer, against printers that stop answering
// or lose their connection part-way: no such run may end as a success.
#include "exchange/SetStatusRun.h"
#include "LoopbackPrinter.h"
#include "SerialPrinter.h"
#include "exchange/Messages.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What a front end shows of a run: only the messages matter here.
class QuietView : public SetStatusView {
public:
    void SetProgress(int) override {}
    void StepProgress() override {}
    void ShowMessage(StatusMessage message) override { messages.push_back(message); }
    void ShowIdentification(const PrinterTexts&) override {}
    void SetProgressStep(int) override {}
    void WritingBegins() override {}
    void SwitchesWritten() override { switchesWritten = true; }
    void FontDownloadBegins() override {}
    void FontProgress(size_t, size_t) override {}
    void FinalChunkFailed() override {}

    std::vector<StatusMessage> messages;
    bool switchesWritten = false;
};

// The bytes a run sends after the readiness check of a printer identified before (ESC @, ESC = 1,
// GS a 0, GS I 3), counted from the start of the run.
constexpr int kReadiness = 2 + 3 + 3 + 3;
constexpr int kIn = 8;
constexpr int kSwitches = 8 * 15;
constexpr int kOut = 9;
constexpr int kPowerSave = 6;
constexpr int kSelect = 3;

PrinterStatus AllOn()
{
    PrinterStatus status;
    for (auto& row : status.switches)
        for (int k = 1; k <= 8; ++k)
            row.pin[static_cast<size_t>(k)] = On;
    return status;
}

std::vector<uint8_t> FontImage()
{
    std::vector<uint8_t> image = {0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06, 20, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF};
    image.resize(15 + 20 * 256, 0x55);
    return image;
}

struct RunEnd {
    SetStatusOutcome outcome;
    std::string text;
    SetStatusResult written;
};

RunEnd RunToItsEnd(CPrinterPort& port, VirtualClock& clock, InterfaceKind kind, QuietView& view, int32_t fontIndex = 0)
{
    SetStatusChoices choices{AllOn(), 1, 45, fontIndex};
    const FontImageSource images = [](int) {
        fontimages::FindResult found;
        found.found = true;
        found.bytes = FontImage();
        return found;
    };
    PrinterTexts texts;
    texts.firmwareVersion = "1.00"; // identified before: the readiness check asks only the ID
    SetStatusRun run(port, clock, kind, view, choices, images, texts);
    for (std::optional<int> wait = run.Step(); wait; wait = run.Step())
        clock.Sleep(*wait);
    return {run.Outcome(), run.OutcomeText(), run.WriteResult()};
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class SerialSetStatusRun : public SerialPrinter {
protected:
    QuietView view;
};

bool SentASwitch(const std::vector<uint8_t>& received)
{
    const uint8_t set[] = {0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03};
    return std::search(received.begin(), received.end(), std::begin(set), std::end(set)) != received.end();
}

} // namespace

TEST_F(SerialSetStatusRun, APrinterThatStopsAnsweringIsNeverToldAsWritten)
{
    const int acknowledged = kReadiness + kIn;
    const int allSent = acknowledged + kSwitches + kOut + kPowerSave + kSelect;
    const struct {
        const char* name;
        int freezeAfter; // bytes of the run the printer takes before it hangs
        int32_t fontIndex;
        SetStatusOutcome outcome;
        const char* words;
    } cases[] = {
        {"at IN", kReadiness, 0, SetStatusOutcome::WriteFailed,
         "did not acknowledge the start of the user setting mode: none of the settings were written"},
        {"half-way through IN", kReadiness + 4, 0, SetStatusOutcome::WriteFailed,
         "did not acknowledge the start of the user setting mode: none of the settings were written"},
        {"at switch 1", acknowledged, 0, SetStatusOutcome::WriteFailed,
         "the printer stopped answering; it may hold part of the new settings; switch it off and on"},
        {"at OUT", acknowledged + kSwitches, 0, SetStatusOutcome::WriteFailed,
         "the printer stopped answering; it may hold part of the new settings; switch it off and on"},
        {"after the last write", allSent, 0, SetStatusOutcome::WriteFailed,
         "the printer stopped answering; it may hold part of the new settings; switch it off and on"},
        {"at the font header", allSent + 10, 2, SetStatusOutcome::FontFailed, messages::kFontUnanswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer = sim::PrinterSim();
        printer.faults.freezeAfterReceivedBytes = c.freezeAfter;
        view = QuietView();
        const int64_t start = tp.clock.NowMs();
        const RunEnd run = RunToItsEnd(port, tp.clock, Serial, view, c.fontIndex);
        EXPECT_EQ(run.outcome, c.outcome) << run.text;
        EXPECT_TRUE(Contains(run.text, c.words)) << run.text;
        // However the printer hangs, the run ends within its own bounded waits.
        EXPECT_LT(tp.clock.NowMs() - start, 30000);
        if (c.freezeAfter < acknowledged) {
            // Nothing unacknowledged is followed by settings; the setting mode is still ended
            // in case the printer entered it.
            EXPECT_FALSE(SentASwitch(printer.received));
            EXPECT_FALSE(view.switchesWritten);
        }
    }
}

TEST_F(SerialSetStatusRun, AnAcknowledgementOtherThanThePrintersIsNoStart)
{
    // The acknowledgement comes as three '?' or stops after its first byte.
    for (int cut : {-1, 1}) {
        SCOPED_TRACE(cut);
        printer = sim::PrinterSim();
        // The readiness check's 'c' is the one reply before the acknowledgement.
        if (cut < 0)
            printer.faults.garbledReply = true;
        else
            printer.faults.silentAfterReplyBytes = 1 + cut;
        const RunEnd run = RunToItsEnd(port, tp.clock, Serial, view);
        if (cut < 0) {
            // A garbled 'c' fails the readiness check before anything is written.
            EXPECT_EQ(run.outcome, SetStatusOutcome::NotReady);
            continue;
        }
        EXPECT_EQ(run.outcome, SetStatusOutcome::WriteFailed);
        EXPECT_EQ(run.written.failed, SetStatusStep::Acknowledgement);
        EXPECT_FALSE(SentASwitch(printer.received));
        EXPECT_FALSE(printer.state.userSettingMode) << "the setting mode is ended after all";
        EXPECT_TRUE(Contains(run.text, "none of the settings were written")) << run.text;
    }
}

// Over a connection the printer closes: which writes reached it is said as far as it is known.
TEST_F(LoopbackPrinter, AConnectionLostInTheMiddleOfSetStatusIsAFailureInItsOwnWords)
{
    const int acknowledged = kReadiness + kIn;
    const struct {
        const char* name;
        int dropAfter;
        const char* words;
        const char* notWords;
    } cases[] = {
        // "IN" never reaches the printer whole: nothing was written, and nothing acknowledged.
        {"before IN", kReadiness,
         "lost before it acknowledged the start of the user setting mode: none of the "
         "settings were written",
         "may have taken"},
        {"in IN", kReadiness + 4, "none of the settings were written", "may have taken"},
        // "OUT" and four of the six power-save bytes went through.
        {"in the power save", acknowledged + kSwitches + kOut + 4,
         "lost while the settings were written: it acknowledged the start of the user setting mode, and may have "
         "taken none, some or all",
         "Success"},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.Close();
        server.DropConnection();
        Connect([&](sim::PrinterSim& p) {
            p = sim::PrinterSim();
            p.faults.dropAfterReceivedBytes = c.dropAfter;
        });
        QuietView view;
        const RunEnd run = RunToItsEnd(port, tp.clock, Ethernet, view);
        EXPECT_EQ(run.outcome, SetStatusOutcome::WriteFailed) << run.text;
        EXPECT_TRUE(run.written.linkLost);
        EXPECT_TRUE(Contains(run.text, c.words)) << run.text;
        EXPECT_FALSE(Contains(run.text, c.notWords)) << run.text;
    }
}
