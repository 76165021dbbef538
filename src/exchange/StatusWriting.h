#pragma once
#include "exchange/ReplyReader.h"
#include "link/PortSettings.h"
#include "settings/PrinterStatus.h"

#include <cstdint>
#include <string>

class CPrinterPort;
class Clock;
class StatusReport;

// Which step of Set Status failed; after a switch the printer may hold a mix of old and new
// settings.
enum class SetStatusStep {
    None,            // every write went out and the printer answered afterwards
    BeginSetting,    // GS ( E function 1, the start of the user setting mode
    Acknowledgement, // its acknowledgement did not come, or not as it should: nothing was written
    Switch,          // GS ( E function 3 for the switch in failedSwitch
    EndSetting,      // GS ( E function 2, the end of the user setting mode
    PowerSave,       // the power-save setting
    SelectPrinter,   // ESC = 1
    Answer,          // every write went out, but the printer did not answer afterwards
};

struct SetStatusResult {
    SetStatusStep failed = SetStatusStep::None;
    int failedSwitch = 0; // the switch number, when a switch was not written
    // After a failed write: whether the end of the user setting mode and the printer selection
    // still went out, so the printer works again with whatever it took.
    bool modeEnded = false;
    // The printer closed the connection: a closed connection takes writes before it fails, so
    // which of those reached the printer is not known.
    bool linkLost = false;
    // Acknowledgement: not a byte of it came.
    bool silent = false;
    bool Ok() const { return failed == SetStatusStep::None; }
};

// What the user is told when a step of Set Status failed.
std::string WriteFailureText(const SetStatusResult& result);

// The bytes of one set-memory-switch command for a row of the record.
std::string SetSwitchCommand(int switchNumber, const MemorySwitchRow& row);

// The conversations that change or exercise the printer, over the status window's open port.
class StatusWriting {
public:
    StatusWriting(CPrinterPort& port, Clock& clock, InterfaceKind kind, StatusReport& report);

    // Set Status after its readiness check and the check of the entrance time: the user setting
    // mode with all eight switches, the power-save setting, the printer selected again, and the
    // printer's time to store them. No setting goes out before the printer has acknowledged the
    // user setting mode. Stops the settings at the first write that does not go out whole, so
    // the caller can say which, and then still tries to end the user setting mode and select
    // the printer, so it is not left waiting for settings. A connection found lost after the
    // writes fails too (step Answer): what reached the printer is not known. Whether the
    // printer still answers is the caller's to ask. Progress moves by the bar's step, which the
    // caller sets first.
    SetStatusResult WriteStatus(const PrinterStatus& status, int32_t powerSaveEnabled, int32_t powerSaveTime);

    // The status sheet and the code page sheet; true when the command went out whole.
    bool PrintStatusSheet();
    bool PrintCodePageSheet();

    // Waits of Set Status, in milliseconds.
    static constexpr int kAfterEndSettingMs = 100;
    static constexpr int kStoreWaitMs = 1000;

private:
    // The acknowledgement of the user setting mode, whole and as the printer sends it. silent
    // is set when not a byte of it came.
    bool Acknowledged(bool& silent);
    // The end of the user setting mode and the printer selection after a write failed at step.
    bool EndAfterFailure(SetStatusStep step);

    CPrinterPort& m_port;
    Clock& m_clock;
    StatusReport& m_report;
    ReplyReader m_reader;
};
