#pragma once
#include "cli/Cli.h"
#include "cli/Command.h"
#include "cli/Options.h"
#include "fleet/PrinterJob.h"
#include "settings/ProfileDrift.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace cli {

// What talo-cli shows on the terminal: each printer's result as it comes (text for a person, or
// one JSON object a line), failures on standard error with the windows' messages, and one
// progress bar for the long transfers while standard error is a terminal.
class Report : public TransferProgress {
public:
    // The command says what each printer's result shows, and names the long transfers the bar
    // follows.
    Report(const Streams& streams, bool json, const Command& command);

    // Thread-safe: printers finish on the pool's threads. A time (--watch) begins the text and
    // is the JSON's "time".
    void Print(const PrinterResult& result, const QString& time = {});
    void Update(const std::string& printer, size_t done, size_t total) override;
    void Finish(const std::string& printer) override;

    // Why the results could not all be written (a closed pipe, a full disk); empty while they
    // could.
    std::string OutputFailure() const;
    // Standard output's reader was found gone before anything more was written.
    void NoteOutputGone();

private:
    // A result in both forms: as --json prints it, every fact the printer gave, "ok" and, on
    // failure, "error" and "errorKind"; as a person reads a success, a heading, then the facts
    // in a column.
    Shown Render(const PrinterResult& result) const;
    // One result on standard output.
    void Out(const std::string& text);
    static std::string Indented(const std::string& text);
    void DrawBar();
    void ClearBar();

    const Streams& m_streams;
    const bool m_json;
    const Command& m_command;
    const std::string m_barTitle;
    mutable std::mutex m_mutex;
    std::string m_outputFailure;
    std::map<std::string, std::pair<size_t, size_t>> m_transfers;
    bool m_barShown = false;
    int m_shownPercent = -1;
};

// What the commands show their results with.

// The printer as the text output names it: "10.0.4.12:9100", or with the name its hosts file
// gives it, "10.0.4.12:9100 (shop-12-till-1)".
QString Who(const PrinterResult& result);
// The printer's name, maker and model: "10.0.0.5:9100: QUELDOR KVT-610RX".
QString Heading(const PrinterResult& result);
// One line of a printer's facts: the caption, then the value in a column.
QString Row(const QString& caption, const QString& value);
// The firmware version and the language the printer gave, empty when it gave none.
PrinterTexts TextsOf(const PrinterResult& result);
// The switches as eight pins each and the named choices of the printer setting page.
void AddStatus(const PrinterStatus& status, const PowerSaveSetting& powerSave, Shown& shown);
// A status as read: the heading with the firmware version and the language, then the status.
void AddStatusRead(const PrinterResult& result, Shown& shown);
// An entry's value as the profile file holds it: the entrance time a number, every other entry
// its word.
QJsonValue SettingValue(const QString& key, const QString& value);
// The differences as --json gives them.
QJsonArray DriftFacts(const std::vector<profile::Difference>& differences);

// The help on standard output: kExitOk, or kExitFailed (said on standard error) when it could
// not be written.
int PrintHelp(const QString& help, const Streams& streams);
// Why the command line cannot run, on standard error; gives the refusal's status.
int PrintRefusal(const Refusal& refusal, const Streams& streams);
// The request's notes, on standard error before any printer is reached.
void PrintNotes(const QStringList& notes, const Streams& streams);
// Says on standard error why the results stopped, and how many printers were never begun.
void PrintOutputFailure(const std::string& failure, size_t notStarted, size_t printers, const Streams& streams);
// That a signal stopped the round, and how many printers it kept from starting.
void PrintStopped(int signal, size_t notStarted, size_t printers, const Streams& streams);

} // namespace cli
