#pragma once
#include "fleet/BackEnds.h"
#include "fleet/PrinterTargets.h"
#include "settings/ProfileDrift.h"
#include "settings/SettingChanges.h"
#include "settings/SettingsProfile.h"
#include "exchange/PrinterHealth.h"
#include "settings/PrinterStatus.h"
#include "exchange/StatusReading.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class CliCommand { Identify, StatusGet, StatusSave, StatusSet, Send, Health, StatusCheck, StatusDiff, Profile };

// The command's words, as typed: "status get".
const char* CommandName(CliCommand command);

// What a command does on every printer, checked and prepared before any printer is reached.
struct JobOrder {
    CliCommand command = CliCommand::Identify;
    std::string savePath;                  // status save: a status file, or a profile by its extension
    std::optional<PrinterStatus> fromFile; // status set --from, as a load left the record
    SettingChanges changes;                // status set
    std::optional<profile::Profile> profile; // status set --profile, status check
    std::vector<uint8_t> fontImage;        // status set with a double-byte font to download
    std::vector<uint8_t> sendBytes;        // send
    // health: a printer that does not report its real-time status is a failure, not a state.
    bool requireStatus = false;
};

// How a printer's command ended; the numbers are the program's exit status.
enum class Failure {
    None = 0,
    Failed = 1,      // something on this side: a file, a choice the printer's state refuses
    Unreachable = 3, // no link, no answer, or a write that did not go out
    WrongAnswer = 4, // the printer answered, but not as a supported printer does
};

// What kind of failure a printer's command met, for a script to act on without reading the
// message: each kind belongs to one exit status.
enum class ErrorKind {
    None,
    Unreachable,  // no link: the connection refused, no route, the port could not be opened
    NoAnswer,     // linked, but the printer said nothing (or stopped taking data)
    Lost,         // the link went during the exchange
    NotSupported, // it answered, but not as a supported printer does
    Refused,      // the printer's state refuses a choice made
    Local,        // a file on this side could not be read or written
};

// The kind in one word, as --json gives it: "unreachable", "no-answer", "lost", "not-supported",
// "refused", "local"; empty for none.
const char* ErrorKindWord(ErrorKind kind);
// The exit status a failure of that kind gives.
Failure FailureOf(ErrorKind kind);

// What one printer's conversation gave, as far as it got: each fact is there once the exchange
// that learns it has succeeded, whether or not the command as a whole did. Shown by the report.
struct PrinterResult {
    std::string printer; // the target's label
    CliCommand command = CliCommand::Identify;
    Failure failure = Failure::None;
    ErrorKind errorKind = ErrorKind::None;
    std::string error; // in words, with the windows' messages; empty on success

    std::optional<std::string> maker; // as the printer gave them, once identified
    std::optional<std::string> model;
    std::optional<PrinterTexts> texts; // firmware version and language
    // The status as read (status get, status save) or as written (status set).
    std::optional<PrinterStatus> status;
    PowerSaveSetting powerSave;
    std::optional<std::string> savedTo;   // status save: the file written
    std::optional<std::string> message;   // status set: the status window's closing message
    std::optional<size_t> fontBytes;      // status set: the size of the font image downloaded
    std::optional<int> bytesSent;         // send: how many bytes went out
    std::optional<PrinterHealth> health;  // health
    // status check: each setting of the profile the printer holds otherwise.
    std::optional<std::vector<profile::Difference>> drift;

    // The printer needs someone (health) or is not set as the profile says (status check).
    bool NeedsAttention() const
    {
        return (health && health->NeedsAttention()) || (drift && !drift->empty());
    }
};

// How far a printer's conversation has come, for a front end that shows it per printer.
enum class JobStage {
    Connected,       // the link is open
    Identified,      // the printer answered as a supported one
    StatusRead,      // its memory switches and power save were read
    Writing,         // status set: the checks passed, the writes go out
    SwitchesWritten, // status set: every switch and the power save went out
};

// Told how far a long transfer to a printer has come.
class TransferProgress {
public:
    virtual ~TransferProgress() = default;
    virtual void Update(const std::string& printer, size_t done, size_t total) = 0;
    virtual void Finish(const std::string& printer) = 0;
    // Each stage as it is reached; a terminal shows only the long transfers.
    virtual void Reached(const std::string& /*printer*/, JobStage /*stage*/) {}
};

// Opens the printer's link, identifies the printer as Check Communication does (except for
// health, which asks only the real-time status), runs the command's exchanges and closes the link. Every wait is bounded by the link's and the
// exchanges' own bounds.
PrinterResult RunPrinterJob(const PrinterTarget& target, const JobOrder& order, const BackEndsFactory& makeBackEnds,
                            TransferProgress* progress);
