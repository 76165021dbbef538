// talo-cli status diff: the settings that differ between two of a printer, a status file and a
// profile.
#include "cli/Command.h"
#include "cli/Report.h"
#include "fleet/PrinterWords.h"
#include "fleet/SettingsFiles.h"
#include "fleet/ShownText.h"
#include "settings/ProfileDrift.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

namespace {

// Unlike the other status commands, this one runs its own round: it gathers the printers'
// statuses, adds them to the file sides, and prints a single comparison of the two sides instead
// of a report for each printer.
class StatusDiffCommand final : public Command {
public:
    StatusDiffCommand()
        : Command({.name = "status diff",
                   .usage = "status diff A B",
                   .summary = "the settings that differ between two of: a printer, a status file, a profile"})
    {}

    QString About() const override
    {
        return QStringLiteral(
                   "Compares two sets of settings, entry by entry in the pages' words. Each side is a status\n"
                   "file (*.sts), a profile (*.talo.json) or a printer (--host, --port, --usb): two files, a\n"
                   "file and a printer, or two printers. Exit status %1 when they differ.")
            .arg(kExitAttention);
    }
    Reach Reaches() const override { return Reach::FilesOrPrinters; }

    // The sides that are files, read before any printer is reached.
    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::ReadStatus;
        const QStringList& words = options.Words();
        // Printers count as sides too, so this relies on request.targets being filled before Read.
        // One file and one --host make 2 and are accepted; two files and a --usb make 3 and are
        // refused, and the message says 3.
        const qsizetype sides = words.size() + static_cast<qsizetype>(request.targets.size());
        if (sides != 2)
            return UsageError(QStringLiteral("status diff compares two: status files, profiles or printers (--host, "
                                             "--port, --usb), not %1")
                                  .arg(sides));
        for (const QString& name : words) {
            profile::Profile loaded;
            if (const std::optional<QString> refused = fleet::LoadSettingsFile(name, loaded))
                return Refusal{kExitFailed, *refused};
            // Files are loaded here, in the order given, so a bad file stops the command before
            // any printer is reached.
            m_files.emplace_back(name, std::move(loaded));
        }
        return std::nullopt;
    }

    // The files first, then the printers, each read as status get does.
    int Run(const Request& request, const Session& session) override
    {
        // Starting from a copy of the files puts files first and printers after them, in target
        // order; sides[0] is A and sides[1] is B.
        std::vector<std::pair<QString, profile::Profile>> sides = m_files;
        std::vector<std::optional<PrinterResult>> printers(request.targets.size());
        // Results are matched to targets by label. A target with no matching result keeps an empty
        // slot, and two targets with the same label both receive the result.
        const int status = RunRound(request, session, [&](const PrinterResult& result) {
            for (size_t i = 0; i < request.targets.size(); ++i)
                if (request.targets[i].label == result.printer)
                    printers[i] = result;
        });
        // Statuses at or above kExitSignalBase are passed straight back without any comparison.
        if (status >= kExitSignalBase)
            return status;
        for (const std::optional<PrinterResult>& result : printers) {
            // A side that is missing or failed ends the command. A failed result is printed
            // through the report first, and GraverStatus combines kExitFailed with the round's
            // status.
            if (!result || result->Failed()) {
                if (result)
                    session.report.Print(*result);
                return GraverStatus(status, kExitFailed);
            }
            // A printer side is named by its result's printer label, and its settings are built
            // from the status read together with its power save.
            sides.emplace_back(QString::fromStdString(result->printer),
                               profile::FromPrinter(*result->status, result->powerSave));
        }
        // Exactly two sides exist at this point: Read refused any other count, and every printer
        // either added a side or returned above.
        const std::vector<profile::Difference> differences = profile::Diff(sides[0].second, sides[1].second);
        const std::string text = request.json ? Json(sides, differences) : Text(sides, differences);
        const Streams& streams = session.streams;
        streams.out << text;
        streams.out.flush();
        // The stream is checked after flush, so a write that fails is reported on standard error
        // and the exit status shows the failure.
        if (!streams.out) {
            streams.err << "talo-cli: the comparison could not be written to standard output\n";
            return GraverStatus(status, kExitFailed);
        }
        // For example, two sides that differ in one setting give kExitAttention, combined with the
        // round's status.
        return GraverStatus(status, differences.empty() ? kExitOk : kExitAttention);
    }

private:
    using Sides = std::vector<std::pair<QString, profile::Profile>>;

    // Builds one compact JSON line. a and b are the sides' names, and in each difference the
    // expected value is A's and the found value is B's.
    static std::string Json(const Sides& sides, const std::vector<profile::Difference>& differences)
    {
        QJsonObject facts;
        facts[QStringLiteral("a")] = sides[0].first;
        facts[QStringLiteral("b")] = sides[1].first;
        facts[QStringLiteral("same")] = differences.empty();
        QJsonArray list;
        for (const profile::Difference& d : differences) {
            QJsonObject entry;
            entry[QStringLiteral("setting")] = d.key;
            entry[QStringLiteral("name")] = d.name;
            entry[QStringLiteral("a")] = d.expected;
            entry[QStringLiteral("b")] = d.found;
            list.append(entry);
        }
        facts[QStringLiteral("differences")] = list;
        return QJsonDocument(facts).toJson(QJsonDocument::Compact).toStdString() + '\n';
    }

    static std::string Text(const Sides& sides, const std::vector<profile::Difference>& differences)
    {
        // Side names are passed through EscapeControls, since file names and printer labels go to
        // a terminal as they are.
        QStringList lines{QStringLiteral("A: ") + EscapeControls(sides[0].first),
                          QStringLiteral("B: ") + EscapeControls(sides[1].first)};
        if (differences.empty())
            lines.append(QStringLiteral("no setting that both hold differs"));
        else
            lines.append(fleet::DifferingSettings(differences.size()) + u':');
        for (const profile::Difference& d : differences)
            lines.append(fleet::DifferenceRow(d, QStringLiteral("A"), QStringLiteral("B")));
        return lines.join(u'\n').toStdString() + '\n';
    }

    Sides m_files; // the sides that are files, by their names, in the order given
};

} // namespace

std::unique_ptr<Command> MakeStatusDiffCommand()
{
    return std::make_unique<StatusDiffCommand>();
}

} // namespace cli
