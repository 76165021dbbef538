#pragma once
#include "link/PortSettings.h"

#include <array>
#include <cstdint>
#include <vector>

class CPrinterPort;
class Clock;

// What needs someone at the printer, as its real-time status requests (DLE EOT 1 to 4) tell
// it. A fleet check asks this of many printers in a round; no exchange of the windows sends
// these requests.
enum class HealthCondition {
    OffLine,
    CoverOpen,
    PaperNearEnd,
    PaperOut,
    FeedButtonHeld,
    CutterError,
    UnrecoverableError,
    RecoverableError,
};

struct HealthConditionInfo {
    HealthCondition condition;
    const char* words; // as a person reads it: "paper out"
    const char* key;   // as a script reads it: "paperOut"
    int request;       // the n of DLE EOT n whose reply carries it
    uint8_t mask;      // the reply's bits that say it (any of them)
};

// Every condition, in the order reports list them.
inline constexpr std::array<HealthConditionInfo, 8> kHealthConditions{{
    {HealthCondition::OffLine, "off-line", "offLine", 1, 0x08},
    {HealthCondition::CoverOpen, "cover open", "coverOpen", 2, 0x04},
    {HealthCondition::PaperNearEnd, "paper near its end", "paperNearEnd", 4, 0x0C},
    {HealthCondition::PaperOut, "paper out", "paperOut", 4, 0x60},
    {HealthCondition::FeedButtonHeld, "feed button held", "feedButtonHeld", 1, 0x40},
    {HealthCondition::CutterError, "cutter error", "cutterError", 3, 0x08},
    {HealthCondition::UnrecoverableError, "unrecoverable error", "unrecoverableError", 3, 0x20},
    {HealthCondition::RecoverableError, "recoverable error", "recoverableError", 3, 0x40},
}};

struct PrinterHealth {
    // The printer answered all four requests with status bytes. A printer that does not is
    // not known to be unwell: it does not report its status.
    bool reported = false;
    // The replies to DLE EOT 1 to 4; -1 where none came.
    std::array<int, 4> replies{-1, -1, -1, -1};

    bool Has(HealthCondition condition) const;
    // The conditions present, in the table's order. A paper out is not also near its end.
    std::vector<HealthCondition> Conditions() const;
    bool NeedsAttention() const { return reported && !Conditions().empty(); }
    bool operator==(const PrinterHealth&) const = default;
};

const HealthConditionInfo& InfoOf(HealthCondition condition);

// The health that four replies give (-1 for a request that got none). A byte without the fixed
// bits of a status reply is no reply.
PrinterHealth DecodeHealth(const std::array<int, 4>& replies);

// Asks the four requests over the open port and waits at most kHealthReplyMs for each reply;
// a printer that does not answer the first is not asked the others.
class HealthReading {
public:
    static constexpr int kHealthReplyMs = 1000;
    // The slice of a wait on a stream link, whose reads end at once.
    static constexpr int kPollMs = 10;

    HealthReading(CPrinterPort& port, Clock& clock, InterfaceKind kind);
    PrinterHealth Read();

private:
    int AwaitByte();

    CPrinterPort& m_port;
    Clock& m_clock;
    InterfaceKind m_kind;
};
