#pragma once
#include "exchange/PrinterHealth.h"
#include "exchange/StatusReading.h"
#include "fleet/BackEnds.h"
#include "fleet/PrinterTargets.h"
#include "settings/PrinterStatus.h"
#include "settings/ProfileDrift.h"
#include "settings/SettingChanges.h"
#include "settings/SettingsProfile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a job does on a printer, after opening its link.
enum class PrinterTask {
    Identify,     // who the printer is, its firmware version and language
    ReadStatus,   // its memory switches and power save, as Get Status reads them
    SaveStatus,   // the same, written to a status file or a profile
    SetStatus,    // Set Status with the changes, the status file's switches or a profile
    CheckProfile, // its status, and each setting a profile names that it holds otherwise
    Send,         // printer commands, as Write Command sends them
    Health,       // its real-time status alone, without identifying it
};

// What a task does on every printer, checked and prepared before any printer is reached.
struct JobOrder {
    PrinterTask task = PrinterTask::Identify;
    std::string savePath; // SaveStatus: a status file, or a profile by its extension
    // SaveStatus of many printers: each printer's own file by its target's label, in place of
    // savePath.
    std::map<std::string, std::string> savePaths;
    std::optional<PrinterStatus> fromFile;   // SetStatus from a status file, as a load left the record
    SettingChanges changes;                  // SetStatus
    std::optional<profile::Profile> profile; // SetStatus with a profile, CheckProfile
    std::vector<uint8_t> fontImage;          // SetStatus with a double-byte font to download
    std::vector<uint8_t> sendBytes;          // Send
    // Health: a printer that does not report its real-time status is a failure, not a state.
    bool requireStatus = false;
    // Health: a printer that reported its status is then also identified, with its firmware
    // version and language, as Identify does; identification initialises the printer, so only
    // when asked. A printer that does not identify itself fails.
    bool identifyToo = false;
};

// What kind of failure a printer's job met, for a front end to act on without reading the
// message.
enum class ErrorKind {
    None,
    Unreachable,  // no link: the connection refused, no route, the port could not be opened
    NoAnswer,     // linked, but the printer said nothing (or stopped taking data)
    Lost,         // the link went during the exchange
    NotSupported, // it answered, but not as a supported printer does
    Refused,      // the printer's state refuses a choice made
    Local,        // a file on this side could not be read or written
};

// How a printer's job ended, as a front end tells it apart: each kind of failure belongs to
// one of these.
enum class Failure {
    None,
    ThisSide,    // something on this side: a file, a choice the printer's state refuses
    Unreachable, // no link, no answer, or a write that did not go out
    WrongAnswer, // the printer answered, but not as a supported printer does
};

// The failure a kind of error is.
Failure FailureOf(ErrorKind kind);

// What one printer's conversation gave, as far as it got: each fact is there once the exchange
// that learns it has succeeded, whether or not the job as a whole did.
struct PrinterResult {
    std::string printer; // the target's label
    std::string name;    // the target's name, if a hosts file gave one
    PrinterTask task = PrinterTask::Identify;
    Failure failure = Failure::None;
    ErrorKind errorKind = ErrorKind::None;
    std::string error; // in words, with the windows' messages; empty on success
    // How long the printer's conversation took, from the first attempt to reach it to its end,
    // on its own clock.
    int64_t durationMs = 0;

    std::optional<std::string> maker; // as the printer gave them, once identified
    std::optional<std::string> model;
    std::optional<PrinterTexts> texts; // firmware version and language
    // The status as read (ReadStatus, SaveStatus, CheckProfile) or as written (SetStatus).
    std::optional<PrinterStatus> status;
    PowerSaveSetting powerSave;
    std::optional<std::string> savedTo;  // SaveStatus: the file written
    std::optional<std::string> message;  // SetStatus: the status window's closing message
    std::optional<size_t> fontBytes;     // SetStatus: the size of the font image downloaded
    std::optional<int> bytesSent;        // Send: how many bytes went out
    std::optional<PrinterHealth> health; // Health
    // CheckProfile: each setting of the profile the printer holds otherwise.
    std::optional<std::vector<profile::Difference>> drift;

    // The job failed.
    bool Failed() const { return failure != Failure::None; }
    // The printer needs someone (Health) or is not set as the profile says (CheckProfile).
    bool NeedsAttention() const { return (health && health->NeedsAttention()) || (drift && !drift->empty()); }
};

// How far a printer's conversation has come, for a front end that shows it per printer.
enum class JobStage {
    Connected,       // the link is open
    Identified,      // the printer answered as a supported one
    StatusRead,      // its memory switches and power save were read
    Writing,         // SetStatus: the checks passed, the writes go out
    SwitchesWritten, // SetStatus: every switch and the power save went out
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
// Health, which asks only the real-time status), runs the task's exchanges and closes the link.
// Every wait is bounded by the link's and the exchanges' own bounds.
PrinterResult RunPrinterJob(const PrinterTarget& target, const JobOrder& order, const BackEndsFactory& makeBackEnds,
                            TransferProgress* progress);
