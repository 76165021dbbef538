/*
 * Reads and writes settings profiles as JSON. Parse accepts only a JSON object and refuses any
 * repeated key by scanning the raw text. It then checks the version and parses the settings,
 * switches and status-file choice into a fresh Profile. It runs CheckConsistent over that profile
 * and only then replaces the caller's. ToJson writes the reverse: named settings as list entry
 * texts, pins as words or null, and keys as the plain numbers the parser demands, so a saved file
 * parses back.
 */
#include "settings/ProfileJson.h"

#include "settings/PrinterSettings.h"
#include "settings/ProfileRules.h"
#include "settings/SettingTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>

namespace profile {

namespace {

using namespace printersettings;
using namespace rules;

// Each key must be a named setting, the double-byte key, power save or entrance time. The first
// bad key ends the parse with an error naming it; entries already parsed stay in a profile that
// Parse then discards.
bool ParseSettings(const QJsonObject& object, Profile& profile, QString& error)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const auto named = std::find_if(NamedSettings().begin(), NamedSettings().end(),
                                        [&](const NamedSetting& s) { return key == QLatin1String(s.key); });
        if (named != NamedSettings().end() || key == QLatin1String(kDoubleByteKey)) {
            // A named setting uses its own list; otherwise the key is the double-byte one and is
            // parsed against that list.
            const SettingList list = named != NamedSettings().end() ? named->list : SettingList::DoubleByteFont;
            int32_t position = 0;
            QString why;
            if (!value.isString() || !settingchanges::ParseChoice(list, value.toString(), position, why)) {
                error = QStringLiteral("settings.%1: %2")
                            .arg(key, value.isString() ? why : QStringLiteral("wants a list entry as text"));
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
            // Needs a JSON number that is whole and within 6 to 255. Example: 20 passes, 20.5
            // fails the whole-number test, 5 fails the range, and "20" as text fails isDouble.
            const double seconds = value.toDouble(-1);
            if (!value.isDouble() || seconds != static_cast<int32_t>(seconds) ||
                !IsEntranceTime(static_cast<int32_t>(seconds))) {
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

bool ParsePin(const PinKey& key, const QJsonValue& value, int32_t& setting, QString& error)
{
    const QString where = QStringLiteral("switches.%1.%2").arg(key.first).arg(key.second);
    // null means a list without a selection and is kept as -1, which ToJson writes back as null.
    if (value.isNull()) {
        setting = -1;
        return true;
    }
    if (!value.isString()) {
        error = where + QStringLiteral(": wants a word as text");
        return false;
    }
    // Editable pins go through the same pin-change parser as a typed change. Example: switch 11
    // pin 6 with "bit1" is parsed as "11:6=bit1".
    if (EditablePin(key)) {
        PinChange change;
        QString why;
        if (!settingchanges::ParsePinChange(
                QStringLiteral("%1:%2=%3").arg(key.first).arg(key.second).arg(value.toString()), change, why)) {
            error = where + QStringLiteral(": ") + why;
            return false;
        }
        setting = change.setting;
        return true;
    }
    // Other pins take only three words, trimmed and in any case: "keep" gives NoChange, "bit1" On
    // and "bit0" Off.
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

bool ParseSwitches(const QJsonObject& object, Profile& profile, QString& error)
{
    for (auto sw = object.begin(); sw != object.end(); ++sw) {
        bool isNumber = false;
        const int number = sw.key().toInt(&isNumber);
        // One spelling for each key, the one a saved profile has: "06" beside "6" would be one
        // switch given twice.
        isNumber = isNumber && sw.key() == QString::number(number);
        // Example: "06" reads as 6 but fails the spelling test; "7" is a plain number but not a
        // handled switch.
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
            // isNumber is reused for each pin; "+3" or "03" fail the spelling test, and 0 or 9
            // fail the range.
            const int pin = p.key().toInt(&isNumber);
            if (!isNumber || p.key() != QString::number(pin) || pin < 1 || pin > 8) {
                error = QStringLiteral("switches.%1: no such pin: %2 (1 to 8, as plain numbers)")
                            .arg(sw.key(), settingchanges::Quoted(p.key()));
                return false;
            }
            int32_t setting = NoChange;
            if (!ParsePin({number, pin}, p.value(), setting, error))
                return false;
            // A pin given twice in one object never reaches here, because RepeatedKey refused the
            // document earlier.
            profile.pins[{number, pin}] = setting;
        }
    }
    return true;
}

// A profile that asks for two things at once is refused before anything is written.
bool CheckConsistent(const Profile& profile, QString& error)
{
    // The result is error.isEmpty(), so a message left by an earlier step must not survive.
    error.clear();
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
        const std::optional<int> code = DoubleByteFontCode(*profile.settings.doubleByteFont);
        // Positions without a code, such as "No Change" or "SHIFT-JIS(Japanese)", never clash with
        // a code page.
        if (profile.settings.codePage && code && IsDoubleByteCode(*code)) {
            error = QStringLiteral("the profile sets a code page and a double-byte font, which brings its own "
                                   "characters");
            return false;
        }
    }
    // A setting its own pins elsewhere would make the printer read otherwise: the profile would
    // be written and then fail its own check.
    PrinterStatus pins;
    // The record starts zeroed, which is NoChange everywhere, so only the profile's own pins say
    // anything to Contradiction.
    for (const auto& [key, setting] : profile.pins)
        PinOf(pins, key) = setting;
    if (const std::optional<QString> refused = Contradiction(profile, pins, QStringLiteral("its own pins say")))
        error = *refused;
    return error.isEmpty();
}

// Reads a JSON string from just after its opening quote to just after its closing one, with
// its escapes, so that "a\u0062" and "ab" compare equal as the document has them.
QString ReadString(const char*& p, const char* end)
{
    QString text;
    const char* run = p;
    auto flush = [&] { text += QString::fromUtf8(run, p - run); };
    while (p < end && *p != '"') {
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush();
        // A backslash at the very end is read as an escaped backslash, and p moves by one byte
        // only, so it never passes end.
        const char escape = p + 1 < end ? p[1] : '\\';
        p += std::min<std::ptrdiff_t>(2, end - p);
        switch (escape) {
        case 'b':
            text += QChar(u'\b');
            break;
        case 'f':
            text += QChar(u'\f');
            break;
        case 'n':
            text += QChar(u'\n');
            break;
        case 'r':
            text += QChar(u'\r');
            break;
        case 't':
            text += QChar(u'\t');
            break;
        case 'u':
            if (end - p >= 4) {
                text += QChar(static_cast<char16_t>(QByteArray(p, 4).toUShort(nullptr, 16)));
                p += 4;
            }
            break;
        default:
            // Any other escape, such as a quote, a backslash or '/', stands for itself.
            text += QLatin1Char(escape);
            break; // '"', '\\' and '/'
        }
        run = p;
    }
    flush();
    // Steps over the closing quote so the outer scan does not take it as the start of another
    // string.
    if (p < end)
        ++p;
    return text;
}

// The first key that an object of the document gives twice, with the keys above it
// ("settings.printSpeed"), or none. Only called on text the JSON reader took, so a plain scan of
// its structure suffices; each object's keys are kept until it closes.
std::optional<QString> RepeatedKey(const QByteArray& json)
{
    struct Level {
        bool object = false;
        bool keyNext = false; // in an object, the next string is a key
        QString path;
        QString lastKey;
        std::set<QString> keys;
    };
    // One level per open object or array. In an object, keyNext is set when the object opens and
    // after each comma, so the next string read is a key. A value string arrives while keyNext is
    // false and is skipped. Commas and braces inside strings are consumed by ReadString and never
    // seen here.
    std::vector<Level> levels;
    const char* p = json.constData();
    const char* const end = p + json.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            QString text = ReadString(p, end);
            if (levels.empty() || !levels.back().object || !levels.back().keyNext)
                continue;
            Level& level = levels.back();
            level.keyNext = false;
            if (!level.keys.insert(text).second)
                return level.path.isEmpty() ? text : level.path + u'.' + text;
            level.lastKey = std::move(text);
        } else if (c == '{' || c == '[') {
            Level inner;
            inner.object = c == '{';
            inner.keyNext = inner.object;
            if (!levels.empty()) {
                const Level& outer = levels.back();
                // A level inside an array adds "[]" to the array's path; inside an object it adds
                // the outer level's last key.
                inner.path = !outer.object          ? outer.path + QStringLiteral("[]")
                             : outer.path.isEmpty() ? outer.lastKey
                                                    : outer.path + u'.' + outer.lastKey;
            }
            levels.push_back(std::move(inner));
        } else if (c == '}' || c == ']') {
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            // Commas in arrays are ignored, since array elements are not keys.
            levels.back().keyNext = true;
        }
    }
    return std::nullopt;
}

} // namespace

bool HasProfileExtension(const std::string& path)
{
    const std::string extension = kExtension;
    // Compares from the end and lowers only the path's characters, so "Shop.TALO.JSON" matches.
    // kExtension itself is not lowered, so only its lower-case letters can match. A path no longer
    // than the extension is refused.
    return path.size() > extension.size() &&
           std::equal(extension.rbegin(), extension.rend(), path.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool Parse(const QByteArray& json, Profile& profile, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The checks run in order: valid JSON, an object at the root, no repeated key, the version,
    // then the entries and consistency. The first failure gives the message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = parseError.error != QJsonParseError::NoError
                    ? QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset)
                    : QStringLiteral("not a profile: the file holds no JSON object");
        return false;
    }
    // The document keeps the last of two equal keys without a word; which of two values the
    // writer meant cannot be known.
    if (const std::optional<QString> twice = RepeatedKey(json)) {
        error =
            QStringLiteral("%1 is given twice; a profile gives each entry once").arg(settingchanges::Quoted(*twice));
        return false;
    }
    const QJsonObject root = document.object();
    // The version must be a JSON number equal to kVersion; the same number written as text is
    // refused.
    if (!root.value(QStringLiteral("version")).isDouble() ||
        root.value(QStringLiteral("version")).toDouble() != kVersion) {
        error = root.contains(QStringLiteral("version"))
                    ? QStringLiteral("profile version %1 is not one this program reads (it reads version %2)")
                          .arg(settingchanges::Shortened(root.value(QStringLiteral("version")).toVariant().toString()))
                          .arg(kVersion)
                    : QStringLiteral("not a profile: no \"version\"");
        return false;
    }
    // Parsing goes into a fresh profile so that every failure below leaves the caller's profile as
    // it was.
    Profile read;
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
                // A non-string value leaves why empty, which gets a generic message.
                error = QStringLiteral("%1: %2").arg(key, why.isEmpty() ? QStringLiteral("wants a list entry as text")
                                                                        : why);
                return false;
            }
            read.statusFileDoubleByteFont = position;
        } else {
            error = QStringLiteral("not a profile entry: %1 (version, settings, switches, %2)")
                        .arg(settingchanges::Quoted(key), QLatin1String(kStatusFileFontKey));
            return false;
        }
    }
    // Consistency is checked only once every section has been read, since clashes span the
    // settings and switches sections.
    if (!CheckConsistent(read, error))
        return false;
    profile = std::move(read);
    return true;
}

QByteArray ToJson(const Profile& profile)
{
    QJsonObject settings;
    for (const NamedSetting& setting : NamedSettings())
        if (const std::optional<int32_t>& position = profile.settings.*(setting.field))
            settings[QLatin1String(setting.key)] = EntryText(setting.list, *position);
    // A position equal to kEitherChineseFont is not written, so loading the file back gives no
    // double-byte setting.
    if (profile.settings.doubleByteFont && *profile.settings.doubleByteFont != kEitherChineseFont)
        settings[QLatin1String(kDoubleByteKey)] =
            EntryText(SettingList::DoubleByteFont, *profile.settings.doubleByteFont);
    if (profile.settings.powerSave)
        settings[QLatin1String(kPowerSaveKey)] = PowerSaveText(*profile.settings.powerSave);
    if (profile.settings.powerSaveTime)
        settings[QLatin1String(kPowerSaveTimeKey)] = *profile.settings.powerSaveTime;

    QJsonObject switches;
    // Only switches in kSwitchNumbers and pins 1 to 8 are written, under plain-number keys, the
    // one spelling ParseSwitches accepts.
    for (int number : kSwitchNumbers) {
        QJsonObject pins;
        for (int pin = 1; pin <= 8; ++pin) {
            const auto found = profile.pins.find({number, pin});
            if (found == profile.pins.end())
                continue;
            // -1 is written as null, which ParsePin reads back as -1.
            pins[QString::number(pin)] = found->second == -1 ? QJsonValue(QJsonValue::Null)
                                                             : QJsonValue(PinValueWord(found->first, found->second));
        }
        // A switch with no pins set is left out entirely.
        if (!pins.isEmpty())
            switches[QString::number(number)] = pins;
    }

    QJsonObject root;
    root[QStringLiteral("version")] = kVersion;
    // settings and switches are always written, even empty; ParseSettings and ParseSwitches accept
    // empty objects.
    root[QStringLiteral("settings")] = settings;
    root[QStringLiteral("switches")] = switches;
    if (profile.statusFileDoubleByteFont)
        root[QLatin1String(kStatusFileFontKey)] =
            EntryText(SettingList::DoubleByteFont, *profile.statusFileDoubleByteFont);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace profile
