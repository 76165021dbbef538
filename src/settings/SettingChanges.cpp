/*
 * Turns the user's words into list positions and pin settings, and applies a SettingChanges to a
 * printer's status. ParseChoice matches text against the entries from Entries, and ParsePinChange
 * matches it against the memory switch page's pin lists. Every error they write quotes the input
 * through Quoted, so a long input is cut short. Apply first derives the page's positions from the
 * status. It then writes the double-byte font, the code page, the other lists and the single pins
 * in that order, because each step depends on what the earlier ones left.
 */
#include "settings/SettingChanges.h"

#include "settings/MemorySwitchLayout.h"
#include "settings/PrinterSettings.h"

#include <QRegularExpression>

namespace settingchanges {

namespace {

using namespace printersettings;

// Copies a fixed-size table into a vector, so every list that Entries returns has the same type.
template <size_t N>
std::vector<const char*> ToVector(const std::array<const char*, N>& entries)
{
    return std::vector<const char*>(entries.begin(), entries.end());
}

// A word begins an entry when the entry goes on with a blank or a bracket after it.
bool Begins(const QString& entry, const QString& word)
{
    // Matching ignores case. The word "Font B" begins "Font B (9x17)", but "Font B (9" does not,
    // because an "x" follows it.
    if (!entry.startsWith(word, Qt::CaseInsensitive))
        return false;
    if (entry.size() == word.size())
        return true;
    const QChar next = entry.at(word.size());
    return next == u' ' || next == u'(' || next == u'[';
}

// The position a number stands for, or -1.
int32_t NumberPosition(SettingList list, const std::vector<const char*>& entries, const QString& text)
{
    bool isNumber = false;
    // Text that is not a number, and any negative number, gives -1 here, so ParseChoice goes on to
    // match it as words.
    const int number = text.toInt(&isNumber);
    if (!isNumber || number < 0)
        return -1;
    switch (list) {
    case SettingList::CodePage:
        // A code page is given by its code page number, and CodePagePosition turns that number
        // into a list position.
        return CodePagePosition(number);
    case SettingList::PrintSpeed:
    case SettingList::Emulation: {
        const QString word =
            list == SettingList::PrintSpeed ? QStringLiteral("Print speed %1") : QStringLiteral("Emulation %1");
        // Position 0 is never matched by number. For the text "2", the word "Print speed 2" finds
        // the entry it begins, and an entry "Print speed 20" would not match because "0" follows.
        for (size_t i = 1; i < entries.size(); ++i)
            if (Begins(QString::fromLatin1(entries[i]), word.arg(number)))
                return static_cast<int32_t>(i);
        return -1;
    }
    default:
        return -1;
    }
}

} // namespace

std::vector<const char*> Entries(SettingList list)
{
    switch (list) {
    case SettingList::CodePage:
        return ToVector(kCodePages);
    case SettingList::PrintSpeed:
        return ToVector(kPrintSpeeds);
    case SettingList::Emulation:
        return ToVector(kEmulations);
    case SettingList::SingleByteFont:
        return ToVector(kSingleByteFonts);
    case SettingList::DoubleByteFont:
        return ToVector(kDoubleByteFonts);
    }
    return {};
}

QString Shortened(const QString& word)
{
    if (word.size() <= kQuotedLength)
        return word;
    // Never half a character: a pair of UTF-16 units stays whole or goes whole.
    const qsizetype cut = word.at(kQuotedLength - 1).isHighSurrogate() ? kQuotedLength - 1 : kQuotedLength;
    return word.left(cut) + QChar(0x2026);
}

QString Quoted(const QString& word)
{
    return QLatin1Char('"') + Shortened(word) + QLatin1Char('"');
}

bool ParseChoice(SettingList list, const QString& text, int32_t& position, QString& error)
{
    const std::vector<const char*> entries = Entries(list);
    const QString wanted = text.trimmed();
    // A number is tried before any words, so "2" for print speed is read as a number and never as
    // a word prefix.
    if (const int32_t byNumber = NumberPosition(list, entries, wanted); byNumber >= 0) {
        position = byNumber;
        return true;
    }
    QStringList words{wanted};
    // A bare letter such as "B" is also tried as "Font B".
    if (list == SettingList::SingleByteFont)
        words.append(QStringLiteral("Font ") + wanted);
    std::vector<int32_t> found;
    for (const QString& word : words)
        for (size_t i = 0; i < entries.size(); ++i) {
            const QString entry = QString::fromLatin1(entries[i]);
            // An exact match returns at once, even if the text also begins other entries.
            // Otherwise the prefix matches of both words are gathered.
            if (entry.compare(word, Qt::CaseInsensitive) == 0) {
                position = static_cast<int32_t>(i);
                return true;
            }
            // An empty choice never counts as beginning an entry.
            if (!word.isEmpty() && Begins(entry, word))
                found.push_back(static_cast<int32_t>(i));
        }
    // Only a single prefix match is accepted. With none, or with several, the error names the
    // candidates.
    if (found.size() == 1) {
        position = found.front();
        return true;
    }
    QStringList names;
    for (int32_t i : found)
        names.append(QStringLiteral("\"%1\"").arg(QString::fromLatin1(entries[static_cast<size_t>(i)])));
    error = found.empty() ? QStringLiteral("no such choice: %1 (see --help for the list)").arg(Quoted(text))
                          : QStringLiteral("%1 could be any of %2").arg(Quoted(text), names.join(QStringLiteral(", ")));
    return false;
}

namespace {

QString Compact(const QString& text)
{
    // "3 times" becomes "3times", and "Font B(9x24)" becomes "fontb9x24".
    QString word;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            word.append(c.toLower());
    return word;
}

} // namespace

QString PinWord(const char* entry)
{
    return Compact(QString::fromLatin1(entry));
}

bool ParsePinChange(const QString& text, PinChange& change, QString& error)
{
    // The switch takes one or two digits and the pin takes one digit. The choice is captured
    // lazily, so blanks after it are dropped.
    static const QRegularExpression kPin(QStringLiteral("^\\s*([0-9]{1,2})\\s*:\\s*([0-9])\\s*=\\s*(.+?)\\s*$"));
    const QRegularExpressionMatch match = kPin.match(text);
    if (!match.hasMatch()) {
        error =
            QStringLiteral("--pin wants SWITCH:PIN=CHOICE, such as 11:6=enable or 2:3=bit1, not %1").arg(Quoted(text));
        return false;
    }
    change.switchNumber = match.captured(1).toInt();
    change.pin = match.captured(2).toInt();
    const SwitchLayout* layout = LayoutOfPosition(PositionOfSwitch(change.switchNumber));
    if (!layout) {
        error = QStringLiteral("--pin %1: switch %2 cannot be set pin by pin (switches 1 to 6 and 11 can)")
                    .arg(Quoted(text))
                    .arg(change.switchNumber);
        return false;
    }
    // This check comes after the layout lookup, and it keeps the index used below within 0 to 7.
    if (change.pin < 1 || change.pin > 8) {
        error = QStringLiteral("--pin %1: pins are numbered 1 to 8").arg(Quoted(text));
        return false;
    }
    const PinLayout& pin = layout->pins[static_cast<size_t>(change.pin - 1)];
    if (pin.fixed) {
        error = QStringLiteral("--pin %1: this pin is \"%2\"; choose it by name instead (see --help)")
                    .arg(Quoted(text), QString::fromLatin1(pin.label));
        return false;
    }

    // The words of the pin's list on the memory switch page; the list position is the setting.
    const QString word = Compact(match.captured(3));
    const std::array<const char*, 3>& entries = PinListEntries(pin.list);
    QStringList words;
    // All three entries are matched, but the error message lists only those after the first.
    for (size_t i = 0; i < entries.size(); ++i) {
        words.append(PinWord(entries[i]));
        if (word == words.back()) {
            change.setting = static_cast<int32_t>(i);
            return true;
        }
    }
    // The page's words are tried before "keep" and the raw bits.
    if (word == u"keep") {
        change.setting = NoChange;
        return true;
    }
    // The raw bit, for those who read the printer's manual rather than the page.
    if (word == u"bit1" || word == u"bit0") {
        // A raw bit is stored as On or Off and not as a list position.
        change.setting = word == u"bit1" ? On : Off;
        return true;
    }
    error = QStringLiteral("--pin %1: this pin takes %2 (as the memory switch page shows it), keep, or bit1/bit0 "
                           "for the raw bit")
                .arg(Quoted(text), words.mid(1).join(QStringLiteral(", ")));
    return false;
}

bool ParsePowerSave(const QString& text, int32_t& enabled, QString& error)
{
    // " ON " is accepted, because the text is trimmed and lowered first.
    const QString value = text.trimmed().toLower();
    if (value != u"on" && value != u"off") {
        error = QStringLiteral("--power-save must be on or off, not %1").arg(Quoted(text));
        return false;
    }
    enabled = value == u"on" ? 1 : 0;
    return true;
}

std::string Apply(const SettingChanges& changes, PrinterStatus& status, PowerSaveSetting& powerSave)
{
    // What the page holds once the status has come: the positions derived from the pins, and
    // the printer's font pins to put back when no double-byte font is chosen.
    SettingIndexes indexes;
    // DeriveSettings reports whether a code page may be chosen. The font pins are saved before any
    // change, so that SelectDoubleByteFont can put them back.
    bool codePageUsable = DeriveSettings(status, indexes);
    const FontPins savedFontPins = FontPinsOf(status);
    if (changes.doubleByteFont)
        codePageUsable = SelectDoubleByteFont(status, *changes.doubleByteFont, savedFontPins, indexes.codePage);
    if (changes.codePage) {
        // When this refusal returns, the double-byte font is already written into status, and no
        // later change has been applied.
        if (!codePageUsable)
            return changes.doubleByteFont
                       ? "a code page cannot be chosen together with a double-byte font, which brings its own "
                         "characters"
                       : "a code page cannot be chosen while the printer is set to a double-byte font";
        SelectCodePage(status, *changes.codePage);
    }
    if (changes.printSpeed)
        SelectPrintSpeed(status, *changes.printSpeed);
    if (changes.emulation)
        SelectEmulation(status, *changes.emulation);
    if (changes.singleByteFont)
        SelectSingleByteFont(status, *changes.singleByteFont);
    for (const PinChange& change : changes.pins) {
        // The row counts from 1 in PositionOfSwitch, and the pin number is used as the index as it
        // stands. Pins are written after the lists, so a single pin wins over what a named setting
        // wrote.
        const size_t row = static_cast<size_t>(PositionOfSwitch(change.switchNumber) - 1);
        status.switches[row].pin[static_cast<size_t>(change.pin)] = change.setting;
    }
    if (changes.powerSave)
        powerSave.enabled = *changes.powerSave;
    if (changes.powerSaveTime)
        powerSave.timeSeconds = *changes.powerSaveTime;
    // An empty string means every change was applied.
    return {};
}

} // namespace settingchanges
