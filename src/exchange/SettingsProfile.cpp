/*
 * Turns a printer's switch record into a JSON profile and back, and compares profiles. A profile
 * holds named list settings (code page, print speed, emulation, single-byte font, double-byte
 * font, power save and its entrance time), single memory-switch pins, the record's own double-byte
 * choice, and the pins of the record it was taken from (source). Parse checks the text for
 * repeated keys, reads each entry and refuses profiles whose settings and pins clash or contradict
 * each other; ToJson writes the same shape back. FromPrinter, FromChoices and FromStatusRecord
 * build a profile from a record, ApplyToPrinter writes one over a record once every named setting
 * reads back as written, and Drift and Diff list entries that differ.
 */
#include "exchange/SettingsProfile.h"

#include "exchange/MemorySwitchLayout.h"
#include "exchange/Messages.h"
#include "exchange/PrinterSettings.h"
#include "exchange/StatusWriting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <functional>
#include <set>

namespace profile {

namespace {

using namespace printersettings;

using PinKey = std::pair<int, int>;

// A named setting of the printer setting page: its JSON name, its list, the pins it writes and
// how it reads and writes them.
struct NamedSetting {
    // The name under "settings" in the JSON, and the key of the setting's entry; name is the
    // wording used in messages.
    const char* key;
    const char* name;
    SettingList list;
    // The member of SettingChanges that holds the chosen list position; an empty optional means
    // the profile leaves the setting alone.
    std::optional<int32_t> SettingChanges::*field;
    // The pins select writes. A profile may not also name them as single pins (CheckConsistent),
    // and FromPins leaves them out of its single pins once the setting is taken.
    std::vector<PinKey> pins;
    std::function<int32_t(const PrinterStatus&)> derive; // 0: the pins say nothing the list has
    // Writes a list position into a record's pins: on a blank record to test reproduction, on a
    // copy to test reading back, and over the record in ToStatusRecord.
    std::function<void(PrinterStatus&, int32_t)> select;
    // Pins the reading depends on besides those the setting writes, and what they can say that
    // leaves no entry of the list.
    std::vector<PinKey> alsoRead;
    // Tail of the message Contradiction gives when the alsoRead pins keep the setting from reading
    // back; the two settings without alsoRead pins have it empty.
    const char* otherwise;
};

// Keys for the listed pins of one switch, in the order given: PinsOf(1, {1, 2}) gives (1,1) and
// (1,2).
std::vector<PinKey> PinsOf(int switchNumber, std::initializer_list<int> pins)
{
    std::vector<PinKey> keys;
    for (int pin : pins)
        keys.emplace_back(switchNumber, pin);
    return keys;
}

// Built once on first use and shared by parsing, writing, applying and comparing; Entries lists
// the named settings in this order.
const std::vector<NamedSetting>& NamedSettings()
{
    static const std::vector<NamedSetting> kSettings{
        {"codePage", "code page", SettingList::CodePage, &SettingChanges::codePage, PinsOf(2, {3, 4, 5, 6, 7, 8}),
         // The number the pins carry, unless a double-byte font makes it mean nothing; whether
         // they carry it exactly is checked by writing it again.
         [](const PrinterStatus& s) { return IsDoubleByteCode(DoubleByteCodeOf(s)) ? 0 : CodePageNumberOf(s) + 1; },
         SelectCodePage, PinsOf(12, {1, 2, 3, 4, 5, 6, 7, 8}),
         "switch 12 names a double-byte font, which brings its own characters"},
        {"printSpeed", "print speed", SettingList::PrintSpeed, &SettingChanges::printSpeed, PinsOf(1, {1, 2}),
         [](const PrinterStatus& s) { return DerivePrintSpeed(s, 0); }, SelectPrintSpeed, PinsOf(1, {3}),
         "switch 1 pin 3 is on, which no print speed of the list has"},
        {"emulation", "emulation", SettingList::Emulation, &SettingChanges::emulation, PinsOf(3, {1, 2, 3}),
         DeriveEmulation, SelectEmulation, {}, ""},
        {"singleByteFont", "single-byte font", SettingList::SingleByteFont, &SettingChanges::singleByteFont,
         PinsOf(4, {3, 4}), DeriveSingleByteFont, SelectSingleByteFont, {}, ""},
    };
    return kSettings;
}

// The pins the double-byte font writes: all of switch 12 and the destination, switch 2 pin 1.
std::vector<PinKey> DoubleBytePins()
{
    std::vector<PinKey> pins = PinsOf(12, {1, 2, 3, 4, 5, 6, 7, 8});
    pins.emplace_back(2, 1);
    return pins;
}

// Keys of the settings outside the named table, and the top-level key for a status file's own
// double-byte choice.
constexpr char kDoubleByteKey[] = "doubleByteFont";
constexpr char kPowerSaveKey[] = "powerSave";
constexpr char kPowerSaveTimeKey[] = "powerSaveTime";
constexpr char kStatusFileFontKey[] = "statusFileDoubleByteFont";

// The switch's place in kSwitchNumbers is its row in the record's switches.
size_t RowOf(int switchNumber)
{
    return static_cast<size_t>(std::find(kSwitchNumbers.begin(), kSwitchNumbers.end(), switchNumber) -
                               kSwitchNumbers.begin());
}

// The pin number indexes the row's pin array as it is, 1 to 8, unlike the layout pins in
// EditablePin, which start at 0.
int32_t& PinOf(PrinterStatus& status, const PinKey& key)
{
    return status.switches[RowOf(key.first)].pin[static_cast<size_t>(key.second)];
}

// The read-only twin of the overload above, for records that are only compared.
int32_t PinOf(const PrinterStatus& status, const PinKey& key)
{
    return status.switches[RowOf(key.first)].pin[static_cast<size_t>(key.second)];
}

// The layout of a pin the memory switch page lets the user edit, or null for a pin that carries
// a named setting and for switch 12.
const PinLayout* EditablePin(const PinKey& key)
{
    // A switch whose position has no layout yields null, so its pins count as not editable and
    // take only bit1, bit0 or keep.
    const SwitchLayout* layout = LayoutOfPosition(PositionOfSwitch(key.first));
    if (!layout)
        return nullptr;
    // Layout pins are counted from 0, so pin 1 is pins[0].
    const PinLayout& pin = layout->pins[static_cast<size_t>(key.second - 1)];
    return pin.fixed ? nullptr : &pin;
}

// How a pin's value is written in a profile and its entries: -1 (a list with no selection) as
// "null", NoChange as "keep", an editable pin as the word of its list entry, any other pin as bit1
// or bit0.
QString PinValueWord(const PinKey& key, int32_t setting)
{
    if (setting == -1)
        return QStringLiteral("null");
    if (setting == NoChange)
        return QStringLiteral("keep");
    if (const PinLayout* pin = EditablePin(key))
        return settingchanges::PinWord(PinListEntries(pin->list)[static_cast<size_t>(setting)]);
    // Every value other than On reads as bit0 here.
    return setting == On ? QStringLiteral("bit1") : QStringLiteral("bit0");
}

// The words for a list position; empty when the position lies outside the list. The merged Chinese
// position has no entry of its own and is named after the double-byte list's entries 3 and 4,
// joined by "or".
QString EntryText(SettingList list, int32_t position)
{
    if (list == SettingList::DoubleByteFont && position == kEitherChineseFont)
        return QStringLiteral("%1 or %2").arg(QString::fromLatin1(kDoubleByteFonts[3]),
                                              QString::fromLatin1(kDoubleByteFonts[4]));
    const std::vector<const char*> entries = settingchanges::Entries(list);
    if (position < 0 || static_cast<size_t>(position) >= entries.size())
        return {};
    return QString::fromLatin1(entries[static_cast<size_t>(position)]);
}

QString PowerSaveText(int32_t enabled) { return enabled ? QStringLiteral("on") : QStringLiteral("off"); }

// The setting the pins of a named setting carry, when writing that setting on a blank record
// gives exactly those pins back; 0 otherwise.
int32_t ReproducedPosition(const NamedSetting& setting, const PrinterStatus& status)
{
    // derive gives 0 when the pins name nothing the list has; position 0 counts as nothing chosen
    // here, and a position past the list's end is refused too.
    const int32_t position = setting.derive(status);
    if (position <= 0 || static_cast<size_t>(position) >= settingchanges::Entries(setting.list).size())
        return 0;
    // A blank record holds only what select writes, so any own pin that differs from the record
    // means the pins carry more than the setting and it is not taken as a named setting.
    PrinterStatus blank;
    setting.select(blank, position);
    for (const PinKey& key : setting.pins)
        if (PinOf(blank, key) != PinOf(status, key))
            return 0;
    return position;
}

// Whether the setting at this position, written over the record, can read back as itself: the
// pins it reads besides its own may say otherwise. A pin the record leaves to the printer (not
// on or off) may be either, so only pins that are set can contradict.
bool CanReadBack(const NamedSetting& setting, PrinterStatus record, int32_t position)
{
    // The copy takes the setting first, so its own pins are as a write would leave them before the
    // other pins are tried.
    setting.select(record, position);
    std::vector<PinKey> open;
    // Only alsoRead pins are tried; for the code page these are the eight of switch 12, so at most
    // 2^8 = 256 records are derived.
    for (const PinKey& key : setting.alsoRead)
        if (PinOf(record, key) != On && PinOf(record, key) != Off)
            open.push_back(key);
    // Each bit of bits sets one open pin: with two open pins, bits 0 to 3 give Off/Off, On/Off,
    // Off/On, On/On for open[0] and open[1]. One combination that derives the position is enough;
    // with no open pins the loop runs once on the record as it is.
    for (uint32_t bits = 0; bits < (1u << open.size()); ++bits) {
        for (size_t i = 0; i < open.size(); ++i)
            PinOf(record, open[i]) = (bits >> i) & 1 ? On : Off;
        if (setting.derive(record) == position)
            return true;
    }
    return false;
}

// The double-byte list position of a switch-12 code, where one position has it.
std::optional<int32_t> DoubleBytePositionOfCode(int code)
{
    // Positions are tried from 1 up and the first with the code wins. The code of position 3 gives
    // kEitherChineseFont, because the switch alone cannot tell the two Chinese fonts apart.
    for (int32_t position = 1; position < static_cast<int32_t>(kDoubleByteFonts.size()); ++position)
        if (DoubleByteFontCode(position) == code)
            return code == DoubleByteFontCode(3) ? kEitherChineseFont : position;
    return std::nullopt;
}

// Equal positions match; kEitherChineseFont matches 3, 4 or itself and nothing else.
bool SameDoubleByteFont(int32_t a, int32_t b)
{
    auto chinese = [](int32_t p) { return p == 3 || p == 4 || p == kEitherChineseFont; };
    if (a == kEitherChineseFont || b == kEitherChineseFont)
        return chinese(a) && chinese(b);
    return a == b;
}

// Stops at the first key that is unknown or has a value of the wrong kind, with error naming
// settings.<key>. Entries read before it stay in profile, which Parse then discards.
bool ParseSettings(const QJsonObject& object, Profile& profile, QString& error)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const auto named = std::find_if(NamedSettings().begin(), NamedSettings().end(),
                                        [&](const NamedSetting& s) { return key == QLatin1String(s.key); });
        if (named != NamedSettings().end() || key == QLatin1String(kDoubleByteKey)) {
            // The named table and the double-byte font share one path: a list entry given as text,
            // turned into a position by ParseChoice.
            const SettingList list = named != NamedSettings().end() ? named->list : SettingList::DoubleByteFont;
            int32_t position = 0;
            QString why;
            if (!value.isString() || !settingchanges::ParseChoice(list, value.toString(), position, why)) {
                error = QStringLiteral("settings.%1: %2").arg(key, value.isString() ? why : QStringLiteral("wants a list entry as text"));
                return false;
            }
            if (named != NamedSettings().end())
                profile.settings.*(named->field) = position;
            else
                profile.settings.doubleByteFont = position;
        } else if (key == QLatin1String(kPowerSaveKey)) {
            int32_t enabled = 0;
            QString why;
            if (!value.isString() || !settingchanges::ParsePowerSave(value.toString(), enabled, why)) {
                error = QStringLiteral("settings.powerSave: wants \"on\" or \"off\"");
                return false;
            }
            profile.settings.powerSave = enabled;
        } else if (key == QLatin1String(kPowerSaveTimeKey)) {
            // The -1 default does not matter, since isDouble is checked first; 30.5 fails the
            // whole-number test, and a whole number must still pass IsEntranceTime.
            const double seconds = value.toDouble(-1);
            if (!value.isDouble() || seconds != static_cast<int32_t>(seconds) || !IsEntranceTime(static_cast<int32_t>(seconds))) {
                error = QStringLiteral("settings.powerSaveTime: wants a whole number of seconds: ") +
                        QString::fromLatin1(messages::kEntranceTimeRange);
                return false;
            }
            profile.settings.powerSaveTime = static_cast<int32_t>(seconds);
        } else {
            error = QStringLiteral("settings: no such setting: %1").arg(settingchanges::Quoted(key));
            return false;
        }
    }
    return true;
}

// JSON null gives -1 (no selection); an editable pin takes the words of its list through
// ParsePinChange; any other pin takes bit1, bit0 or keep, with case and surrounding spaces
// ignored.
bool ParsePin(const PinKey& key, const QJsonValue& value, int32_t& setting, QString& error)
{
    const QString where = QStringLiteral("switches.%1.%2").arg(key.first).arg(key.second);
    if (value.isNull()) {
        setting = -1;
        return true;
    }
    if (!value.isString()) {
        error = where + QStringLiteral(": wants a word as text");
        return false;
    }
    if (EditablePin(key)) {
        PinChange change;
        QString why;
        // The pin is rebuilt as the switch:pin=word text ParsePinChange reads, so the words
        // checked are those it accepts for this pin.
        if (!settingchanges::ParsePinChange(QStringLiteral("%1:%2=%3").arg(key.first).arg(key.second).arg(value.toString()),
                                            change, why)) {
            error = where + QStringLiteral(": ") + why;
            return false;
        }
        setting = change.setting;
        return true;
    }
    const QString word = value.toString().trimmed().toLower();
    if (word == u"bit1" || word == u"bit0" || word == u"keep") {
        setting = word == u"keep" ? NoChange : word == u"bit1" ? On : Off;
        return true;
    }
    error = where + QStringLiteral(": this pin carries a named setting (or is switch 12): it takes bit1, bit0 or keep, "
                                   "not %1")
                        .arg(settingchanges::Quoted(value.toString()));
    return false;
}

// Each key under "switches" is a switch number and each value an object of pin numbers to values;
// the first bad key or value ends the read with an error that names it.
bool ParseSwitches(const QJsonObject& object, Profile& profile, QString& error)
{
    for (auto sw = object.begin(); sw != object.end(); ++sw) {
        bool isNumber = false;
        const int number = sw.key().toInt(&isNumber);
        // One spelling for each key, the one a saved profile has: "06" beside "6" would be one
        // switch given twice.
        isNumber = isNumber && sw.key() == QString::number(number);
        // Besides its plain spelling, the number must be one of kSwitchNumbers.
        if (!isNumber || std::find(kSwitchNumbers.begin(), kSwitchNumbers.end(), number) == kSwitchNumbers.end()) {
            error = QStringLiteral("switches: no such memory switch: %1 (1 to 6, 11 and 12, as plain numbers)")
                        .arg(settingchanges::Quoted(sw.key()));
            return false;
        }
        if (!sw.value().isObject()) {
            error = QStringLiteral("switches.%1: wants an object of pins").arg(sw.key());
            return false;
        }
        const QJsonObject pins = sw.value().toObject();
        for (auto p = pins.begin(); p != pins.end(); ++p) {
            const int pin = p.key().toInt(&isNumber);
            // Pins likewise need their exact decimal spelling: "01" is refused, and so is 9.
            if (!isNumber || p.key() != QString::number(pin) || pin < 1 || pin > 8) {
                error = QStringLiteral("switches.%1: no such pin: %2 (1 to 8, as plain numbers)")
                            .arg(sw.key(), settingchanges::Quoted(p.key()));
                return false;
            }
            int32_t setting = NoChange;
            if (!ParsePin({number, pin}, p.value(), setting, error))
                return false;
            // A pin given twice under one switch would replace its earlier value here, but
            // RepeatedKey has already refused such text in Parse.
            profile.pins[{number, pin}] = setting;
        }
    }
    return true;
}

// The first named setting of the profile that cannot read back as set on this record.
std::optional<QString> Contradiction(const Profile& profile, const PrinterStatus& record, const QString& who)
{
    // Settings are checked in table order and only the first that fails is reported; unset ones
    // and positions below 1 are skipped.
    for (const NamedSetting& setting : NamedSettings()) {
        const std::optional<int32_t>& position = profile.settings.*(setting.field);
        if (!position || *position < 1 || CanReadBack(setting, record, *position))
            continue;
        return QStringLiteral("the profile sets the %1 to \"%2\", but %3 %4")
            .arg(QLatin1String(setting.name), EntryText(setting.list, *position), who, QLatin1String(setting.otherwise));
    }
    return std::nullopt;
}

// A profile that asks for two things at once is refused before anything is written.
bool CheckConsistent(const Profile& profile, QString& error)
{
    error.clear();
    // Reports the first owned pin the profile also names singly, filling error, and returns true.
    auto clash = [&](const char* name, const std::vector<PinKey>& owned) {
        for (const PinKey& key : owned)
            if (profile.pins.count(key)) {
                error = QStringLiteral("the profile sets the %1 and also switch %2 pin %3, which carries it")
                            .arg(QString::fromLatin1(name))
                            .arg(key.first)
                            .arg(key.second);
                return true;
            }
        return false;
    };
    for (const NamedSetting& setting : NamedSettings())
        if ((profile.settings.*(setting.field)).has_value() && clash(setting.name, setting.pins))
            return false;
    if (profile.settings.doubleByteFont) {
        if (clash("double-byte font", DoubleBytePins()))
            return false;
        // Only a font whose switch code IsDoubleByteCode accepts rules out a code page; a font
        // with no code, or with another code, may stand beside one.
        const std::optional<int> code = DoubleByteFontCode(*profile.settings.doubleByteFont);
        if (profile.settings.codePage && code && IsDoubleByteCode(*code)) {
            error = QStringLiteral("the profile sets a code page and a double-byte font, which brings its own "
                                   "characters");
            return false;
        }
    }
    // A setting its own pins elsewhere would make the printer read otherwise: the profile would
    // be written and then fail its own check.
    PrinterStatus pins;
    // A record holding only the profile's pins; the pins it does not name keep the default
    // record's values, and CanReadBack tries both values of those that are neither On nor Off.
    for (const auto& [key, setting] : profile.pins)
        PinOf(pins, key) = setting;
    if (const std::optional<QString> refused = Contradiction(profile, pins, QStringLiteral("its own pins say")))
        error = *refused;
    // error is still empty only when no check above filled it.
    return error.isEmpty();
}

// Reads a JSON string from just after its opening quote to just after its closing one, with
// its escapes, so that "a\u0062" and "ab" compare equal as the document has them.
QString ReadString(const char*& p, const char* end)
{
    // run marks the start of plain bytes not yet copied; they are decoded as UTF-8 in one piece
    // when an escape or the end of the string is reached.
    QString text;
    const char* run = p;
    auto flush = [&] { text += QString::fromUtf8(run, p - run); };
    while (p < end && *p != '"') {
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush();
        // A backslash as the last byte is read as an escaped backslash, and p moves by at most the
        // bytes left, so it never passes end.
        const char escape = p + 1 < end ? p[1] : '\\';
        p += std::min<std::ptrdiff_t>(2, end - p);
        switch (escape) {
        case 'b': text += QChar(u'\b'); break;
        case 'f': text += QChar(u'\f'); break;
        case 'n': text += QChar(u'\n'); break;
        case 'r': text += QChar(u'\r'); break;
        case 't': text += QChar(u'\t'); break;
        case 'u':
            // Four hex digits make one UTF-16 unit, and a surrogate pair arrives as two escapes
            // whose units end up side by side. With fewer than four bytes left the escape adds
            // nothing.
            if (end - p >= 4) {
                text += QChar(static_cast<char16_t>(QByteArray(p, 4).toUShort(nullptr, 16)));
                p += 4;
            }
            break;
        default: text += QLatin1Char(escape); break; // '"', '\\' and '/'
        }
        run = p;
    }
    flush();
    // Steps over the closing quote, so the caller's scan resumes just after the string.
    if (p < end)
        ++p;
    return text;
}

// The first key that an object of the document gives twice, with the keys above it
// ("settings.printSpeed"), or none. Only called on text the JSON reader took, so a plain scan of
// its structure suffices; each object's keys are kept until it closes.
std::optional<QString> RepeatedKey(const QByteArray& json)
{
    // One open object or array: path is where it sits, such as "settings" or "switches.2", and
    // lastKey is its most recent key, which names any object or array nested under it.
    struct Level {
        bool object = false;
        bool keyNext = false; // in an object, the next string is a key
        QString path;
        QString lastKey;
        std::set<QString> keys;
    };
    std::vector<Level> levels;
    const char* p = json.constData();
    const char* const end = p + json.size();
    // A string is read whole as soon as its quote is met, so braces, brackets and commas inside it
    // never move the levels.
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            QString text = ReadString(p, end);
            // A string out of key place (a value, or an item of an array) counts for nothing.
            if (levels.empty() || !levels.back().object || !levels.back().keyNext)
                continue;
            Level& level = levels.back();
            level.keyNext = false;
            // In {"settings":{"printSpeed":"a","printSpeed":"b"}} the second key fails to insert
            // in the inner level, whose path is "settings", giving "settings.printSpeed".
            if (!level.keys.insert(text).second)
                return level.path.isEmpty() ? text : level.path + u'.' + text;
            level.lastKey = std::move(text);
        } else if (c == '{' || c == '[') {
            Level inner;
            inner.object = c == '{';
            inner.keyNext = inner.object;
            if (!levels.empty()) {
                const Level& outer = levels.back();
                // The children of an array take its path plus "[]"; a child of an object takes the
                // key just read, so {"a":{"b":{}}} puts the innermost level at "a.b".
                inner.path = !outer.object          ? outer.path + QStringLiteral("[]")
                             : outer.path.isEmpty() ? outer.lastKey
                                                    : outer.path + u'.' + outer.lastKey;
            }
            levels.push_back(std::move(inner));
        } else if (c == '}' || c == ']') {
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            levels.back().keyNext = true;
        }
    }
    return std::nullopt;
}

} // namespace

// Compares every named setting, the power save, the pins and the status file's choice; source and
// settings.pins play no part.
bool Profile::operator==(const Profile& other) const
{
    const SettingChanges& a = settings;
    const SettingChanges& b = other.settings;
    return a.codePage == b.codePage && a.printSpeed == b.printSpeed && a.emulation == b.emulation &&
           a.singleByteFont == b.singleByteFont && a.doubleByteFont == b.doubleByteFont &&
           a.powerSave == b.powerSave && a.powerSaveTime == b.powerSaveTime && pins == other.pins &&
           statusFileDoubleByteFont == other.statusFileDoubleByteFont;
}

bool HasProfileExtension(const std::string& path)
{
    // The path's characters are lowered before they are matched against kExtension from the end,
    // and a path no longer than the extension is refused.
    const std::string extension = kExtension;
    return path.size() > extension.size() &&
           std::equal(extension.rbegin(), extension.rend(), path.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Checks in stages: JSON syntax and an object at the top, then repeated keys, then the version,
// then each entry, then consistency. profile is replaced only once all pass; on failure it is left
// as it was and error says why.
bool Parse(const QByteArray& json, Profile& profile, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = parseError.error != QJsonParseError::NoError
                    ? QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset)
                    : QStringLiteral("not a profile: the file holds no JSON object");
        return false;
    }
    // The document keeps the last of two equal keys without a word; which of two values the
    // writer meant cannot be known.
    if (const std::optional<QString> twice = RepeatedKey(json)) {
        error = QStringLiteral("%1 is given twice; a profile gives each entry once").arg(settingchanges::Quoted(*twice));
        return false;
    }
    const QJsonObject root = document.object();
    // version must be a JSON number equal to kVersion; a version given as text is refused even
    // when it reads as the right number.
    if (!root.value(QStringLiteral("version")).isDouble() || root.value(QStringLiteral("version")).toDouble() != kVersion) {
        error = root.contains(QStringLiteral("version"))
                    ? QStringLiteral("profile version %1 is not one this program reads (it reads version %2)")
                          .arg(settingchanges::Shortened(root.value(QStringLiteral("version")).toVariant().toString()))
                          .arg(kVersion)
                    : QStringLiteral("not a profile: no \"version\"");
        return false;
    }
    Profile read;
    // version, settings, switches and the status file's font are the only keys taken; any other
    // top-level key ends the read.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString key = it.key();
        if (key == u"version")
            continue;
        if (key == u"settings" || key == u"switches") {
            if (!it.value().isObject()) {
                error = key + QStringLiteral(": wants an object");
                return false;
            }
            if (!(key == u"settings" ? ParseSettings(it.value().toObject(), read, error)
                                     : ParseSwitches(it.value().toObject(), read, error)))
                return false;
        } else if (key == QLatin1String(kStatusFileFontKey)) {
            int32_t position = 0;
            QString why;
            if (!it.value().isString() ||
                !settingchanges::ParseChoice(SettingList::DoubleByteFont, it.value().toString(), position, why)) {
                // why is empty when the value was not text at all, so the general wording is used.
                error = QStringLiteral("%1: %2").arg(key, why.isEmpty() ? QStringLiteral("wants a list entry as text") : why);
                return false;
            }
            read.statusFileDoubleByteFont = position;
        } else {
            error = QStringLiteral("not a profile entry: %1 (version, settings, switches, %2)")
                        .arg(settingchanges::Quoted(key), QLatin1String(kStatusFileFontKey));
            return false;
        }
    }
    if (!CheckConsistent(read, error))
        return false;
    profile = std::move(read);
    return true;
}

QByteArray ToJson(const Profile& profile)
{
    // QJsonObject keeps its keys sorted, so the file's order does not follow the named table.
    QJsonObject settings;
    for (const NamedSetting& setting : NamedSettings())
        if (const std::optional<int32_t>& position = profile.settings.*(setting.field))
            settings[QLatin1String(setting.key)] = EntryText(setting.list, *position);
    // kEitherChineseFont is not written: its text is the joined form EntryText makes rather than
    // one entry of the list.
    if (profile.settings.doubleByteFont && *profile.settings.doubleByteFont != kEitherChineseFont)
        settings[QLatin1String(kDoubleByteKey)] = EntryText(SettingList::DoubleByteFont, *profile.settings.doubleByteFont);
    if (profile.settings.powerSave)
        settings[QLatin1String(kPowerSaveKey)] = PowerSaveText(*profile.settings.powerSave);
    if (profile.settings.powerSaveTime)
        settings[QLatin1String(kPowerSaveTimeKey)] = *profile.settings.powerSaveTime;

    QJsonObject switches;
    // Switches go out in kSwitchNumbers order, pins 1 to 8, only those the profile names; a switch
    // with none is left out.
    for (int number : kSwitchNumbers) {
        QJsonObject pins;
        for (int pin = 1; pin <= 8; ++pin) {
            const auto found = profile.pins.find({number, pin});
            if (found == profile.pins.end())
                continue;
            // -1 is written as JSON null, the value ParsePin turns back into -1; other values are
            // written as their words.
            pins[QString::number(pin)] =
                found->second == -1 ? QJsonValue(QJsonValue::Null) : QJsonValue(PinValueWord(found->first, found->second));
        }
        if (!pins.isEmpty())
            switches[QString::number(number)] = pins;
    }

    QJsonObject root;
    // The root always holds version, settings and switches, even when the last two are empty.
    root[QStringLiteral("version")] = kVersion;
    root[QStringLiteral("settings")] = settings;
    root[QStringLiteral("switches")] = switches;
    if (profile.statusFileDoubleByteFont)
        root[QLatin1String(kStatusFileFontKey)] = EntryText(SettingList::DoubleByteFont, *profile.statusFileDoubleByteFont);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

// The named settings the pins reproduce, and every other pin that says something.
Profile FromPins(const PrinterStatus& status, bool doubleByteFromSwitches)
{
    Profile profile;
    std::vector<PinKey> covered;
    // A named setting is taken only when ReproducedPosition finds its pins exactly; its pins are
    // then covered and not kept as single pins.
    for (const NamedSetting& setting : NamedSettings())
        if (const int32_t position = ReproducedPosition(setting, status)) {
            profile.settings.*(setting.field) = position;
            covered.insert(covered.end(), setting.pins.begin(), setting.pins.end());
        }
    // Switch 12's code becomes a double-byte font only when asked for and when some position has
    // that code; then switch 12 and switch 2 pin 1 are covered too.
    if (doubleByteFromSwitches)
        if (const std::optional<int32_t> position = DoubleBytePositionOfCode(DoubleByteCodeOf(status))) {
            profile.settings.doubleByteFont = *position;
            const std::vector<PinKey> owned = DoubleBytePins();
            covered.insert(covered.end(), owned.begin(), owned.end());
        }
    for (int number : kSwitchNumbers)
        for (int pin = 1; pin <= 8; ++pin) {
            const PinKey key{number, pin};
            const int32_t setting = PinOf(status, key);
            // source keeps every pin, covered or not, so Drift and Diff can compare a pin one
            // profile names with what the other's record had there.
            profile.source[key] = setting;
            // NoChange pins say nothing and are left out of the single pins.
            if (setting != NoChange && std::find(covered.begin(), covered.end(), key) == covered.end())
                profile.pins[key] = setting;
        }
    return profile;
}

} // namespace

Profile FromPrinter(const PrinterStatus& status, const PowerSaveSetting& powerSave)
{
    // A code page says nothing while a double-byte font brings its own characters: its pins
    // are kept as pins then.
    Profile profile = FromPins(status, true);
    // Any nonzero enabled value becomes 1; the time is kept only when it is a valid entrance time.
    profile.settings.powerSave = powerSave.enabled ? 1 : 0;
    if (IsEntranceTime(powerSave.timeSeconds))
        profile.settings.powerSaveTime = powerSave.timeSeconds;
    return profile;
}

Profile FromChoices(const PrinterStatus& record, const PowerSaveSetting& powerSave, int32_t doubleByteChoice)
{
    Profile profile = FromPrinter(record, powerSave);
    // Unlike FromPrinter, a power-save value other than 0 or 1 leaves the setting out.
    if (powerSave.enabled != 0 && powerSave.enabled != 1)
        profile.settings.powerSave.reset();
    // Position 0 and positions outside the list add nothing about the font.
    if (doubleByteChoice < 1 || static_cast<size_t>(doubleByteChoice) >= kDoubleByteFonts.size())
        return profile;
    const std::vector<PinKey> owned = DoubleBytePins();
    const std::optional<int> code = DoubleByteFontCode(doubleByteChoice);
    // For a font with a code, the choice is kept only while switch 12 still carries that code in
    // On or Off pins; it then replaces what FromPins took from the switch, so a choice of 4 stands
    // in place of kEitherChineseFont for the shared Chinese code.
    if (code) {
        // The choice wrote switch 12; pins changed since then say otherwise, and are kept as pins.
        bool carried = DoubleByteCodeOf(record) == *code;
        for (int pin = 1; pin <= 8; ++pin)
            carried = carried && (PinOf(record, {12, pin}) == On || PinOf(record, {12, pin}) == Off);
        if (carried)
            profile.settings.doubleByteFont = doubleByteChoice;
        return profile;
    }
    // A font without a switch code (it comes as an image only): the choice alone says it.
    if (kDoubleByteFontTable[static_cast<size_t>(doubleByteChoice)].imageId == 0)
        return profile;
    // Reached only for an image-only font with an image id; the choice becomes the setting without
    // any switch code behind it.
    profile.settings.doubleByteFont = doubleByteChoice;
    // The choice owns switch 12 and switch 2 pin 1, so any of them FromPins kept as single pins
    // are dropped.
    for (const PinKey& key : owned)
        profile.pins.erase(key);
    return profile;
}

Profile FromStatusRecord(const PrinterStatus& record)
{
    // Switch 12 is not read as a double-byte font here; its pins stay as single pins, and the
    // file's own choice is kept apart when it is 0 or more.
    Profile profile = FromPins(record, false);
    if (record.doubleByteFont >= 0)
        profile.statusFileDoubleByteFont = record.doubleByteFont;
    return profile;
}

PrinterStatus ToStatusRecord(const Profile& profile, QStringList& notes)
{
    PrinterStatus record;
    // -1 marks no double-byte choice in the record unless the profile supplies one below.
    record.doubleByteFont = -1;
    int32_t codePageIndex = 0;
    // The font goes first with no earlier font pins, then the named settings, then the single
    // pins, so a pin the profile names overrides what a setting wrote.
    if (profile.settings.doubleByteFont && *profile.settings.doubleByteFont >= 0)
        SelectDoubleByteFont(record, *profile.settings.doubleByteFont, FontPins{}, codePageIndex);
    for (const NamedSetting& setting : NamedSettings())
        if (const std::optional<int32_t>& position = profile.settings.*(setting.field))
            setting.select(record, *position);
    for (const auto& [key, setting] : profile.pins)
        PinOf(record, key) = setting;
    if (profile.statusFileDoubleByteFont)
        record.doubleByteFont = *profile.statusFileDoubleByteFont;
    if (profile.settings.powerSave || profile.settings.powerSaveTime)
        notes.append(QStringLiteral("a status file does not keep the power save; it is left out"));
    return record;
}

std::string ApplyToPrinter(const Profile& profile, PrinterStatus& status, PowerSaveSetting& powerSave,
                           std::optional<int32_t>& fontChoice)
{
    // Works on copies: status, powerSave and fontChoice change only at the end, once every check
    // has passed; a refusal leaves them as they were and returns its text.
    SettingChanges changes = profile.settings;
    // Single pins are laid over the result after Apply rather than passed through it.
    changes.pins.clear();
    // A printer that already has the font needs no download; but the two Chinese fonts share
    // their pins, so which of them it has cannot be known, and that one is always sent.
    if (changes.doubleByteFont && DoubleByteFontCode(*changes.doubleByteFont) != DoubleByteFontCode(3)) {
        // The font is tried on a copy with the printer's current font pins; if switch 12 and
        // switch 2 pin 1 come out unchanged, the printer already holds it and no font choice goes
        // out.
        PrinterStatus chosen = status;
        int32_t codePageIndex = 0;
        SelectDoubleByteFont(chosen, *changes.doubleByteFont, FontPinsOf(status), codePageIndex);
        const std::vector<PinKey> owned = DoubleBytePins();
        if (std::all_of(owned.begin(), owned.end(),
                        [&](const PinKey& key) { return PinOf(chosen, key) == PinOf(status, key); }))
            changes.doubleByteFont.reset();
    }
    // Switch 12 decides whether a code page may be chosen: the profile's own pins there come
    // first, so the choice is judged by the switch the printer will have. (A profile that names
    // a double-byte font has none of them.)
    PrinterStatus changed = status;
    for (const auto& [key, setting] : profile.pins)
        if (key.first == 12)
            PinOf(changed, key) = setting;
    // What the printer would hold, to see that every named setting reads back as written; the
    // code page, the one choice that can be refused, is judged there too.
    PrinterStatus trial = changed;
    // The trial leaves out the code page, which Apply may refuse; Contradiction judges it on the
    // trial record instead, by selecting it on a copy.
    SettingChanges withoutCodePage = changes;
    withoutCodePage.codePage.reset();
    PowerSaveSetting power = powerSave;
    settingchanges::Apply(withoutCodePage, trial, power);
    // Single pins go on last, as they will on the record, so a setting they contradict is refused
    // before anything changes.
    for (const auto& [key, setting] : profile.pins)
        PinOf(trial, key) = setting;
    if (const std::optional<QString> refused = Contradiction(profile, trial, QStringLiteral("on this printer")))
        return refused->toStdString();
    // power goes back to the printer's value so the real Apply starts from it, not from the
    // trial's result.
    power = powerSave;
    // This Apply includes the code page; its refusal text is returned unchanged.
    if (std::string refused = settingchanges::Apply(changes, changed, power); !refused.empty())
        return refused;
    for (const auto& [key, setting] : profile.pins)
        PinOf(changed, key) = setting;
    status = changed;
    powerSave = power;
    // Empty when no font is to go out: none was asked for, or the printer already holds it.
    fontChoice = changes.doubleByteFont;
    return {};
}

// Lists the profile as key, name and value text: named settings in table order, then double-byte
// font, power save, entrance time, the single pins and the status file's choice. Drift and Diff
// compare these texts.
std::vector<Entry> Entries(const Profile& profile)
{
    std::vector<Entry> entries;
    for (const NamedSetting& setting : NamedSettings())
        if (const std::optional<int32_t>& position = profile.settings.*(setting.field))
            entries.push_back({QLatin1String(setting.key), QLatin1String(setting.name), EntryText(setting.list, *position)});
    if (profile.settings.doubleByteFont)
        entries.push_back({QLatin1String(kDoubleByteKey), QStringLiteral("double-byte font"),
                           EntryText(SettingList::DoubleByteFont, *profile.settings.doubleByteFont)});
    if (profile.settings.powerSave)
        entries.push_back({QLatin1String(kPowerSaveKey), QStringLiteral("power save"), PowerSaveText(*profile.settings.powerSave)});
    if (profile.settings.powerSaveTime)
        entries.push_back({QLatin1String(kPowerSaveTimeKey), QStringLiteral("entrance time (s)"),
                           QString::number(*profile.settings.powerSaveTime)});
    for (const auto& [key, setting] : profile.pins)
        entries.push_back({QStringLiteral("switches.%1.%2").arg(key.first).arg(key.second),
                           QStringLiteral("switch %1 pin %2").arg(key.first).arg(key.second), PinValueWord(key, setting)});
    if (profile.statusFileDoubleByteFont)
        entries.push_back({QLatin1String(kStatusFileFontKey), QStringLiteral("status file's double-byte choice"),
                           EntryText(SettingList::DoubleByteFont, *profile.statusFileDoubleByteFont)});
    return entries;
}

namespace {

bool IsPinKey(const QString& key) { return key.startsWith(u"switches."); }

// The entry the profile holds under key, or for a pin the profile does not name, what its
// source had there.
std::optional<Entry> FindEntry(const Profile& profile, const std::vector<Entry>& entries, const Entry& wanted)
{
    for (const Entry& entry : entries)
        if (entry.key == wanted.key)
            return entry;
    // A pin key has the form switches.N.P, so parts 1 and 2 are the switch and pin numbers.
    if (IsPinKey(wanted.key)) {
        const QStringList parts = wanted.key.split(u'.');
        const PinKey key{parts[1].toInt(), parts[2].toInt()};
        if (const auto found = profile.source.find(key); found != profile.source.end())
            return Entry{wanted.key, wanted.name, PinValueWord(key, found->second)};
    }
    return std::nullopt;
}

// A pin to keep, or a list left without a selection, asks nothing of the printer.
bool LeftToThePrinter(const Entry& entry)
{
    return IsPinKey(entry.key) && (entry.value == u"keep" || entry.value == u"null");
}

bool Same(const Profile& a, const Profile& b, const Entry& entry, const std::optional<Entry>& other)
{
    // A missing counterpart always counts as a difference.
    if (!other)
        return false;
    // Both profiles hold a double-byte font here, since only a set font gives that entry; the
    // positions are compared with the Chinese merge rather than as text.
    if (entry.key == QLatin1String(kDoubleByteKey))
        return SameDoubleByteFont(*a.settings.doubleByteFont, *b.settings.doubleByteFont);
    return entry.value == other->value;
}

} // namespace

// Entries of expected that found lacks or gives otherwise; pins expected leaves to the printer are
// skipped, and a missing counterpart gives an empty found value.
std::vector<Difference> Drift(const Profile& expected, const Profile& found)
{
    std::vector<Difference> differences;
    const std::vector<Entry> foundEntries = Entries(found);
    for (const Entry& entry : Entries(expected)) {
        if (LeftToThePrinter(entry))
            continue;
        const std::optional<Entry> other = FindEntry(found, foundEntries, entry);
        if (!Same(expected, found, entry, other))
            differences.push_back({entry.key, entry.name, entry.value, other ? other->value : QString()});
    }
    return differences;
}

// Entries of a with a differing counterpart in b; entries with no counterpart, and pins either
// side leaves to the printer, are skipped. Each difference gives a's value first.
std::vector<Difference> Diff(const Profile& a, const Profile& b)
{
    std::vector<Difference> differences;
    const std::vector<Entry> aEntries = Entries(a);
    const std::vector<Entry> bEntries = Entries(b);
    for (const Entry& entry : aEntries) {
        const std::optional<Entry> other = FindEntry(b, bEntries, entry);
        if (other && !LeftToThePrinter(entry) && !LeftToThePrinter(*other) && !Same(a, b, entry, other))
            differences.push_back({entry.key, entry.name, entry.value, other->value});
    }
    // A pin only b names, compared with what a's source had there.
    for (const Entry& entry : bEntries) {
        if (!IsPinKey(entry.key) ||
            std::any_of(aEntries.begin(), aEntries.end(), [&](const Entry& e) { return e.key == entry.key; }))
            continue;
        // a does not name this pin, so FindEntry falls back to a's source.
        const std::optional<Entry> other = FindEntry(a, aEntries, entry);
        if (other && !LeftToThePrinter(entry) && !LeftToThePrinter(*other) && other->value != entry.value)
            differences.push_back({entry.key, entry.name, other->value, entry.value});
    }
    return differences;
}

} // namespace profile
