#pragma once

// The texts of the settings' own rules, which the status window, the Set Status run and the
// command line all give; each written here once.
namespace messages {

inline constexpr char kEntranceTimeRange[] = "Enterance time should be from 6 to 255.";
inline constexpr char kWrongStatusFile[] = "Wrong format files loaded.";

} // namespace messages
