// talo-cli profile: a status file as a settings profile, and back. No printer is reached.
#include "cli/Command.h"
#include "cli/Report.h"
#include "fleet/SettingsFiles.h"
#include "fleet/ShownText.h"
#include "settings/ProfileFile.h"
#include "settings/ProfileJson.h"
#include "settings/StatusFile.h"

#include <QFile>

namespace cli {

namespace {

// Turns a status file into a profile or back, checking the whole command line in Read before Run
// touches any file.
class ProfileCommand final : public Command {
public:
    ProfileCommand()
        : Command({.name = "profile",
                   .usage = "profile FILE.sts | profile FILE.talo.json --to-sts -o FILE.sts",
                   .summary = "a status file as a readable settings profile, and back"})
    {}

    QString About() const override
    {
        return QStringLiteral(
            "Writes a status file as a settings profile (to standard output, or to --output), or with\n"
            "--to-sts a profile as a status file. A status file turned into a profile and back is the\n"
            "same file, byte for byte. No printer is reached.");
    }
    QList<QCommandLineOption> OwnOptions() const override
    {
        return {
            QCommandLineOption(
                QStringLiteral("to-sts"),
                QStringLiteral("Turn a profile into a status file (give --output) instead of a status file "
                               "into a profile.")),
            QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")},
                               QStringLiteral("Write the result to FILE instead of standard output (a status file must "
                                              "go to a file)."),
                               QStringLiteral("FILE")),
        };
    }
    // Reaches only files, so the run needs no printer targets.
    Reach Reaches() const override { return Reach::FilesOnly; }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        // Any printer given on the line is refused, as nothing here reaches one.
        if (!request.targets.empty())
            return UsageError(QStringLiteral("profile turns files; it reaches no printer"));
        if (auto refused = Words(options, 1))
            return refused;
        const QCommandLineParser& parser = options.Parser();
        // front() relies on Words having refused a line without its one word.
        m_input = options.Words().front();
        m_output = parser.value(QStringLiteral("output"));
        m_toStatusFile = parser.isSet(QStringLiteral("to-sts"));
        // Extensions are checked on the name as the file system sees it.
        const std::string input = QFile::encodeName(m_input).toStdString();
        // --to-sts needs a profile as input and a .sts file as output; otherwise the input must be
        // a status file and the output is optional.
        if (m_toStatusFile) {
            if (!profile::HasProfileExtension(input))
                return UsageError(QStringLiteral("profile --to-sts turns a profile (*.talo.json) into a status file"));
            if (m_output.isEmpty() || !statusfile::HasStatusExtension(QFile::encodeName(m_output).toStdString()))
                return UsageError(QStringLiteral("profile --to-sts writes a status file: give --output FILE.sts"));
        } else if (!statusfile::HasStatusExtension(input)) {
            return UsageError(
                QStringLiteral("profile turns a status file (*.sts) into a profile, or with --to-sts back"));
        }
        return std::nullopt;
    }

    // Relies on the fields Read set, so Read must have run and given no refusal first.
    int Run(const Request&, const Session& session) override
    {
        const Streams& streams = session.streams;
        const std::string output = QFile::encodeName(m_output).toStdString();
        // Names the file with its controls escaped, then the reason, and ends with the failure
        // status.
        auto failed = [&streams](const QString& name, const std::string& reason) {
            streams.err << "talo-cli: " << EscapeControls(name, true).toStdString() << ": " << reason << '\n';
            return kExitFailed;
        };
        if (m_toStatusFile) {
            profile::Profile loaded;
            // A profile that cannot be loaded ends with the failure status and its refusal text.
            if (const std::optional<QString> refused = fleet::LoadProfileFile(m_input, loaded))
                return PrintRefusal(Refusal{kExitFailed, *refused}, streams);
            QStringList notes;
            const PrinterStatus record = profile::ToStatusRecord(loaded, notes);
            // The notes are printed before saving, so they appear even when the save fails.
            PrintNotes(notes, streams);
            const statusfile::Result saved = statusfile::Save(output, record);
            return saved.ok ? kExitOk : failed(m_output, saved.reason);
        }
        PrinterStatus record;
        if (const statusfile::Result read = statusfile::Read(QFile::encodeName(m_input).toStdString(), record);
            !read.ok)
            return failed(m_input, read.reason);
        const profile::Profile made = profile::FromStatusRecord(record);
        // Without --output the profile goes to standard output as JSON.
        if (!output.empty()) {
            QString error;
            return profile::Save(output, made, error) ? kExitOk : failed(m_output, error.toStdString());
        }
        const QByteArray json = profile::ToJson(made);
        streams.out << json.toStdString();
        streams.out.flush();
        // Flushed before the stream's state is tested, so a failed write is caught here.
        return streams.out ? kExitOk : failed(QStringLiteral("standard output"), "the profile could not be written");
    }

private:
    QString m_input;  // the file to turn
    QString m_output; // where the result goes; empty: standard output
    bool m_toStatusFile = false;
};

} // namespace

std::unique_ptr<Command> MakeProfileCommand()
{
    return std::make_unique<ProfileCommand>();
}

} // namespace cli
