#pragma once
#include "settings/PrinterStatus.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The named choices and pins a "status set" asks for, applied to a printer's status by the same
// rules as the printer setting page and the memory switch page.

enum class SettingList { CodePage, PrintSpeed, Emulation, SingleByteFont, DoubleByteFont };

struct PinChange {
    int switchNumber = 0;
    int pin = 0;
    int32_t setting = NoChange;
};

struct SettingChanges {
    std::optional<int32_t> codePage; // list positions, as the page's lists have them
    std::optional<int32_t> printSpeed;
    std::optional<int32_t> emulation;
    std::optional<int32_t> singleByteFont;
    std::optional<int32_t> doubleByteFont;
    std::optional<int32_t> powerSave; // 1 on, 0 off
    std::optional<int32_t> powerSaveTime;
    std::vector<PinChange> pins;
};

namespace settingchanges {

// The list's entries, in order.
std::vector<const char*> Entries(SettingList list);

// A choice of a list: its entry (in any case), a word that begins one entry only ("PC437",
// "KS5601", "BIG5_Serif"), or its number: the code page number (0 is PC437), the print speed or
// emulation number, the font letter (A, B, C). Gives the list position.
bool ParseChoice(SettingList list, const QString& text, int32_t& position, QString& error);

// "11:6=enable": switch 11, pin 6, as the memory switch page words it ("disable", "1time",
// "3 times", "Font B(9x24)", ...; in any case, blanks and brackets optional), "keep" for the
// printer's own, or "bit1"/"bit0" for the raw bit. Only the pins the memory switch page lets the
// user edit: the others belong to a named choice.
bool ParsePinChange(const QString& text, PinChange& change, QString& error);

// A word the user gave, as a message quotes it: in double quotes, and cut short after
// kQuotedLength characters with "…", so a message stays a line whatever was typed or read.
inline constexpr int kQuotedLength = 40;
QString Quoted(const QString& word);
// The same without the quotes.
QString Shortened(const QString& word);

// A list entry as --pin takes it: lower case, letters and digits only ("1 time" is "1time").
QString PinWord(const char* entry);

bool ParsePowerSave(const QString& text, int32_t& enabled, QString& error);

// Applies the changes to the status the printer gave (and a status file's switches, already on
// it): the double-byte font first, since it decides whether a code page may be chosen, then
// the other lists, then the single pins. Empty when all could be applied, else the reason.
std::string Apply(const SettingChanges& changes, PrinterStatus& status, PowerSaveSetting& powerSave);

} // namespace settingchanges
