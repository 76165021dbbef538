#pragma once
#include "settings/PrinterStatus.h"
#include "settings/SettingChanges.h"

#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Settings profiles: the printer's settings as a person reads them, in the words of the printer
// setting page and the memory switch page, each entry optional; made from a printer, a status
// window's choices or a status file, and applied to a printer. Their file is ProfileJson.h, their
// comparison ProfileDrift.h.
namespace profile {

// The double-byte font of a printer set to one of the two Chinese fonts, which share one switch
// code: a printer's profile cannot say which, so it is compared with either and never written.
inline constexpr int32_t kEitherChineseFont = -2;

struct Profile {
    // The named settings, as list positions; pins in settings.pins are not used here.
    SettingChanges settings;
    // (switch number, pin) -> setting: NoChange, On, Off, or -1 (no selection).
    std::map<std::pair<int, int>, int32_t> pins;
    std::optional<int32_t> statusFileDoubleByteFont;
    // Every pin of the printer or status file the profile was made from, those that named
    // settings stand for included, so a pin can be compared whichever way the other side names
    // it. Empty for a profile read from a file; never written.
    std::map<std::pair<int, int>, int32_t> source;
    bool operator==(const Profile&) const;
};

// Everything a printer's Get Status gave. A named setting whose pins say nothing the list can
// show is kept as its pins instead, so the profile still holds the printer's state.
Profile FromPrinter(const PrinterStatus& status, const PowerSaveSetting& powerSave);
// What a Set Status of the status window would write: the record's pins, the power save, and the
// double-byte font chosen in the window's list, which names the font to download (and tells the
// two Chinese fonts apart). A choice the pins do not carry, or none, leaves the font to the pins.
// A power save that is neither on nor off is left out.
Profile FromChoices(const PrinterStatus& record, const PowerSaveSetting& powerSave, int32_t doubleByteChoice);
// A status file's record, entry for entry: ToStatusRecord gives the same record back.
Profile FromStatusRecord(const PrinterStatus& record);
// The record a status file of this profile holds. notes tells what a status file cannot keep
// (the power save).
PrinterStatus ToStatusRecord(const Profile& profile, QStringList& notes);

// Applies the profile to the status a printer gave, by the pages' rules. The double-byte font is
// left out when the printer already has it (no download needed); fontChoice says the double-byte
// position left to set (and download), if any. Empty when applied, else the reason, and the
// status and power save are left as they were: also when the printer's own pins would make a
// named setting read otherwise once written.
std::string ApplyToPrinter(const Profile& profile, PrinterStatus& status, PowerSaveSetting& powerSave,
                           std::optional<int32_t>& fontChoice);

} // namespace profile
