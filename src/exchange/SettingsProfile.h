#pragma once
#include "exchange/SettingChanges.h"
#include "exchange/PrinterStatus.h"
#include "exchange/StatusReading.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Settings profiles (*.talo.json): the printer's settings as a person reads them, in the words of
// the printer setting page and the memory switch page, each entry optional. A profile can be kept
// in version control, reviewed, applied to many printers and compared with them.
//
//   {
//     "version": 1,
//     "settings": { "codePage": "PC858 (Euro)", "printSpeed": "Print speed 2", "emulation": "...",
//                   "singleByteFont": "Font B (9x17)", "doubleByteFont": "KS5601(Korean)",
//                   "powerSave": "on", "powerSaveTime": 30 },
//     "switches": { "6": { "2": "3times" }, "11": { "6": "enable" }, "12": { "1": "bit1" } },
//     "statusFileDoubleByteFont": "KS5601(Korean)"
//   }
//
// A pin the memory switch page lets the user edit takes that page's words (as --pin does); a pin
// that carries a named setting, and switch 12, take "bit1" or "bit0". "keep" leaves a pin as the
// printer has it; null is a list left without a selection, which keeps it too (status files
// carry such pins). statusFileDoubleByteFont is the double-byte choice a status file recorded; it
// goes back into a status file and is never sent to a printer.
namespace profile {

inline constexpr int kVersion = 1;
inline constexpr char kExtension[] = ".talo.json";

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

bool HasProfileExtension(const std::string& path);

// Reads a profile. Refused whole, with the reason, for anything it does not know (a version,
// a key, a word of a list or a pin, a switch or pin number written otherwise than a save writes
// it) and for a profile that contradicts itself (a key given twice, a named setting and a pin it
// owns, a code page beside a double-byte font, or a named setting that pins elsewhere would make
// the printer read otherwise). Words quoted in the reason are cut short.
bool Parse(const QByteArray& json, Profile& profile, QString& error);
QByteArray ToJson(const Profile& profile);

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

// An entry in words: "code page", "switch 11 pin 6", with its value.
struct Entry {
    QString key;   // as JSON names it: "codePage", "switches.11.6"
    QString name;  // as a person reads it
    QString value; // the list entry or pin word; "" when the side does not say
};

// The entries of a profile in a fixed order: the named settings, then the pins by switch.
std::vector<Entry> Entries(const Profile& profile);

struct Difference {
    QString key;
    QString name;
    QString expected;
    QString found;
};

// Each entry of `expected` that `found` holds otherwise (or not at all). The two Chinese fonts,
// which the printer cannot tell apart by its switches, match each other.
std::vector<Difference> Drift(const Profile& expected, const Profile& found);
// Every entry both hold that differs between the two: the named settings both name, and every
// pin either names that the other holds (by name or by its source). An entry only one side
// holds, and a pin either side keeps, is not a difference: that side says nothing about it.
std::vector<Difference> Diff(const Profile& a, const Profile& b);

} // namespace profile
