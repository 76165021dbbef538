#pragma once
#include <cstdint>
#include <string>

namespace sim {

// What the printer's sensors say: the paper roll, the cover, the cutter and the mechanism.
// The real-time status requests (DLE EOT n) report it; nothing else of the printer changes
// with it, so a test can turn a printer's paper out without touching its settings.
enum class PaperLevel { Ok, NearEnd, Out };

struct Sensors {
    PaperLevel paper = PaperLevel::Ok;
    bool coverOpen = false;
    bool feedButtonHeld = false;
    bool cutterError = false;
    bool unrecoverableError = false;
    bool recoverableError = false;
    bool operator==(const Sensors&) const = default;
};

// The one-byte reply to DLE EOT n for n = 1 (printer), 2 (off-line cause), 3 (error cause)
// and 4 (paper sensor), with the fixed bits every such reply carries (bits 1 and 4 set, 0 and
// 7 clear). n outside 1 to 4 has no reply: -1.
int RealTimeStatusByte(const Sensors& health, int n);

// One change of the sensors, as the simulator's options and control lines word it:
// "paper ok|near-end|out", "cover open|closed", "feed-button held|released",
// "cutter-error on|off", "unrecoverable on|off", "recoverable on|off", and "ready", which clears
// everything. False with the reason in error for anything else.
bool ApplyHealthChange(Sensors& health, const std::string& line, std::string& error);

// The sensors in the words above ("ready" when nothing is wrong).
std::string DescribeHealth(const Sensors& health);

} // namespace sim
