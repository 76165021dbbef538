/*
 * Runs one command against one printer and gathers the outcome as a PrinterResult, with lines for
 * the terminal and JSON facts. RunPrinterJob builds a Job, whose Run configures and opens the
 * port, identifies the printer, then dispatches on the command: identify reads the firmware and
 * language, the three status commands pass the readiness check and read the status before showing,
 * saving or changing and writing it, and send writes raw bytes. A failing step records its Failure
 * and text through Fail, and the steps after it are not run. Messages the prompter collected
 * during a step come first in that text. CollectingReport stands in for the status window's view,
 * and OpenPort closes the port once it has opened.
 */
#include "cli/PrinterJob.h"

#include "cli/CollectingPrompter.h"
#include "cli/TerminalText.h"
#include "exchange/Identification.h"
#include "exchange/MemorySwitchLayout.h"
#include "exchange/Messages.h"
#include "exchange/PrinterSettings.h"
#include "exchange/SetStatusRun.h"
#include "exchange/StatusFile.h"
#include "exchange/StatusReading.h"
#include "exchange/StatusWriting.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"

#include <QJsonArray>

namespace {

using namespace printersettings;

// What the command line keeps of a status exchange: the messages, for the error text, and the
// progress of a font image for the terminal.
class CollectingReport : public SetStatusView {
public:
    // The label is held by reference, so the string must outlive the report; every report here is
    // given the Job's own target label.
    CollectingReport(const std::string& printer, TransferProgress* progress) : m_printer(printer), m_progress(progress) {}
    // Overall progress, identification and window notices have no use on the command line and are
    // dropped; only messages, the start of a font image, its progress and a failed final chunk are
    // kept.
    void SetProgress(int) override {}
    void StepProgress() override {}
    void ShowMessage(StatusMessage message) override { messages.push_back(message); }
    void ShowIdentification(const PrinterTexts&) override {}
    void SetProgressStep(int) override {}
    void WritingBegins() override {}
    void SwitchesWritten() override {}
    void FontDownloadBegins() override { fontBegun = true; }
    // Progress goes to the terminal under the printer's label, and only when a progress display
    // was given.
    void FontProgress(size_t sent, size_t total) override
    {
        if (m_progress)
            m_progress->Update(m_printer, sent, total);
    }
    void FinalChunkFailed() override { finalChunkFailed = true; }
    // The progress bar of a font image is done, whichever way the image ended.
    void FinishProgress()
    {
        // Nothing is finished when no font image began, so a status set that sent no image leaves
        // no bar to close.
        if (m_progress && fontBegun)
            m_progress->Finish(m_printer);
    }

    // Read by NotReady, which turns each message into text and picks the failure from them.
    std::vector<StatusMessage> messages;
    bool fontBegun = false;
    // Read after a FontFailed outcome to put the final-chunk error ahead of the run's own text.
    bool finalChunkFailed = false;

private:
    const std::string& m_printer;
    TransferProgress* m_progress;
};

// The link is closed whichever way the command ends.
class OpenPort {
public:
    explicit OpenPort(CPrinterPort& port) : m_port(port) {}
    // An OpenPort is made only after Open succeeded, so the port is closed on every return from
    // Identify and RunCommand, and a port that never opened is not closed.
    ~OpenPort() { m_port.Close(); }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

private:
    CPrinterPort& m_port;
};

// Latin-1 maps each byte to the code point of the same value, so no byte is dropped or replaced:
// 0xE9 becomes 'é'.
QString Text(const std::string& bytes)
{
    // Printer texts are bytes; Latin-1 shows every one of them.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Empty parts are skipped and a newline goes only between kept parts: {"", "a", "", "b"} gives
// "a\nb", and all-empty parts give "".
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

// A list position as the page shows it; none for a position the list does not have.
QJsonValue Entry(SettingList list, int32_t position)
{
    const std::vector<const char*> entries = settingchanges::Entries(list);
    // A negative or too large position gives null, which Shown prints as "unknown".
    if (position < 0 || static_cast<size_t>(position) >= entries.size())
        return QJsonValue();
    return QString::fromLatin1(entries[static_cast<size_t>(position)]);
}

// The double-byte font the switch 12 pins name; two fonts share one code.
QJsonValue DoubleByteFontOf(const PrinterStatus& status)
{
    // A pin that is neither On nor Off leaves the code unreadable, so the font is given as
    // unknown.
    const FontPins pins = FontPinsOf(status);
    for (int32_t pin : pins)
        if (pin != On && pin != Off)
            return QJsonValue();
    const int code = DoubleByteCodeOf(status);
    // Every font with the matching code is named: two matches give "A or B", and no match gives
    // "code N" with the number itself.
    QStringList names;
    for (int32_t position = 0; position < static_cast<int32_t>(kDoubleByteFonts.size()); ++position)
        if (DoubleByteFontCode(position) == code)
            names.append(QString::fromLatin1(kDoubleByteFonts[static_cast<size_t>(position)]));
    if (names.isEmpty())
        return QStringLiteral("code %1").arg(code);
    return names.join(QStringLiteral(" or "));
}

// One line of a printer's facts: the caption, then the value in a column.
QString Row(const QString& caption, const QString& value)
{
    // A field width of -17 left-aligns the caption in 17 characters, so values after the two-space
    // indent line up; a longer caption pushes its value right.
    return QStringLiteral("  %1 %2").arg(caption, -17).arg(value);
}

QString Shown(const QJsonValue& value)
{
    // Null reads "unknown", a bool "on" or "off", a number (the entrance time) its integer, and a
    // string itself.
    if (value.isNull())
        return QStringLiteral("unknown");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    if (value.isDouble())
        return QString::number(value.toInt());
    return value.toString();
}

// The switches as eight pins each and the named choices of the printer setting page.
void AddStatus(const PrinterStatus& status, const PowerSaveSetting& powerSave, PrinterResult& result)
{
    QJsonObject switches;
    // The same pins in the words of the memory switch page, as --pin takes them: switch 11's
    // pins 6 to 8, for one, call a set bit "disable".
    QJsonObject words;
    result.lines.append(Row(QStringLiteral("memory switch"), QStringLiteral("pin 1 2 3 4 5 6 7 8")));
    // The status's pin array is read at 1 to 8 here, while the layout's pins are read at 0 to 7
    // for the same pins.
    for (size_t row = 0; row < status.switches.size(); ++row) {
        // A switch with no layout gets pins but no entry in the pin words.
        const SwitchLayout* layout = LayoutOfPosition(PositionOfSwitch(kSwitchNumbers[row]));
        QJsonArray pins;
        QJsonArray pinWords;
        QString shown;
        for (int pin = 1; pin <= 8; ++pin) {
            const int32_t value = status.switches[row].pin[static_cast<size_t>(pin)];
            pins.append(value == On ? QJsonValue(true) : value == Off ? QJsonValue(false) : QJsonValue());
            shown += value == On ? QStringLiteral(" 1") : value == Off ? QStringLiteral(" 0") : QStringLiteral(" -");
            if (layout) {
                const auto& entries = PinListEntries(layout->pins[static_cast<size_t>(pin - 1)].list);
                // On and Off index the pin's list of entries; any other pin value is given as
                // "keep".
                pinWords.append(value == On || value == Off
                                    ? QJsonValue(settingchanges::PinWord(entries[static_cast<size_t>(value)]))
                                    : QJsonValue(QStringLiteral("keep")));
            }
        }
        const QString number = QString::number(kSwitchNumbers[row]);
        switches[number] = pins;
        if (layout)
            words[number] = pinWords;
        // The three spaces put each pin under its number in the header: "   " + " 1" puts the
        // first digit at column 4, where "pin 1" has its 1.
        result.lines.append(Row(QStringLiteral("MSW") + number, QStringLiteral("   ") + shown));
    }
    result.facts[QStringLiteral("switches")] = switches;
    result.facts[QStringLiteral("pinWords")] = words;

    SettingIndexes indexes;
    // The named choices are worked out from the switches just shown, so the two always describe
    // the same status.
    DeriveSettings(status, indexes);
    QJsonObject settings;
    // The named values and the captions below are paired by index; an entry added to one needs one
    // at the same place in the other.
    const QList<std::pair<QString, QJsonValue>> named{
        {QStringLiteral("codePage"), Entry(SettingList::CodePage, indexes.codePage)},
        {QStringLiteral("printSpeed"), Entry(SettingList::PrintSpeed, indexes.printSpeed)},
        {QStringLiteral("emulation"), Entry(SettingList::Emulation, indexes.emulation)},
        {QStringLiteral("singleByteFont"), Entry(SettingList::SingleByteFont, indexes.singleByteFont)},
        {QStringLiteral("doubleByteFont"), DoubleByteFontOf(status)},
        {QStringLiteral("powerSave"), powerSave.enabled != 0},
        {QStringLiteral("powerSaveTime"), powerSave.timeSeconds},
    };
    const QStringList captions{QStringLiteral("code page"),        QStringLiteral("print speed"),
                               QStringLiteral("emulation"),        QStringLiteral("single-byte font"),
                               QStringLiteral("double-byte font"), QStringLiteral("power save"),
                               QStringLiteral("entrance time (s)")};
    for (qsizetype i = 0; i < named.size(); ++i) {
        settings[named[i].first] = named[i].second;
        result.lines.append(Row(captions[i], Shown(named[i].second)));
    }
    result.facts[QStringLiteral("settings")] = settings;
}

void AddTexts(const PrinterTexts& texts, PrinterResult& result)
{
    // Only facts are set here; each command writes its own lines for the firmware and language.
    result.facts[QStringLiteral("firmware")] = Text(texts.firmwareVersion);
    result.facts[QStringLiteral("language")] = Text(texts.language);
}

class Job {
public:
    Job(const PrinterTarget& target, const JobOrder& order, const BackEndsFactory& makeBackEnds, TransferProgress* progress)
        : m_target(target), m_order(order), m_backEnds(makeBackEnds(m_prompter)), m_platform(m_backEnds->Get()),
          m_clock(m_platform.clock), m_port(m_platform), m_progress(progress)
    {
        m_result.printer = target.label;
        m_result.facts[QStringLiteral("printer")] = QString::fromStdString(target.label);
        m_result.facts[QStringLiteral("command")] = QString::fromLatin1(CommandName(order.command));
    }

    PrinterResult Run()
    {
        // The port is opened only after configuring succeeded, and the command runs only after the
        // printer identified itself.
        if (Connect()) {
            OpenPort open(m_port);
            if (Identify())
                RunCommand();
        }
        // "ok" is set on every run, "error" only on a failure, both after every step has had its
        // say.
        m_result.facts[QStringLiteral("ok")] = m_result.failure == Failure::None;
        if (m_result.failure != Failure::None)
            m_result.facts[QStringLiteral("error")] = QString::fromStdString(m_result.error);
        // The result is moved out, so a Job gives its result once.
        return std::move(m_result);
    }

private:
    // Always false, so a bool step can end with "return Fail(...)".
    bool Fail(Failure failure, std::string error)
    {
        m_result.failure = failure;
        m_result.error = std::move(error);
        return false;
    }

    // The link's own messages come first, as the window shows them before its own.
    bool Connect()
    {
        if (!m_port.Configure(m_target.settings)) {
            std::vector<std::string> parts = m_prompter.TakeMessages();
            parts.push_back(messages::kPortConfigurationError);
            return Fail(Failure::Unreachable, Joined(parts));
        }
        if (!m_port.Open()) {
            std::vector<std::string> parts = m_prompter.TakeMessages();
            parts.push_back(messages::kCantOpenPort);
            parts.push_back(m_port.OpenError());
            return Fail(Failure::Unreachable, Joined(parts));
        }
        // The link kind is kept for every later exchange; the Serial default stands only until
        // Connect succeeds.
        m_kind = m_port.Kind();
        return true;
    }

    bool Identify()
    {
        const Identification id = IdentifyPrinter(m_port, m_clock, m_kind);
        // The prompter's messages from identifying go before the identification's own message.
        std::vector<std::string> parts = m_prompter.TakeMessages();
        parts.push_back(IdentifyMessage(id.result));
        switch (id.result) {
        case IdentifyResult::Connected:
            m_result.facts[QStringLiteral("maker")] = Text(id.maker);
            m_result.facts[QStringLiteral("model")] = Text(id.model);
            m_maker = id.maker;
            m_model = id.model;
            return true;
        // The printer answered but gave another maker or model, so this is a wrong answer rather
        // than an unreachable printer; the text it gave is shown with its controls escaped.
        case IdentifyResult::WrongMaker:
            parts.push_back("The printer gives its maker as \"" + ShownPrinterText(id.maker).toStdString() + "\".");
            return Fail(Failure::WrongAnswer, Joined(parts));
        case IdentifyResult::WrongModel:
            parts.push_back("The printer gives its model as \"" + ShownPrinterText(id.model).toStdString() + "\".");
            return Fail(Failure::WrongAnswer, Joined(parts));
        case IdentifyResult::PortError:
        // A port error or no identifier falls through to Unreachable below.
        case IdentifyResult::NoPrinterId:
            break;
        }
        return Fail(Failure::Unreachable, Joined(parts));
    }

    QString Heading() const
    {
        // The target label is escaped too, as a hosts file may hold any characters.
        return QStringLiteral("%1: %2 %3")
            .arg(EscapeControls(QString::fromStdString(m_target.label)), ShownPrinterText(m_maker),
                 ShownPrinterText(m_model));
    }

    void RunCommand()
    {
        switch (m_order.command) {
        case CliCommand::Identify:
            RunIdentify();
            return;
        case CliCommand::StatusGet:
        case CliCommand::StatusSave:
        case CliCommand::StatusSet:
            RunStatus();
            return;
        case CliCommand::Send:
            RunSend();
            return;
        }
    }

    void RunIdentify()
    {
        // The firmware version and the language, as the status window reads them.
        CollectingReport report(m_target.label, m_progress);
        PrinterTexts texts;
        StatusReading(m_port, m_clock, m_kind, report).ReadPrinterInfo(texts);
        AddTexts(texts, m_result);
        m_result.lines.append(Heading());
        m_result.lines.append(Row(QStringLiteral("firmware version"), ShownPrinterText(texts.firmwareVersion)));
        m_result.lines.append(Row(QStringLiteral("language"), ShownPrinterText(texts.language)));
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
        // A wrong answer unless any message says the printer could not be connected: {X,
        // CantConnectPrinter} gives Unreachable.
        Failure failure = Failure::WrongAnswer;
        for (StatusMessage message : report.messages) {
            parts.push_back(StatusMessageText(message));
            if (message == StatusMessage::CantConnectPrinter)
                failure = Failure::Unreachable;
        }
        return Fail(failure, Joined(parts));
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
        // Gives the power-save setting with the status, or nothing when the printer stopped
        // answering.
        std::optional<PowerSaveSetting> read = reading.ReadStatus(status);
        if (!read) {
            // The printer went during the reading: nothing is shown or saved of a status that
            // never came.
            NotReady(report);
            return;
        }
        PowerSaveSetting powerSave = *read;
        // The texts come from the readiness check, not from the status reading.
        AddTexts(texts, m_result);

        // Status set shows nothing of the status as read; SetStatus shows it after writing.
        if (m_order.command == CliCommand::StatusSet) {
            SetStatus(texts, status, powerSave);
            return;
        }
        m_result.lines.append(Heading() + QStringLiteral(", firmware ") + ShownPrinterText(texts.firmwareVersion) +
                              QStringLiteral(", language ") + ShownPrinterText(texts.language));
        AddStatus(status, powerSave, m_result);
        if (m_order.command == CliCommand::StatusSave) {
            // The status lines are already added, so a failed save keeps them beside the error.
            const statusfile::Result saved = statusfile::Save(m_order.savePath, status);
            if (!saved.ok) {
                Fail(Failure::Failed, m_order.savePath + ": " + saved.reason);
                return;
            }
            m_result.facts[QStringLiteral("file")] = QString::fromStdString(m_order.savePath);
            m_result.lines.append(Row(QStringLiteral("saved to"), QString::fromStdString(m_order.savePath)));
        }
    }

    // Set Status as the status window runs it, after the changes asked for are made to the
    // status the printer gave.
    void SetStatus(const PrinterTexts& texts, PrinterStatus& status, PowerSaveSetting& powerSave)
    {
        // The file's status is applied first and the command-line changes on top of it.
        if (m_order.fromFile) {
            const auto image = statusfile::Encode(*m_order.fromFile);
            statusfile::Apply(image.data(), image.size(), status);
        }
        // A refused change stops the job before anything is sent, so the printer keeps its status.
        if (std::string refused = settingchanges::Apply(m_order.changes, status, powerSave); !refused.empty()) {
            Fail(Failure::Failed, refused + "; nothing was written.");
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
        SetStatusChoices choices{status, powerSave.enabled, powerSave.timeSeconds,
                                 m_order.changes.doubleByteFont.value_or(0)};
        SetStatusRun run(m_port, m_clock, m_kind, report, std::move(choices), image, texts);
        // Step returns a wait for the clock between steps, and nothing once the run is over.
        for (std::optional<int> wait = run.Step(); wait; wait = run.Step())
            m_clock.Sleep(*wait);
        // Finished whatever the outcome, so a failed font image still closes its bar.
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
            // The entrance time named is the one the status held after the changes.
            Fail(Failure::Failed, text + "\nThe printer's entrance time is " + std::to_string(powerSave.timeSeconds) +
                                      " s; give --power-save-time. Nothing was written.");
            return;
        case SetStatusOutcome::FontImageMissing:
            Fail(Failure::Failed, text);
            return;
        case SetStatusOutcome::WriteFailed:
            Fail(Failure::Unreachable, text);
            return;
        case SetStatusOutcome::FontFailed:
            Fail(Failure::Unreachable,
                 Joined({report.finalChunkFailed ? messages::kFontFinalChunkError : std::string(), text}));
            return;
        // The run still running after Step gave no wait leaves the result without a failure and
        // without lines.
        case SetStatusOutcome::Running:
            return;
        }
        // The status as changed and written is shown; the heading is prepended so it still comes
        // before these rows.
        AddStatus(status, powerSave, m_result);
        if (run.Outcome() == SetStatusOutcome::FontDownloaded)
            m_result.facts[QStringLiteral("fontBytes")] = static_cast<qint64>(run.FontImageSize());
        AddTexts(run.Texts(), m_result);
        m_result.facts[QStringLiteral("message")] = QString::fromStdString(text);
        m_result.lines.prepend(Heading() + QStringLiteral(": ") + QString::fromStdString(text));
    }

    void RunSend()
    {
        const std::vector<uint8_t>& bytes = m_order.sendBytes;
        // The size is cut to 32 bits, as Write takes an int32_t count.
        const auto count = static_cast<int32_t>(bytes.size());
        // A long file goes out in paced pieces over a network link: a terminal sees it move.
        const int sent = m_port.Write(bytes.data(), count, [this](int32_t done, int32_t total) {
            if (m_progress)
                m_progress->Update(m_target.label, static_cast<size_t>(done), static_cast<size_t>(total));
            return true;
        });
        if (m_progress)
            m_progress->Finish(m_target.label);
        // A negative return from Write is reported as 0 bytes sent.
        m_result.facts[QStringLiteral("bytesSent")] = std::max(sent, 0);
        // A partial write names how far it got: 100 of 4096 bytes gives "only 100 of 4096 bytes
        // went out to it."
        if (sent != count) {
            Fail(Failure::Unreachable, std::string(m_port.LinkLost() ? "The printer is gone" : "The printer stopped taking data") +
                                           ": only " + std::to_string(std::max(sent, 0)) + " of " +
                                           std::to_string(count) + " bytes went out to it.");
            return;
        }
        m_result.lines.append(Heading() + QStringLiteral(": %1 bytes sent").arg(sent));
    }

    // Held by reference: a Job must not outlive the target and order it was given, which
    // RunPrinterJob's temporary Job keeps.
    const PrinterTarget& m_target;
    const JobOrder& m_order;
    CollectingPrompter m_prompter;
    std::unique_ptr<BackEnds> m_backEnds;
    const Platform& m_platform;
    Clock& m_clock;
    CPrinterPort m_port;
    TransferProgress* m_progress;
    InterfaceKind m_kind = Serial;
    std::string m_maker; // as the printer gave them
    std::string m_model;
    PrinterResult m_result;
};

} // namespace

const char* CommandName(CliCommand command)
{
    switch (command) {
    case CliCommand::Identify:
        return "identify";
    case CliCommand::StatusGet:
        return "status get";
    case CliCommand::StatusSave:
        return "status save";
    case CliCommand::StatusSet:
        return "status set";
    case CliCommand::Send:
        return "send";
    }
    // A value outside the enumeration gives an empty name.
    return "";
}

PrinterResult RunPrinterJob(const PrinterTarget& target, const JobOrder& order, const BackEndsFactory& makeBackEnds,
                            TransferProgress* progress)
{
    // The Job lives only for this call, so the target, order and back ends outlive it.
    return Job(target, order, makeBackEnds, progress).Run();
}
