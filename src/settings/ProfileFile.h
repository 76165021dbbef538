#pragma once
#include "settings/SettingsProfile.h"

#include <QString>

#include <cstddef>
#include <string>

// Profiles and status files as files: the one way every front end (the status window, the
// Printers window, talo-cli) reads and writes them, so they all take and refuse the same files.
namespace profile {

// A profile is a page of text; anything much larger is not one.
inline constexpr size_t kMaxFileBytes = size_t{1} << 20;

// Reads and checks a profile. On failure the profile is left as it was and error says why, in
// words, without the file's name (the caller knows how the user named it).
bool Load(const std::string& path, Profile& profile, QString& error);

// Writes the profile by the program's save rules: to a new file beside the target, renamed over
// it only once written whole, so a failed save leaves an existing file as it was.
bool Save(const std::string& path, const Profile& profile, QString& error);

// A profile (*.talo.json, in any case) or a status file (*.sts, exactly so, as a load takes it)
// as a profile; a status file is read entire. Anything else is refused.
bool LoadSettingsFile(const std::string& path, Profile& profile, QString& error);

} // namespace profile
