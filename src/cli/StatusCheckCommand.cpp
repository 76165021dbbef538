// talo-cli status check: the settings each printer holds otherwise than a profile.
#include "cli/Command.h"
#include "cli/Report.h"
#include "fleet/PrinterWords.h"
#include "settings/ProfileDrift.h"

namespace cli {

namespace {

// Loads the profile while the command line is read, so every printer is compared against the same
// settings; Show then turns each printer's drift into a verdict line and one row per difference.
class StatusCheckCommand final : public Command {
public:
    StatusCheckCommand()
        : Command({.name = "status check",
                   .usage = "status check --profile FILE.talo.json",
                   .summary = "the settings that differ from a profile, printer by printer"})
    {}

    QString About() const override
    {
        return QStringLiteral(
                   "Reads every printer's status as \"status get\" does and names each setting of the profile\n"
                   "the printer holds otherwise, with the profile's value and the printer's. Exit status %1 when\n"
                   "any printer differs.")
            .arg(kExitAttention);
    }
    QList<QCommandLineOption> OwnOptions() const override { return {ProfileOption()}; }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::CheckProfile;
        if (auto refused = Words(options, 0))
            return refused;
        // The profile option is shared and not required by the parser, so this command refuses its
        // absence itself.
        if (!options.Parser().isSet(QStringLiteral("profile")))
            return UsageError(QStringLiteral("status check compares with a profile: give --profile FILE.talo.json"));
        profile::Profile loaded;
        if (auto refused = ReadProfileOption(options, loaded))
            return refused;
        // The order holds the profile, so each printer's run compares against it.
        request.order.profile = std::move(loaded);
        return std::nullopt;
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
        // A result without drift adds nothing to the report.
        if (!result.drift)
            return;
        const std::vector<profile::Difference>& drift = *result.drift;
        // matches is true exactly when drift is empty. The heading counts the differences through
        // DifferingSettings, and each row labels its two values "profile" and "printer".
        shown.facts[QStringLiteral("matches")] = drift.empty();
        shown.facts[QStringLiteral("drift")] = DriftFacts(drift);
        shown.lines.append(Heading(result) +
                           (drift.empty()
                                ? QStringLiteral(": matches the profile")
                                : QStringLiteral(": %1 from the profile").arg(fleet::DifferingSettings(drift.size()))));
        for (const profile::Difference& d : drift)
            shown.lines.append(fleet::DifferenceRow(d, QStringLiteral("profile"), QStringLiteral("printer")));
    }
};

} // namespace

std::unique_ptr<Command> MakeStatusCheckCommand()
{
    return std::make_unique<StatusCheckCommand>();
}

} // namespace cli
