// talo-cli status save: one printer's status written to a status file or a profile.
#include "cli/Command.h"
#include "cli/Report.h"
#include "settings/StatusFile.h"

#include <QFile>

namespace cli {

namespace {

// Needs one printer and one file name, both checked before anything is read, because a single save
// path is shared by the whole order.
class StatusSaveCommand final : public Command {
public:
    StatusSaveCommand()
        : Command({.name = "status save",
                   .usage = "status save FILE.sts|FILE.talo.json",
                   .summary = "the same, written to a status file as Save Status does, or to a settings profile"})
    {}

    QString About() const override
    {
        return QStringLiteral(
            "Reads the status as \"status get\" does and writes it to a status file, the same 292 bytes\n"
            "as Save Status (a name without an extension gets .sts), or, for a name ending in\n"
            ".talo.json, to a settings profile: every setting in the pages' words. One printer only.");
    }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::SaveStatus;
        if (auto refused = Words(options, 1))
            return refused;
        // The one savePath cannot serve two printers, so exactly one target is required.
        if (request.targets.size() != 1)
            return UsageError(QStringLiteral("status save writes one file: name one printer"));
        // Refused before any printer is reached, not after its status has been read.
        const QString& name = options.Words().front();
        // A name of blanks only, such as "  ", is refused here; otherwise the extension step would
        // still turn it into a path.
        if (name.trimmed().isEmpty())
            return UsageError(QStringLiteral("status save: no file name was given"));
        // The name is encoded for the local file system before WithStatusExtension handles its
        // extension.
        request.order.savePath = statusfile::WithStatusExtension(QFile::encodeName(name).toStdString());
        return std::nullopt;
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
        // The status read is shown first; the "saved to" row and the file fact are added only when
        // the result has a saved path.
        AddStatusRead(result, shown);
        if (result.savedTo) {
            shown.facts[QStringLiteral("file")] = QString::fromStdString(*result.savedTo);
            shown.lines.append(Row(QStringLiteral("saved to"), QString::fromStdString(*result.savedTo)));
        }
    }
};

} // namespace

std::unique_ptr<Command> MakeStatusSaveCommand()
{
    return std::make_unique<StatusSaveCommand>();
}

} // namespace cli
