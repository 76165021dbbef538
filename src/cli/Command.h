#pragma once
#include "cli/Cli.h"
#include "cli/Options.h"
#include "cli/Request.h"
#include "fleet/PrinterJob.h"

#include <QCommandLineOption>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class StopSignals;

namespace cli {

class Report;

// What a command runs with besides its request.
struct Session {
    const Streams& streams;
    const BackEndsFactory& makeBackEnds;
    Report& report;
    const StopSignals* stop; // null while signals are not caught
};

// What a printer's result shows: its facts for --json, and for a person, when it succeeded, lines.
struct Shown {
    QJsonObject facts;
    QStringList lines;
};

// Which printers a command reaches.
enum class Reach {
    Printers,        // at least one printer
    FilesOrPrinters, // its sides may all be files
    FilesOnly,       // none: it turns files, and a signal ends it as any program's
};

// One talo-cli command: its name, its help, its options, the reading of its command line and its
// run. Each is a class in a file of its own, named in cli/CommandList.h; one instance serves one
// command line.
class Command {
public:
    // How a command is called and what the general help says of it.
    struct Names {
        const char* name;    // its words, as typed: "status get"
        const char* usage;   // after "talo-cli ": "status save FILE.sts|FILE.talo.json"
        const char* summary; // its line in the general help
    };

    explicit Command(const Names& names) : m_names(names) {}
    virtual ~Command() = default;

    const char* Name() const { return m_names.name; }
    const char* Usage() const { return m_names.usage; }
    const char* Summary() const { return m_names.summary; }
    // The paragraph its own help begins with, without a line break at its end.
    virtual QString About() const = 0;
    // The options of its own, after the ones every command takes, in the order its help lists
    // them.
    virtual QList<QCommandLineOption> OwnOptions() const { return {}; }
    // What its help says after the options (the exit statuses follow).
    virtual QString MoreHelp() const { return {}; }

    virtual Reach Reaches() const { return Reach::Printers; }
    // The long transfers the progress bar follows.
    virtual const char* TransferName() const { return "font download"; }

    // Reads the words after its name and its own options, with every file they name, into the
    // request, whose printers and common options are read already. Empty when it can run. By
    // default it takes no words.
    virtual std::optional<Refusal> Read(const Options& options, Request& request);
    // Runs the request and gives the exit status. By default one round over the printers, each
    // result shown as it comes.
    virtual int Run(const Request& request, const Session& session);
    // What a printer's result shows beyond who the printer is and how it ended.
    virtual void Show(const PrinterResult& result, Shown& shown) const;

    // A command that reads the whole command line after its name itself, with options of its own
    // and none of the printers' (render, exporter): known only as the first word, and run by
    // RunAlone.
    virtual bool ReadsItsOwnLine() const { return false; }
    virtual int RunAlone(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds);
    // It paints pictures, and so needs fonts and painting (never a screen).
    virtual bool Paints() const { return false; }

protected:
    static std::optional<Refusal> UsageError(const QString& text) { return Refusal{kExitUsage, text}; }
    // Refused unless the command line has wanted words after the command's name (0 or 1).
    std::optional<Refusal> Words(const Options& options, qsizetype wanted) const;

private:
    Names m_names;
};

// Every command, in the order the general help lists them: a new instance of each.
std::vector<std::unique_ptr<Command>> AllCommands();

// One round over every printer of the request, each result handed to shown as it comes. Gives
// the gravest exit status, or the output failure's when the results could not be written, or
// the signal's when one asked talo-cli to stop.
int RunRound(const Request& request, const Session& session, const std::function<void(const PrinterResult&)>& shown);

// A profile named by --profile, read before any printer is reached; refused (status 1) when it
// cannot be read.
std::optional<Refusal> ReadProfileOption(const Options& options, profile::Profile& loaded);
// The font image a double-byte font choice downloads, read before any printer is written: a
// printer switched to a font whose image never comes is worse off than one left untouched.
std::optional<Refusal> ReadFontImage(std::optional<int32_t> doubleByteFont, JobOrder& order);

} // namespace cli
