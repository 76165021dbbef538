/*
 * Runs one printer's job from start to end. Job configures and opens the port built from the back
 * ends, then identifies the printer (or, for Health, reads only its real-time status). It then
 * calls the task's exchange and fills a PrinterResult as far as it got. Every failure goes through
 * Fail, which records the error kind, its Failure class and the joined messages, and returns false
 * so that a step can end the chain. CollectingReport collects a status exchange's messages and
 * passes stages and font progress to the front end. OpenPort closes the link on every return once
 * it is open.
 */
#include "fleet/PrinterJob.h"

#include "exchange/Identification.h"
#include "exchange/Messages.h"
#include "exchange/PrinterHealth.h"
#include "exchange/SetStatusRun.h"
#include "exchange/StatusReading.h"
#include "exchange/StatusWriting.h"
#include "fleet/CollectingPrompter.h"
#include "fleet/ShownText.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "settings/ProfileDrift.h"
#include "settings/ProfileFile.h"
#include "settings/ProfileJson.h"
#include "settings/StatusFile.h"

namespace {

// What a job keeps of a status exchange: the messages, for the error text, and the progress of
// a font image for the front end.
class CollectingReport : public SetStatusView {
public:
    // m_printer is kept as a reference, so the string passed in must outlive the report; the jobs
    // pass the target's label.
    CollectingReport(const std::string& printer, TransferProgress* progress) : m_printer(printer), m_progress(progress)
    {}
    void SetProgress(int) override {}
    void StepProgress() override {}
    void ShowMessage(StatusMessage message) override { messages.push_back(message); }
    void ShowIdentification(const PrinterTexts&) override {}
    void SetProgressStep(int) override {}
    void WritingBegins() override { Reached(JobStage::Writing); }
    void SwitchesWritten() override { Reached(JobStage::SwitchesWritten); }
    void Reached(JobStage stage)
    {
        if (m_progress)
            m_progress->Reached(m_printer, stage);
    }
    void FontDownloadBegins() override { fontBegun = true; }
    void FontProgress(size_t sent, size_t total) override
    {
        if (m_progress)
            m_progress->Update(m_printer, sent, total);
    }
    // SetStatus reads this flag to put the final-chunk message ahead of the run's own text.
    void FinalChunkFailed() override { finalChunkFailed = true; }
    // The progress bar of a font image is done, whichever way the image ended.
    void FinishProgress()
    {
        // Finish is sent only when a font download began, so a run without a font image never
        // finishes a bar it never started.
        if (m_progress && fontBegun)
            m_progress->Finish(m_printer);
    }

    std::vector<StatusMessage> messages;
    bool fontBegun = false;
    bool finalChunkFailed = false;

private:
    const std::string& m_printer;
    TransferProgress* m_progress;
};

// The link is closed whichever way the command ends.
class OpenPort {
public:
    explicit OpenPort(CPrinterPort& port) : m_port(port) {}
    ~OpenPort() { m_port.Close(); }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

private:
    CPrinterPort& m_port;
};

// Joins the non-empty parts with newlines, so an empty message adds no blank line: {"", "a", "",
// "b"} gives "a\nb".
std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!text.empty())
            text += '\n';
        text += part;
    }
    return text;
}

class Job {
public:
    // The initialisers depend on the order the members are declared in. m_prompter comes before
    // m_backEnds, so it exists when makeBackEnds is given it. m_platform, m_clock and m_port all
    // come from the back ends, so they must follow m_backEnds.
    Job(const PrinterTarget& target, const JobOrder& order, const BackEndsFactory& makeBackEnds,
        TransferProgress* progress)
        : m_target(target), m_order(order), m_backEnds(makeBackEnds(m_prompter)), m_platform(m_backEnds->Get()),
          m_clock(m_platform.clock), m_port(m_platform), m_progress(progress)
    {
        m_result.printer = target.label;
        m_result.name = target.name;
        m_result.task = order.task;
    }

    PrinterResult Run()
    {
        // The duration counts from before Connect, so a printer that cannot be reached still
        // reports how long the attempt took.
        const int64_t start = m_clock.NowMs();
        if (Connect()) {
            // The guard is made only after Connect succeeds, so a port whose Open failed is not
            // closed.
            OpenPort open(m_port);
            // The real-time status needs no identification: it is what a printer answers even
            // when it cannot print.
            if (m_order.task == PrinterTask::Health) {
                ReadHealth();
                // Identification follows only a health reading that neither failed nor stayed
                // quiet; a printer that did not report is not identified.
                if (m_order.identifyToo && !m_result.Failed() && m_result.health->reported && Identify())
                    RunIdentify();
            } else if (Identify())
                RunCommand();
        }
        m_result.durationMs = m_clock.NowMs() - start;
        return std::move(m_result);
    }

private:
    void Reached(JobStage stage)
    {
        if (m_progress)
            m_progress->Reached(m_target.label, stage);
    }

    // Fail returns false, so a step can write "return Fail(...)" and report failure to its caller
    // in one line.
    bool Fail(ErrorKind kind, std::string error)
    {
        m_result.failure = FailureOf(kind);
        m_result.errorKind = kind;
        m_result.error = std::move(error);
        return false;
    }

    // A printer that stopped answering or taking data: the link found gone, or a printer still
    // linked that went quiet.
    ErrorKind Silence() const { return m_port.LinkLost() ? ErrorKind::Lost : ErrorKind::NoAnswer; }

    void ReadHealth()
    {
        m_result.health = HealthReading(m_port, m_clock, m_kind).Read();
        // A monitor that must see every printer answer treats a quiet one as a failure: a hung
        // printer would otherwise pass every round.
        if (m_order.requireStatus && !m_result.health->reported)
            Fail(Silence(), m_port.LinkLost() ? "The printer is gone: it did not report its status."
                                              : "The printer does not report its status: no answer to the real-time "
                                                "status requests within a second.");
    }

    // The link's own messages come first, as the window shows them before its own.
    bool Connect()
    {
        // The messages the port left with the prompter are taken before the fixed message is
        // added, which puts them first.
        if (!m_port.Configure(m_target.settings)) {
            std::vector<std::string> parts = m_prompter.TakeMessages();
            parts.push_back(messages::kPortConfigurationError);
            return Fail(ErrorKind::Unreachable, Joined(parts));
        }
        if (!m_port.Open()) {
            std::vector<std::string> parts = m_prompter.TakeMessages();
            parts.push_back(messages::kCantOpenPort);
            parts.push_back(m_port.OpenError());
            return Fail(ErrorKind::Unreachable, Joined(parts));
        }
        // m_kind stays Serial until the port has opened; after that it is the kind the port
        // reports.
        m_kind = m_port.Kind();
        Reached(JobStage::Connected);
        return true;
    }

    bool Identify()
    {
        const Identification id = IdentifyPrinter(m_port, m_clock, m_kind);
        std::vector<std::string> parts = m_prompter.TakeMessages();
        parts.push_back(IdentifyMessage(id.result));
        switch (id.result) {
        case IdentifyResult::Connected:
            m_result.maker = id.maker;
            m_result.model = id.model;
            Reached(JobStage::Identified);
            return true;
        case IdentifyResult::WrongMaker:
            parts.push_back("The printer gives its maker as \"" + ShownPrinterText(id.maker).toStdString() + "\".");
            return Fail(ErrorKind::NotSupported, Joined(parts));
        case IdentifyResult::WrongModel:
            parts.push_back("The printer gives its model as \"" + ShownPrinterText(id.model).toStdString() + "\".");
            return Fail(ErrorKind::NotSupported, Joined(parts));
        case IdentifyResult::PortError:
        // A port error or a missing id gives no hint of support, so it counts as silence: Lost if
        // the link is gone, otherwise NoAnswer.
        case IdentifyResult::NoPrinterId:
            break;
        }
        return Fail(Silence(), Joined(parts));
    }

    void RunCommand()
    {
        switch (m_order.task) {
        case PrinterTask::Identify:
            RunIdentify();
            return;
        case PrinterTask::ReadStatus:
        case PrinterTask::SaveStatus:
        case PrinterTask::SetStatus:
        case PrinterTask::CheckProfile:
            RunStatus();
            return;
        case PrinterTask::Send:
            RunSend();
            return;
        // Run handles Health before it ever calls RunCommand, so this case only completes the
        // switch.
        case PrinterTask::Health:
            return;
        }
    }

    void RunIdentify()
    {
        // The firmware version and the language, as the status window reads them.
        CollectingReport report(m_target.label, m_progress);
        PrinterTexts texts;
        StatusReading(m_port, m_clock, m_kind, report).ReadPrinterInfo(texts);
        m_result.texts = texts;
    }

    // The status window's readiness check, with its messages as the error.
    bool CheckReady(StatusReading& reading, CollectingReport& report, PrinterTexts& texts)
    {
        if (reading.CheckPrinterReady(texts))
            return true;
        return NotReady(report);
    }

    bool NotReady(const CollectingReport& report)
    {
        std::vector<std::string> parts = m_prompter.TakeMessages();
        // A refused readiness check counts as NotSupported, unless one of the messages is
        // CantConnectPrinter. In that case the failure is silence, Lost or NoAnswer depending on
        // the link.
        ErrorKind kind = ErrorKind::NotSupported;
        for (StatusMessage message : report.messages) {
            parts.push_back(StatusMessageText(message));
            if (message == StatusMessage::CantConnectPrinter)
                kind = Silence();
        }
        return Fail(kind, Joined(parts));
    }

    void RunStatus()
    {
        CollectingReport report(m_target.label, m_progress);
        StatusReading reading(m_port, m_clock, m_kind, report);
        PrinterTexts texts;
        if (!CheckReady(reading, report, texts))
            return;
        PrinterStatus status;
        status.doubleByteFont = -1; // no choice made on the page yet
        std::optional<PowerSaveSetting> read = reading.ReadStatus(status);
        if (!read) {
            // The printer went during the reading: nothing is shown or saved of a status that
            // never came.
            NotReady(report);
            return;
        }
        PowerSaveSetting powerSave = *read;
        m_result.texts = texts;
        Reached(JobStage::StatusRead);

        // SetStatus records the status itself, and only once it is written; the status as read is
        // not kept for it.
        if (m_order.task == PrinterTask::SetStatus) {
            SetStatus(texts, status, powerSave);
            return;
        }
        m_result.status = status;
        m_result.powerSave = powerSave;
        if (m_order.task == PrinterTask::CheckProfile)
            m_result.drift = profile::Drift(*m_order.profile, profile::FromPrinter(status, powerSave));
        if (m_order.task == PrinterTask::SaveStatus) {
            // The printer's own entry in savePaths, looked up by its label, takes the place of the
            // shared savePath.
            const auto own = m_order.savePaths.find(m_target.label);
            const std::string& path = own != m_order.savePaths.end() ? own->second : m_order.savePath;
            // The path's extension picks the format: a profile extension saves the profile form of
            // the status and power save, and any other path saves a status file of the switches
            // alone.
            if (profile::HasProfileExtension(path)) {
                QString error;
                if (!profile::Save(path, profile::FromPrinter(status, powerSave), error)) {
                    Fail(ErrorKind::Local, path + ": " + error.toStdString());
                    return;
                }
            } else if (const statusfile::Result saved = statusfile::Save(path, status); !saved.ok) {
                Fail(ErrorKind::Local, path + ": " + saved.reason);
                return;
            }
            // savedTo is set only after a save succeeded, so a failed save leaves it empty.
            m_result.savedTo = path;
        }
    }

    // Set Status as the status window runs it, after the changes asked for are made to the
    // status the printer gave.
    void SetStatus(const PrinterTexts& texts, PrinterStatus& status, PowerSaveSetting& powerSave)
    {
        // The status file's image is applied over the status read from the printer. The asked
        // changes and then the profile are applied on top of that.
        if (m_order.fromFile) {
            const auto image = statusfile::Encode(*m_order.fromFile);
            statusfile::Apply(image.data(), image.size(), status);
        }
        // A refusal from the changes or from the profile stops the job before the run is made, so
        // the printer is left as it was.
        if (std::string refused = settingchanges::Apply(m_order.changes, status, powerSave); !refused.empty()) {
            Fail(ErrorKind::Refused, refused + "; nothing was written.");
            return;
        }
        // A profile's double-byte font is downloaded only to a printer that does not have it.
        std::optional<int32_t> fontChoice = m_order.changes.doubleByteFont;
        if (m_order.profile)
            if (std::string refused = profile::ApplyToPrinter(*m_order.profile, status, powerSave, fontChoice);
                !refused.empty()) {
                Fail(ErrorKind::Refused, refused + "; nothing was written.");
                return;
            }
        // The image was read once for every printer before any was reached.
        const FontImageSource image = [this](int) {
            fontimages::FindResult found;
            found.found = !m_order.fontImage.empty();
            found.bytes = m_order.fontImage;
            return found;
        };
        CollectingReport report(m_target.label, m_progress);
        SetStatusChoices choices{status, powerSave.enabled, powerSave.timeSeconds, fontChoice.value_or(0)};
        SetStatusRun run(m_port, m_clock, m_kind, report, std::move(choices), image, texts);
        // Step is called until it gives no wait, and each wait it gives is slept on the job's
        // clock before the next step. The whole run is therefore driven here, on the job's own
        // thread.
        for (std::optional<int> wait = run.Step(); wait; wait = run.Step())
            m_clock.Sleep(*wait);
        // The bar is finished after the loop, once the run has ended, whatever its outcome.
        report.FinishProgress();

        const std::string text = run.OutcomeText();
        switch (run.Outcome()) {
        case SetStatusOutcome::Written:
        case SetStatusOutcome::FontDownloaded:
            break;
        case SetStatusOutcome::NotReady:
            NotReady(report);
            return;
        case SetStatusOutcome::EntranceTimeRefused:
            Fail(ErrorKind::Refused, text + "\nThe printer's entrance time is " +
                                         std::to_string(powerSave.timeSeconds) +
                                         " s; give --power-save-time. Nothing was written.");
            return;
        case SetStatusOutcome::FontImageMissing:
            Fail(ErrorKind::Local, text);
            return;
        case SetStatusOutcome::WriteFailed:
            Fail(Silence(), text);
            return;
        case SetStatusOutcome::FontFailed:
            // When no final chunk failed, the empty first part is dropped by Joined and only the
            // run's text remains.
            Fail(Silence(), Joined({report.finalChunkFailed ? messages::kFontFinalChunkError : std::string(), text}));
            return;
        case SetStatusOutcome::Running:
            return;
        }
        // The status, power save, texts and message are recorded only for Written and
        // FontDownloaded; every other outcome has already returned.
        m_result.status = status;
        m_result.powerSave = powerSave;
        if (run.Outcome() == SetStatusOutcome::FontDownloaded)
            m_result.fontBytes = run.FontImageSize();
        m_result.texts = run.Texts();
        m_result.message = text;
    }

    void RunSend()
    {
        const std::vector<uint8_t>& bytes = m_order.sendBytes;
        // The byte count is narrowed to int32_t for Write, and sent is compared with that same
        // count below.
        const auto count = static_cast<int32_t>(bytes.size());
        // A long file goes out in paced pieces over a network link: the front end sees it move.
        const int sent = m_port.Write(bytes.data(), count, [this](int32_t done, int32_t total) {
            if (m_progress)
                m_progress->Update(m_target.label, static_cast<size_t>(done), static_cast<size_t>(total));
            return true;
        });
        if (m_progress)
            m_progress->Finish(m_target.label);
        // A negative result from Write is shown as 0. For example, sent = -1 on a 500-byte file
        // gives bytesSent 0 and "only 0 of 500 bytes".
        m_result.bytesSent = std::max(sent, 0);
        if (sent != count) {
            Fail(Silence(), std::string(m_port.LinkLost() ? "The printer is gone" : "The printer stopped taking data") +
                                ": only " + std::to_string(std::max(sent, 0)) + " of " + std::to_string(count) +
                                " bytes went out to it.");
            return;
        }
    }

    const PrinterTarget& m_target;
    const JobOrder& m_order;
    CollectingPrompter m_prompter;
    std::unique_ptr<BackEnds> m_backEnds;
    const Platform& m_platform;
    Clock& m_clock;
    CPrinterPort m_port;
    TransferProgress* m_progress;
    InterfaceKind m_kind = Serial;
    PrinterResult m_result;
};

} // namespace

Failure FailureOf(ErrorKind kind)
{
    // Every error kind that means no link or no answer is treated as unreachable, and a refusal is
    // treated as a failure on this side, like a local file error.
    switch (kind) {
    case ErrorKind::None:
        return Failure::None;
    case ErrorKind::Unreachable:
    case ErrorKind::NoAnswer:
    case ErrorKind::Lost:
        return Failure::Unreachable;
    case ErrorKind::NotSupported:
        return Failure::WrongAnswer;
    case ErrorKind::Refused:
    case ErrorKind::Local:
        return Failure::ThisSide;
    }
    // Reached only by a value outside the enum's listed members.
    return Failure::ThisSide;
}

PrinterResult RunPrinterJob(const PrinterTarget& target, const JobOrder& order, const BackEndsFactory& makeBackEnds,
                            TransferProgress* progress)
{
    // The job is a temporary object: its result is moved out by Run, and its port and back ends
    // end with it.
    return Job(target, order, makeBackEnds, progress).Run();
}
