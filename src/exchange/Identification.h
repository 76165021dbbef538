#pragma once
#include "link/PortSettings.h"

#include <string>

class CPrinterPort;
class Clock;

// How identifying the printer on an open port ended.
enum class IdentifyResult {
    Connected,   // a supported model of our maker answered
    PortError,   // the reset command could not be written
    NoPrinterId, // no 'c' came back to the ID query
    WrongMaker,  // the maker name is not ours
    WrongModel,  // the model is not one we support
};

struct Identification {
    IdentifyResult result = IdentifyResult::PortError;
    std::string maker; // as read; empty when the exchange ended before it
    std::string model;
};

// What the main window tells the user about a result; every result but Connected is a failure.
const char* IdentifyMessage(IdentifyResult result);

// Resets the printer on an open port, asks for its ID byte, its maker and its model name,
// and judges them. Leaves the port open whatever the result.
Identification IdentifyPrinter(CPrinterPort& port, Clock& clock, InterfaceKind kind);

// Makes the printer print its self-test page and waits while it does.
void RunSelfTest(CPrinterPort& port, Clock& clock);

// Waits of the identification exchange, in milliseconds.
namespace identification {
inline constexpr int kAfterMakerPauseMs = 500;
inline constexpr int kSelfTestPauseMs = 4300;
} // namespace identification
