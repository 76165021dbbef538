#include "settings/SettingsProfile.h"

#include "settings/PrinterSettings.h"
#include "settings/ProfileRules.h"

namespace profile {

using namespace printersettings;
using namespace rules;

bool Profile::operator==(const Profile& other) const
{
    const SettingChanges& a = settings;
    const SettingChanges& b = other.settings;
    return a.codePage == b.codePage && a.printSpeed == b.printSpeed && a.emulation == b.emulation &&
           a.singleByteFont == b.singleByteFont && a.doubleByteFont == b.doubleByteFont && a.powerSave == b.powerSave &&
           a.powerSaveTime == b.powerSaveTime && pins == other.pins &&
           statusFileDoubleByteFont == other.statusFileDoubleByteFont;
}

namespace {

// The named settings the pins reproduce, and every other pin that says something.
Profile FromPins(const PrinterStatus& status, bool doubleByteFromSwitches)
{
    Profile profile;
    std::vector<PinKey> covered;
    for (const NamedSetting& setting : NamedSettings())
        if (const int32_t position = ReproducedPosition(setting, status)) {
            profile.settings.*(setting.field) = position;
            covered.insert(covered.end(), setting.pins.begin(), setting.pins.end());
        }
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
            profile.source[key] = setting;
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
    profile.settings.powerSave = powerSave.enabled ? 1 : 0;
    if (IsEntranceTime(powerSave.timeSeconds))
        profile.settings.powerSaveTime = powerSave.timeSeconds;
    return profile;
}

Profile FromChoices(const PrinterStatus& record, const PowerSaveSetting& powerSave, int32_t doubleByteChoice)
{
    Profile profile = FromPrinter(record, powerSave);
    if (powerSave.enabled != 0 && powerSave.enabled != 1)
        profile.settings.powerSave.reset();
    if (doubleByteChoice < 1 || static_cast<size_t>(doubleByteChoice) >= kDoubleByteFonts.size())
        return profile;
    const std::vector<PinKey> owned = DoubleBytePins();
    const std::optional<int> code = DoubleByteFontCode(doubleByteChoice);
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
    profile.settings.doubleByteFont = doubleByteChoice;
    for (const PinKey& key : owned)
        profile.pins.erase(key);
    return profile;
}

Profile FromStatusRecord(const PrinterStatus& record)
{
    Profile profile = FromPins(record, false);
    if (record.doubleByteFont >= 0)
        profile.statusFileDoubleByteFont = record.doubleByteFont;
    return profile;
}

PrinterStatus ToStatusRecord(const Profile& profile, QStringList& notes)
{
    PrinterStatus record;
    record.doubleByteFont = -1;
    int32_t codePageIndex = 0;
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
    SettingChanges changes = profile.settings;
    changes.pins.clear();
    // A printer that already has the font needs no download; but the two Chinese fonts share
    // their pins, so which of them it has cannot be known, and that one is always sent.
    if (changes.doubleByteFont && DoubleByteFontCode(*changes.doubleByteFont) != DoubleByteFontCode(3)) {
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
    SettingChanges withoutCodePage = changes;
    withoutCodePage.codePage.reset();
    PowerSaveSetting power = powerSave;
    settingchanges::Apply(withoutCodePage, trial, power);
    for (const auto& [key, setting] : profile.pins)
        PinOf(trial, key) = setting;
    if (const std::optional<QString> refused = Contradiction(profile, trial, QStringLiteral("on this printer")))
        return refused->toStdString();
    power = powerSave;
    if (std::string refused = settingchanges::Apply(changes, changed, power); !refused.empty())
        return refused;
    for (const auto& [key, setting] : profile.pins)
        PinOf(changed, key) = setting;
    status = changed;
    powerSave = power;
    fontChoice = changes.doubleByteFont;
    return {};
}

} // namespace profile
