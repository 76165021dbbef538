#include "settings/ProfileRules.h"

#include "protocol/SwitchPins.h"
#include "settings/PrinterSettings.h"

#include <algorithm>

namespace profile::rules {

using namespace printersettings;

namespace {

std::vector<PinKey> PinsOf(const protocol::PinGroup& group)
{
    std::vector<PinKey> keys;
    for (int pin : group)
        keys.emplace_back(group.switchNumber, pin);
    // In pin order, whatever order the group gives its bits in.
    std::sort(keys.begin(), keys.end());
    return keys;
}

size_t RowOf(int switchNumber)
{
    return static_cast<size_t>(std::find(kSwitchNumbers.begin(), kSwitchNumbers.end(), switchNumber) -
                               kSwitchNumbers.begin());
}

} // namespace

const std::vector<NamedSetting>& NamedSettings()
{
    static const std::vector<NamedSetting> kSettings{
        {"codePage", "code page", SettingList::CodePage, &SettingChanges::codePage, PinsOf(protocol::kCodePagePins),
         // The number the pins carry, unless a double-byte font makes it mean nothing; whether
         // they carry it exactly is checked by writing it again.
         [](const PrinterStatus& s) { return IsDoubleByteCode(DoubleByteCodeOf(s)) ? 0 : CodePageNumberOf(s) + 1; },
         SelectCodePage, PinsOf(protocol::kDoubleByteFontPins),
         "switch 12 names a double-byte font, which brings its own characters"},
        {"printSpeed", "print speed", SettingList::PrintSpeed, &SettingChanges::printSpeed,
         PinsOf(protocol::kPrintSpeedPins), [](const PrinterStatus& s) { return DerivePrintSpeed(s, 0); },
         SelectPrintSpeed, PinsOf(protocol::kPrintSpeedAlsoReadPins),
         "switch 1 pin 3 is on, which no print speed of the list has"},
        {"emulation",
         "emulation",
         SettingList::Emulation,
         &SettingChanges::emulation,
         PinsOf(protocol::kEmulationPins),
         DeriveEmulation,
         SelectEmulation,
         {},
         ""},
        {"singleByteFont",
         "single-byte font",
         SettingList::SingleByteFont,
         &SettingChanges::singleByteFont,
         PinsOf(protocol::kSingleByteFontPins),
         DeriveSingleByteFont,
         SelectSingleByteFont,
         {},
         ""},
    };
    return kSettings;
}

// The pins the double-byte font writes: all of switch 12 and the destination, switch 2 pin 1.
std::vector<PinKey> DoubleBytePins()
{
    std::vector<PinKey> pins = PinsOf(protocol::kDoubleByteFontPins);
    const std::vector<PinKey> destination = PinsOf(protocol::kDoubleByteDestinationPins);
    pins.insert(pins.end(), destination.begin(), destination.end());
    return pins;
}

int32_t& PinOf(PrinterStatus& status, const PinKey& key)
{
    return status.switches[RowOf(key.first)].pin[static_cast<size_t>(key.second)];
}

int32_t PinOf(const PrinterStatus& status, const PinKey& key)
{
    return status.switches[RowOf(key.first)].pin[static_cast<size_t>(key.second)];
}

// The layout of a pin the memory switch page lets the user edit, or null for a pin that carries
// a named setting and for switch 12.
const PinLayout* EditablePin(const PinKey& key)
{
    const SwitchLayout* layout = LayoutOfPosition(PositionOfSwitch(key.first));
    if (!layout)
        return nullptr;
    const PinLayout& pin = layout->pins[static_cast<size_t>(key.second - 1)];
    return pin.fixed ? nullptr : &pin;
}

QString PinValueWord(const PinKey& key, int32_t setting)
{
    if (setting == -1)
        return QStringLiteral("null");
    if (setting == NoChange)
        return QStringLiteral("keep");
    if (const PinLayout* pin = EditablePin(key))
        return settingchanges::PinWord(PinListEntries(pin->list)[static_cast<size_t>(setting)]);
    return setting == On ? QStringLiteral("bit1") : QStringLiteral("bit0");
}

QString EntryText(SettingList list, int32_t position)
{
    if (list == SettingList::DoubleByteFont && position == kEitherChineseFont)
        return QStringLiteral("%1 or %2")
            .arg(QString::fromLatin1(kDoubleByteFonts[3]), QString::fromLatin1(kDoubleByteFonts[4]));
    const std::vector<const char*> entries = settingchanges::Entries(list);
    if (position < 0 || static_cast<size_t>(position) >= entries.size())
        return {};
    return QString::fromLatin1(entries[static_cast<size_t>(position)]);
}

QString PowerSaveText(int32_t enabled)
{
    return enabled ? QStringLiteral("on") : QStringLiteral("off");
}

// The setting the pins of a named setting carry, when writing that setting on a blank record
// gives exactly those pins back; 0 otherwise.
int32_t ReproducedPosition(const NamedSetting& setting, const PrinterStatus& status)
{
    const int32_t position = setting.derive(status);
    if (position <= 0 || static_cast<size_t>(position) >= settingchanges::Entries(setting.list).size())
        return 0;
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
    setting.select(record, position);
    std::vector<PinKey> open;
    for (const PinKey& key : setting.alsoRead)
        if (PinOf(record, key) != On && PinOf(record, key) != Off)
            open.push_back(key);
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
    for (int32_t position = 1; position < static_cast<int32_t>(kDoubleByteFonts.size()); ++position)
        if (DoubleByteFontCode(position) == code)
            return code == DoubleByteFontCode(3) ? kEitherChineseFont : position;
    return std::nullopt;
}

bool SameDoubleByteFont(int32_t a, int32_t b)
{
    auto chinese = [](int32_t p) { return p == 3 || p == 4 || p == kEitherChineseFont; };
    if (a == kEitherChineseFont || b == kEitherChineseFont)
        return chinese(a) && chinese(b);
    return a == b;
}

// The first named setting of the profile that cannot read back as set on this record.
std::optional<QString> Contradiction(const Profile& profile, const PrinterStatus& record, const QString& who)
{
    for (const NamedSetting& setting : NamedSettings()) {
        const std::optional<int32_t>& position = profile.settings.*(setting.field);
        if (!position || *position < 1 || CanReadBack(setting, record, *position))
            continue;
        return QStringLiteral("the profile sets the %1 to \"%2\", but %3 %4")
            .arg(QLatin1String(setting.name), EntryText(setting.list, *position), who,
                 QLatin1String(setting.otherwise));
    }
    return std::nullopt;
}

} // namespace profile::rules
