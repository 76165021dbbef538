#pragma once
#include <array>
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
    bool drawerOpen = false; // the drawer's switch, on pin 3 of its connector
    bool operator==(const Sensors&) const = default;
};

// The one-byte reply to DLE EOT n for n = 1 (printer), 2 (off-line cause), 3 (error cause)
// and 4 (paper sensor), with the fixed bits every such reply carries (bits 1 and 4 set, 0 and
// 7 clear). n outside 1 to 4 has no reply: -1.
int RealTimeStatusByte(const Sensors& health, int n);

// The printer is off-line for these and holds what it was given to print until they clear.
bool HoldsPrinting(const Sensors& health);

// The automatic status (GS a): four bytes, each with its fixed bits, so a client tells them from
// every other reply (byte 1: bits 0 and 1 clear, 4 set, 7 clear; bytes 2 to 4: bits 4 and 7
// clear). Byte 1: bit 2 the drawer's pin 3, bit 3 off-line, bit 5 cover open, bit 6 the feed
// button held. Byte 2: bit 2 a mechanical (recoverable) error, bit 3 the cutter, bit 5
// unrecoverable, bit 6 recovers by itself. Byte 3: bits 0 and 1 the near-end sensor, bits 2
// and 3 the end sensor. Byte 4: nothing this printer reports.
std::array<uint8_t, 4> AutomaticStatus(const Sensors& health);

// The parts of the automatic status that GS a n selects by bit: 0 the drawer, 1 on-line or
// off-line, 2 the errors, 3 the paper sensors. The status is sent again when one of the parts n
// selects changes.
uint8_t AutomaticStatusChanges(const Sensors& before, const Sensors& after);

// The one-byte reply to GS r n: n 1 or 49 the paper sensors (bits 0 and 1 near-end, 2 and 3
// end), n 2 or 50 the drawer (bit 0 its pin 3); bits 4 and 7 clear. -1 for other n.
int TransmitStatusByte(const Sensors& health, int n);

// One change of the sensors, as the simulator's options and control lines word it:
// "paper ok|near-end|out", "cover open|closed", "feed-button held|released",
// "cutter-error on|off", "unrecoverable on|off", "recoverable on|off", "drawer open|closed", and
// "ready", which clears everything. False with the reason in error for anything else.
bool ApplyHealthChange(Sensors& health, const std::string& line, std::string& error);

// The sensors in the words above ("ready" when nothing is wrong).
std::string DescribeHealth(const Sensors& health);

} // namespace sim
