#pragma once
#include "settings/SettingsProfile.h"

#include <QString>

#include <vector>

// Profiles compared entry by entry, in the words a person reads.
namespace profile {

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
