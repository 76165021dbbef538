#pragma once
#include "exchange/ReplyReader.h"
#include "link/PortSettings.h"
#include "settings/PrinterStatus.h"

#include <optional>
#include <string>

class CPrinterPort;
class Clock;

// The printer's identification texts, as the printer setting page shows them.
struct PrinterTexts {
    std::string firmwareVersion; // empty until the printer has been identified in this window
    std::string printerModel;
    std::string language;
};

// The messages of the status reads; the window gives them their texts, titles and icons.
enum class StatusMessage {
    NotOurPrinterName,   // the model name lacks "KVT-"
    OtherCompanyProduct, // follows the one above: the readiness check failed on the model
    CantConnectPrinter,  // no 'c' to the version query, or no model name at all
};

// The words of a message, as the status window shows them.
const char* StatusMessageText(StatusMessage message);

// What the status window shows of a status exchange while it runs.
class StatusReport {
public:
    virtual ~StatusReport() = default;
    virtual void SetProgress(int position) = 0;
    // One step of the progress bar, by the bar's own step (0 until Set Status sets one).
    virtual void StepProgress() = 0;
    virtual void ShowMessage(StatusMessage message) = 0;
    // The identification texts were just read: show them (only them; nothing the user may have
    // typed elsewhere on the page is touched).
    virtual void ShowIdentification(const PrinterTexts& texts) = 0;
};

// The conversations that learn the printer's state, over the status window's open port. Stream
// links (serial, parallel) read replies a byte or a few at a time and drain stray bytes; packet
// links (USB, Ethernet) read a whole reply at once after a longer wait.
class StatusReading {
public:
    StatusReading(CPrinterPort& port, Clock& clock, InterfaceKind kind, StatusReport& report);

    // True when a supported printer answered and is ready; shows its own messages. Identifies
    // the model once per window: while texts.firmwareVersion is not empty nothing is asked again.
    bool CheckPrinterReady(PrinterTexts& texts);
    bool CheckPrinterModel(PrinterTexts& texts);
    // Fills texts.firmwareVersion and texts.language. True when both replies came whole: the
    // printer is still there and answering.
    bool ReadPrinterInfo(PrinterTexts& texts);
    // Get Status after its readiness check: the eight switches into status (pins 1 to 8 of every
    // row), the power-save settings, then the printer selected again. Progress from 0 to 100.
    // Nothing, with the message of a printer that is not ready and status untouched, when the
    // printer is gone: the link was lost, or a switch reply or the power-save reply did not
    // come whole. A garbled reply that came whole is still a reading.
    std::optional<PowerSaveSetting> ReadStatus(PrinterStatus& status);

    // The printer's time to look up its power save before the reply is awaited.
    static constexpr int kPowerSaveWaitMs = 100;

private:
    // The message of a printer that is not ready; the readiness check then fails.
    bool CantConnect();
    // A text reply, and on a stream link the line emptied after it.
    // whole turns false when the reply did not come whole.
    std::string ReadText(int packetReadSize, bool& whole);
    // False when the reply did not come whole; the row is then untouched.
    bool ReadSwitch(int row, PrinterStatus& status);

    CPrinterPort& m_port;
    Clock& m_clock;
    InterfaceKind m_kind;
    StatusReport& m_report;
    ReplyReader m_reader;
};
