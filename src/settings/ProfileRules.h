#pragma once
#include "settings/MemorySwitchLayout.h"
#include "settings/SettingChanges.h"
#include "settings/SettingsProfile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What the profile's reading, its conversions and its comparisons share: the named settings of
// the printer setting page with the pins each owns, and the words a pin or a list position is
// written in.
namespace profile::rules {

using PinKey = std::pair<int, int>;

// A named setting of the printer setting page: its JSON name, its list, the pins it writes and
// how it reads and writes them.
struct NamedSetting {
    const char* key;
    const char* name;
    SettingList list;
    std::optional<int32_t> SettingChanges::*field;
    std::vector<PinKey> pins;
    std::function<int32_t(const PrinterStatus&)> derive; // 0: the pins say nothing the list has
    std::function<void(PrinterStatus&, int32_t)> select;
    // Pins the reading depends on besides those the setting writes, and what they can say that
    // leaves no entry of the list.
    std::vector<PinKey> alsoRead;
    const char* otherwise;
};

const std::vector<NamedSetting>& NamedSettings();
// The pins the double-byte font writes: all of switch 12 and the destination, switch 2 pin 1.
std::vector<PinKey> DoubleBytePins();

inline constexpr char kDoubleByteKey[] = "doubleByteFont";
inline constexpr char kPowerSaveKey[] = "powerSave";
inline constexpr char kPowerSaveTimeKey[] = "powerSaveTime";
inline constexpr char kStatusFileFontKey[] = "statusFileDoubleByteFont";

int32_t& PinOf(PrinterStatus& status, const PinKey& key);
int32_t PinOf(const PrinterStatus& status, const PinKey& key);
// The layout of a pin the memory switch page lets the user edit, or null for a pin that carries
// a named setting and for switch 12.
const PinLayout* EditablePin(const PinKey& key);
// A pin's setting in a profile's words: "keep", "null", the page's word, "bit1" or "bit0".
QString PinValueWord(const PinKey& key, int32_t setting);
// A list position as its entry ("PC858 (Euro)"); both Chinese fonts for kEitherChineseFont.
QString EntryText(SettingList list, int32_t position);
QString PowerSaveText(int32_t enabled);
// The setting the pins of a named setting carry, when writing that setting on a blank record
// gives exactly those pins back; 0 otherwise.
int32_t ReproducedPosition(const NamedSetting& setting, const PrinterStatus& status);
// Whether the setting at this position, written over the record, can read back as itself: the
// pins it reads besides its own may say otherwise.
bool CanReadBack(const NamedSetting& setting, PrinterStatus record, int32_t position);
// The double-byte list position of a switch-12 code, where one position has it.
std::optional<int32_t> DoubleBytePositionOfCode(int code);
bool SameDoubleByteFont(int32_t a, int32_t b);
// The first named setting of the profile that cannot read back as set on this record.
std::optional<QString> Contradiction(const Profile& profile, const PrinterStatus& record, const QString& who);

} // namespace profile::rules
