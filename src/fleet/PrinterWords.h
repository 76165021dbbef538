#pragma once
#include "exchange/PrinterHealth.h"
#include "settings/ProfileDrift.h"
#include "settings/SettingsProfile.h"

#include <QString>

#include <cstddef>
#include <string>

// A printer's health and how it drifts from a profile, in the words talo-cli and the printers
// window both show.
namespace fleet {

// A printer that reported its status and needs nobody.
inline constexpr char kReady[] = "ready";
// A printer that did not answer the real-time status requests.
inline constexpr char kNoStatusReport[] = "does not report its status";

// A printer as a person reads it: its label, with the name a hosts file gives it beside it,
// each escaped: "10.0.4.12:9100 (shop-12-till-1)", or "10.0.4.12:9100" without a name.
QString PrinterLabel(const std::string& label, const std::string& name);

// kReady, what needs someone ("paper out, cover open"), or kNoStatusReport.
QString HealthWords(const PrinterHealth& health);
// The same, with what needs someone said so: "needs attention: paper out, cover open".
QString HealthText(const PrinterHealth& health);

// "1 setting differs", "3 settings differ".
QString DifferingSettings(size_t count);
// "differs in 1 setting", "differs in 3 settings".
QString DiffersIn(size_t count);
// One differing setting on a line of its own, each value escaped and an empty one "(not set)":
// "  code page: profile PC858 (Euro), printer PC437 (USA: Standard Europe)".
QString DifferenceRow(const profile::Difference& difference, const QString& first, const QString& second);
// One setting a printer holds otherwise than the profile, each value quoted as it is:
// "code page: profile "PC858 (Euro)", printer "PC437 (USA: Standard Europe)"".
QString DriftLine(const profile::Difference& difference);

} // namespace fleet
