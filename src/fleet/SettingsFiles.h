#pragma once
#include "settings/SettingsProfile.h"

#include <QString>

#include <optional>

// The settings files a round of printers is compared with or set from, read the one way talo-cli
// and the printers window read them. On failure the text names the file as the user named it,
// then says why: "shop.sts: the file does not exist". The profile is then left as it was.
namespace fleet {

// A profile (*.talo.json, in any case) or a status file (*.sts, exactly so, as a load takes it)
// as a profile; anything else is refused.
std::optional<QString> LoadSettingsFile(const QString& name, profile::Profile& loaded);
// A profile, whatever its name ends in.
std::optional<QString> LoadProfileFile(const QString& name, profile::Profile& loaded);

} // namespace fleet
