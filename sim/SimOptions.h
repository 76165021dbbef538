#pragma once
#include "sim/PrinterSim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The command line of talo-printer-sim.
struct SimOptions {
    PrinterSim printer; // identity and faults as given
    std::string host = "127.0.0.1";
    uint16_t port = 9100;
    bool allowAny = false;  // listen on addresses other than loopback
    bool pty = false;       // serve on a pseudo-terminal instead of TCP
    int count = 1;          // printers, on consecutive ports from port (or each chosen by the system)
    std::string paperDir;   // writes the printed paper there as numbered PNG files
    bool show = false;      // shows the paper in a window
    int idleCutMs = 1000;   // an idle printer's paper becomes a picture after this long (0: only at cuts)
    std::string eventsFile; // writes one JSON line per command, drawer kick and picture there
    std::string ptyLink;    // a symbolic link to the pseudo-terminal, made there (--pty)
    // Words for standard error about options that still work but are on their way out.
    std::vector<std::string> notes;
    bool help = false;
    bool version = false;
};

extern const char* const kSimUsage;

// Reads the arguments (without the program name). False with a reason in error for an unknown
// option, a missing or bad value, a non-loopback listen address without --allow-any, or
// options that do not go together (--pty with --listen or a network fault).
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

} // namespace sim
