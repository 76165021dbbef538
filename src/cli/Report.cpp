/*
 * Turns each printer's result into what talo-cli shows and keeps one progress bar beside it.
 * Render builds both forms of a result at once, a JSON object of facts and lines of text, with the
 * command's Show adding its own part between the shared facts and "ok". Print, Update and Finish
 * all run under m_mutex: the bar is cleared before a result is written and drawn again after, so
 * results and the bar never share a line. Out remembers the first failure of standard output and
 * then writes nothing more, and OutputFailure hands that cause on. The free functions format
 * switches, settings and drift, and print help, refusals, notes and stop messages.
 */
#include "cli/Report.h"

#include "fleet/ShownText.h"
#include "settings/MemorySwitchLayout.h"
#include "settings/PrinterSettings.h"
#include "settings/ProfileDrift.h"
#include "settings/SettingChanges.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace cli {

namespace {

using namespace printersettings;

// The bar's width in characters between the brackets.
constexpr int kProgressWidth = 30;

// fromLatin1 maps each byte to one character, so no byte is lost or refused.
QString Text(const std::string& bytes)
{
    // Printer texts are bytes; Latin-1 shows every one of them.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A list position as the page shows it; none for a position the list does not have.
QJsonValue Entry(SettingList list, int32_t position)
{
    // A negative or too-large position becomes JSON null, which ValueText shows as "unknown".
    const std::vector<const char*> entries = settingchanges::Entries(list);
    if (position < 0 || static_cast<size_t>(position) >= entries.size())
        return QJsonValue();
    return QString::fromLatin1(entries[static_cast<size_t>(position)]);
}

// The double-byte font the switch 12 pins name; two fonts share one code.
QJsonValue DoubleByteFontOf(const PrinterStatus& status)
{
    // If any pin holds something other than On or Off, the font cannot be known, and the result is
    // null.
    const FontPins pins = FontPinsOf(status);
    for (int32_t pin : pins)
        if (pin != On && pin != Off)
            return QJsonValue();
    // Every font that shares the code is named: two give "X or Y", and a code that matches none is
    // shown as "code N".
    const int code = DoubleByteCodeOf(status);
    QStringList names;
    for (int32_t position = 0; position < static_cast<int32_t>(kDoubleByteFonts.size()); ++position)
        if (DoubleByteFontCode(position) == code)
            names.append(QString::fromLatin1(kDoubleByteFonts[static_cast<size_t>(position)]));
    if (names.isEmpty())
        return QStringLiteral("code %1").arg(code);
    return names.join(QStringLiteral(" or "));
}

// A fact as the lines show it.
QString ValueText(const QJsonValue& value)
{
    if (value.isNull())
        return QStringLiteral("unknown");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    if (value.isDouble())
        return QString::number(value.toInt());
    return value.toString();
}

} // namespace

QString Row(const QString& caption, const QString& value)
{
    // A negative width of -17 left-aligns the caption and pads it to 17 characters, so "code page"
    // (9 characters) gets 8 spaces and each value starts in the same column. A longer caption is
    // not cut; it pushes its value right.
    return QStringLiteral("  %1 %2").arg(caption, -17).arg(value);
}

PrinterTexts TextsOf(const PrinterResult& result)
{
    // A result with no texts gives empty firmware and language, so callers need not test for them.
    return result.texts.value_or(PrinterTexts{});
}

void AddStatus(const PrinterStatus& status, const PowerSaveSetting& powerSave, Shown& result)
{
    QJsonObject switches;
    // The same pins in the words of the memory switch page, as --pin takes them: switch 11's
    // pins 6 to 8, for one, call a set bit "disable".
    QJsonObject words;
    result.lines.append(Row(QStringLiteral("memory switch"), QStringLiteral("pin 1 2 3 4 5 6 7 8")));
    // Each row's switch number comes from kSwitchNumbers at the same index. A switch with no
    // layout still gets its pins and its line, but no entry in pinWords.
    for (size_t row = 0; row < status.switches.size(); ++row) {
        const SwitchLayout* layout = LayoutOfPosition(PositionOfSwitch(kSwitchNumbers[row]));
        QJsonArray pins;
        QJsonArray pinWords;
        QString shown;
        for (int pin = 1; pin <= 8; ++pin) {
            // Pins are read here by their number, 1 to 8, while the layout's pins are read from 0,
            // hence pin - 1 below.
            const int32_t value = status.switches[row].pin[static_cast<size_t>(pin)];
            pins.append(value == On ? QJsonValue(true) : value == Off ? QJsonValue(false) : QJsonValue());
            shown += value == On ? QStringLiteral(" 1") : value == Off ? QStringLiteral(" 0") : QStringLiteral(" -");
            if (layout) {
                const auto& entries = PinListEntries(layout->pins[static_cast<size_t>(pin - 1)].list);
                // An On or Off value is itself the index into the pin's entries, so the word
                // follows the pin; any other value gives "keep".
                pinWords.append(value == On || value == Off
                                    ? QJsonValue(settingchanges::PinWord(entries[static_cast<size_t>(value)]))
                                    : QJsonValue(QStringLiteral("keep")));
            }
        }
        const QString number = QString::number(kSwitchNumbers[row]);
        switches[number] = pins;
        if (layout)
            words[number] = pinWords;
        result.lines.append(Row(QStringLiteral("MSW") + number, QStringLiteral("   ") + shown));
    }
    result.facts[QStringLiteral("switches")] = switches;
    result.facts[QStringLiteral("pinWords")] = words;

    // DeriveSettings turns the switch pins into positions in the setting page's lists, which Entry
    // then names.
    SettingIndexes indexes;
    DeriveSettings(status, indexes);
    QJsonObject settings;
    // named and captions are paired by index, so both lists must keep the same order and length.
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
        result.lines.append(Row(captions[i], ValueText(named[i].second)));
    }
    result.facts[QStringLiteral("settings")] = settings;
}

QString Heading(const PrinterResult& result)
{
    return QStringLiteral("%1: %2 %3")
        .arg(EscapeControls(QString::fromStdString(result.printer)),
             ShownPrinterText(result.maker.value_or(std::string())),
             ShownPrinterText(result.model.value_or(std::string())));
}

void AddStatusRead(const PrinterResult& result, Shown& shown)
{
    const PrinterTexts texts = TextsOf(result);
    // The heading line is always written; the switches and settings follow only when the printer
    // reported its status.
    shown.lines.append(Heading(result) + QStringLiteral(", firmware ") + ShownPrinterText(texts.firmwareVersion) +
                       QStringLiteral(", language ") + ShownPrinterText(texts.language));
    if (result.status)
        AddStatus(*result.status, result.powerSave, shown);
}

QJsonArray DriftFacts(const std::vector<profile::Difference>& differences)
{
    QJsonArray drift;
    for (const profile::Difference& d : differences) {
        QJsonObject entry;
        entry[QStringLiteral("setting")] = d.key;
        entry[QStringLiteral("name")] = d.name;
        // An empty expected or found value becomes JSON null rather than an empty string.
        entry[QStringLiteral("expected")] = d.expected.isEmpty() ? QJsonValue() : QJsonValue(d.expected);
        entry[QStringLiteral("found")] = d.found.isEmpty() ? QJsonValue() : QJsonValue(d.found);
        drift.append(entry);
    }
    return drift;
}

// The facts every result has come first; the lines only a success shows are the command's.
Shown Report::Render(const PrinterResult& result) const
{
    Shown shown;
    QJsonObject& facts = shown.facts;
    // The shared facts are set before the command's Show, and "ok" and the error after it, so
    // those keys always hold the result's own values.
    facts[QStringLiteral("printer")] = QString::fromStdString(result.printer);
    facts[QStringLiteral("command")] = QString::fromLatin1(m_command.Name());
    if (result.maker)
        facts[QStringLiteral("maker")] = Text(*result.maker);
    if (result.model)
        facts[QStringLiteral("model")] = Text(*result.model);
    if (result.texts) {
        facts[QStringLiteral("firmware")] = Text(result.texts->firmwareVersion);
        facts[QStringLiteral("language")] = Text(result.texts->language);
    }
    m_command.Show(result, shown);
    facts[QStringLiteral("ok")] = !result.Failed();
    if (result.Failed()) {
        facts[QStringLiteral("error")] = QString::fromStdString(result.error);
        facts[QStringLiteral("errorKind")] = QString::fromLatin1(ErrorKindWord(result.errorKind));
    }
    return shown;
}

Report::Report(const Streams& streams, bool json, const Command& command)
    : m_streams(streams), m_json(json), m_command(command), m_barTitle(command.TransferName())
{}

void Report::Print(const PrinterResult& result)
{
    // The bar is cleared first so a result starts at the beginning of its line, and drawn again
    // after it. In JSON a failure is also an object on standard output; in text it goes to
    // standard error, indented under the printer's name.
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearBar();
    if (m_json) {
        Out(QJsonDocument(Render(result).facts).toJson(QJsonDocument::Compact).toStdString());
    } else if (!result.Failed()) {
        Out(Render(result).lines.join(u'\n').toStdString());
    } else {
        m_streams.err << result.printer << ": " << Indented(result.error) << '\n';
        m_streams.err.flush();
    }
    DrawBar();
}

void Report::Update(const std::string& printer, size_t done, size_t total)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each call replaces that printer's (done, total) entry, so the bar always sums the latest
    // figures.
    m_transfers[printer] = {done, total};
    DrawBar();
}

void Report::Finish(const std::string& printer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clearing resets m_barShown, so DrawBar redraws even when the percentage is unchanged; once
    // no transfers remain, DrawBar draws nothing and the line stays empty.
    m_transfers.erase(printer);
    ClearBar();
    DrawBar();
}

std::string Report::OutputFailure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputFailure;
}

void Report::NoteOutputGone()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first cause is kept, here the text for a closed pipe.
    if (m_outputFailure.empty())
        m_outputFailure = std::strerror(EPIPE);
}

// Once standard output has failed, nothing more is tried there: the reader has gone or the disk
// is full, and the first cause is the one told.
void Report::Out(const std::string& text)
{
    if (!m_outputFailure.empty())
        return;
    // errno is reset so a stale value is never reported; a stream that fails without setting errno
    // gets a fixed reason instead.
    errno = 0;
    m_streams.out << text << '\n';
    m_streams.out.flush();
    if (!m_streams.out) {
        const int cause = errno;
        m_outputFailure = cause ? std::strerror(cause) : "the stream refused it";
    }
}

// A message of several lines stays under its printer's name.
std::string Report::Indented(const std::string& text)
{
    std::string out;
    // Carriage returns are dropped, and each line after a line feed is indented by two spaces:
    // "a\nb\n\nc\r\n" becomes "a\n  b\n\n  c\n".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            continue;
        out += text[i];
        // Blank lines stay blank.
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r')
            out += "  ";
    }
    return out;
}

void Report::DrawBar()
{
    // A bar is drawn only on a terminal and only while some transfer is running.
    if (!m_streams.errIsTerminal || m_transfers.empty())
        return;
    size_t done = 0;
    size_t total = 0;
    for (const auto& [printer, transfer] : m_transfers) {
        done += transfer.first;
        total += transfer.second;
    }
    // All transfers are summed into one percentage: 50 of 100 plus 0 of 300 gives 50 * 100 / 400 =
    // 12%, filling 12 * 30 / 100 = 3 characters. A total of 0 counts as 100%.
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    // The line is written again only when the whole-number percentage changes, which keeps
    // terminal writes few.
    if (m_barShown && percent == m_shownPercent)
        return;
    const int filled = percent * kProgressWidth / 100;
    // The carriage return brings the cursor back to the start of the line, so each drawing
    // overwrites the last.
    m_streams.err << "\r" << m_barTitle << " [" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(kProgressWidth - filled), '-') << "] " << percent << "%";
    if (m_transfers.size() > 1)
        m_streams.err << " (" << m_transfers.size() << " printers)";
    m_streams.err.flush();
    m_barShown = true;
    m_shownPercent = percent;
}

void Report::ClearBar()
{
    if (!m_barShown)
        return;
    // The carriage return and the ANSI erase-to-end-of-line sequence wipe the bar, leaving the
    // cursor where the next text begins.
    m_streams.err << "\r\033[K";
    m_streams.err.flush();
    m_barShown = false;
}

int PrintHelp(const QString& help, const Streams& streams)
{
    // errno is reset so that only a cause from this write is reported.
    errno = 0;
    streams.out << help.toStdString();
    streams.out.flush();
    if (!streams.out) {
        const int cause = errno;
        streams.err << "talo-cli: the help could not be written to standard output: "
                    << (cause ? std::strerror(cause) : "the stream refused it") << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int PrintRefusal(const Refusal& refusal, const Streams& streams)
{
    streams.err << "talo-cli: " << EscapeControls(refusal.text, true).toStdString() << '\n';
    // Only a wrong command line adds the pointer to the general help.
    if (refusal.status == kExitUsage)
        streams.err << "Try \"talo-cli --help\".\n";
    streams.err.flush();
    return refusal.status;
}

void PrintNotes(const QStringList& notes, const Streams& streams)
{
    for (const QString& note : notes)
        streams.err << "talo-cli: " << note.toStdString() << '\n';
    streams.err.flush();
}

void PrintOutputFailure(const std::string& failure, size_t notStarted, size_t printers, const Streams& streams)
{
    streams.err << "talo-cli: the results could not be written to standard output: " << failure;
    if (notStarted > 0)
        streams.err << "; " << notStarted << " of " << printers << " printers were not started";
    streams.err << '\n';
    streams.err.flush();
}

void PrintStopped(int signal, size_t notStarted, size_t printers, const Streams& streams)
{
    // Only SIGINT and SIGTERM are named; any other signal is shown by its number, as "signal N".
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : nullptr;
    streams.err << "talo-cli: stopped by " << (name ? name : "signal " + std::to_string(signal));
    if (notStarted > 0)
        streams.err << "; " << notStarted << " of " << printers << " printers were not started";
    streams.err << '\n';
    streams.err.flush();
}

} // namespace cli
