// talo-cli status save: a printer's status written to a status file or a profile, or each
// printer's to a file of its own in a folder.
#include "cli/Command.h"
#include "cli/Report.h"
#include "settings/ProfileJson.h"
#include "settings/StatusFile.h"

#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

// The extensions --dir takes, each in any case as a single file's name takes it; the first is
// the default.
const QString kProfileExtension = QString::fromLatin1(profile::kExtension);
const QString kStatusExtension = QStringLiteral(".sts");

class StatusSaveCommand final : public Command {
public:
    StatusSaveCommand()
        : Command({.name = "status save",
                   .usage = "status save FILE.sts|FILE.talo.json|--dir DIR",
                   .summary = "the same, written to a status file as Save Status does, or to a settings profile"})
    {}

    QString About() const override
    {
        return QStringLiteral(
            "Reads the status as \"status get\" does and writes it to a status file, the same 292 bytes\n"
            "as Save Status (a name without an extension gets .sts), or, for a name ending in\n"
            ".talo.json, to a settings profile: every setting in the pages' words. One printer only,\n"
            "or with --dir DIR any number: each printer's own file in DIR, named by the printer's name\n"
            "in its hosts file or else by its address (10.0.4.12:9100 -> 10.0.4.12_9100.talo.json);\n"
            "a profile unless the one word after \"status save\" is .sts. A printer that fails gets no\n"
            "file; names that would be the same file are refused before any printer is reached.");
    }
    QList<QCommandLineOption> OwnOptions() const override
    {
        return {QCommandLineOption(QStringLiteral("dir"),
                                   QStringLiteral("Save every printer's status to a file of its own in this existing "
                                                  "folder; the word after \"status save\", if any, is the files' "
                                                  "extension: .talo.json (the default) or .sts."),
                                   QStringLiteral("DIR"))};
    }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::SaveStatus;
        if (options.Parser().isSet(QStringLiteral("dir")))
            return ReadFolder(options, request);
        if (auto refused = Words(options, 1))
            return refused;
        if (request.targets.size() != 1)
            return UsageError(QStringLiteral("status save writes one file: name one printer"));
        // Refused before any printer is reached, not after its status has been read.
        const QString& name = options.Words().front();
        if (name.trimmed().isEmpty())
            return UsageError(QStringLiteral("status save: no file name was given"));
        request.order.savePath = statusfile::WithStatusExtension(QFile::encodeName(name).toStdString());
        return std::nullopt;
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
        AddStatusRead(result, shown);
        if (result.savedTo) {
            shown.facts[QStringLiteral("file")] = QString::fromStdString(*result.savedTo);
            shown.lines.append(Row(QStringLiteral("saved to"), QString::fromStdString(*result.savedTo)));
        }
    }

private:
    // Each printer's file in the folder, its kind by the extension as a single file's name
    // picks it. Everything that would stop a file from being written is refused before any
    // printer is reached: a folder that is not one, and two printers that would share a file.
    std::optional<Refusal> ReadFolder(const Options& options, Request& request) const
    {
        const QStringList& words = options.Words();
        if (words.size() > 1)
            return UsageError(QStringLiteral("status save --dir takes at most the files' extension, not \"%1\"")
                                  .arg(words.join(u' ')));
        QString extension = kProfileExtension;
        if (!words.isEmpty()) {
            extension = words.front();
            if (extension.compare(kProfileExtension, Qt::CaseInsensitive) != 0 &&
                extension.compare(kStatusExtension, Qt::CaseInsensitive) != 0)
                return UsageError(
                    QStringLiteral("status save --dir takes the files' extension, %1 (the default) or %2, "
                                   "not \"%3\"")
                        .arg(kProfileExtension, kStatusExtension, extension));
        }
        const QString dir = options.Parser().value(QStringLiteral("dir"));
        const QFileInfo folder(dir);
        if (dir.isEmpty() || !folder.isDir())
            return Refusal{kExitFailed, QStringLiteral("status save --dir %1: %2")
                                            .arg(dir, folder.exists() ? QStringLiteral("not a folder")
                                                                      : QStringLiteral("no such folder"))};
        if (!folder.isWritable())
            return Refusal{kExitFailed, QStringLiteral("status save --dir %1: the folder cannot be written").arg(dir)};

        // Compared in any case: a folder on a disk that ignores case would make them one file.
        std::vector<std::pair<QString, const PrinterTarget*>> names;
        for (const PrinterTarget& target : request.targets) {
            const QString name = targets::FileNameOf(target, extension);
            for (const auto& [taken, other] : names)
                if (taken.compare(name, Qt::CaseInsensitive) == 0)
                    return UsageError(QStringLiteral("status save --dir: %1 and %2 would both be saved as %3; "
                                                     "give them names of their own in the hosts file")
                                          .arg(QString::fromStdString(other->label),
                                               QString::fromStdString(target.label), Path(dir, taken)));
            names.emplace_back(name, &target);
        }
        for (const auto& [name, target] : names)
            request.order.savePaths[target->label] = QFile::encodeName(Path(dir, name)).toStdString();
        return std::nullopt;
    }

    static QString Path(const QString& dir, const QString& name)
    {
        return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
    }
};

} // namespace

std::unique_ptr<Command> MakeStatusSaveCommand()
{
    return std::make_unique<StatusSaveCommand>();
}

} // namespace cli
