#pragma once
#include "settings/SettingsProfile.h"

#include <QByteArray>
#include <QString>

#include <string>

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

bool HasProfileExtension(const std::string& path);

// Reads a profile. Refused whole, with the reason, for anything it does not know (a version,
// a key, a word of a list or a pin, a switch or pin number written otherwise than a save writes
// it) and for a profile that contradicts itself (a key given twice, a named setting and a pin it
// owns, a code page beside a double-byte font, or a named setting that pins elsewhere would make
// the printer read otherwise). Words quoted in the reason are cut short.
bool Parse(const QByteArray& json, Profile& profile, QString& error);
QByteArray ToJson(const Profile& profile);

} // namespace profile
