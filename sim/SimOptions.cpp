/*
 * Parses the simulator's command line into SimOptions. Each argument is matched in turn, and an
 * option's value is taken from the next argument. Sensor flags go through ApplyHealthChange, so
 * they accept the same words as control lines. Printer identity, faults and sensors are written
 * straight into options.printer, and the other fields hold the transport and output choices.
 * Combinations are checked only after every argument has been read, and not at all when help or
 * version was asked for. The first bad argument stops parsing with its reason in error, and
 * options may then already hold what came before it.
 */
#include "sim/SimOptions.h"

#include "sim/TcpPrinterServer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace sim {

// The usage text shown for --help; each option it lists is one branch of ParseSimOptions.
const char* const kSimUsage =
    "Usage: talo-printer-sim [options]\n"
    "A simulated QUELDOR receipt printer, for trying TALO without a printer: a network\n"
    "printer on TCP, or with --pty a serial printer on a pseudo-terminal.\n"
    "Every command it decodes is logged to standard output, one line each.\n"
    "Runs until interrupted (SIGINT or SIGTERM).\n"
    "\n"
    "  --listen HOST:PORT       address to listen on (default 127.0.0.1:9100; port 0 lets\n"
    "                           the system choose; IPv6 as [::1]:9100)\n"
    "  --allow-any              allow a listen address other than loopback\n"
    "  --count N                serve N printers alike, on N ports from PORT up (with port 0\n"
    "                           each chosen by the system); each is printed as it listens and\n"
    "                           its log lines begin with [PORT] (TCP only; default 1)\n"
    "  --pty                    serve on a new pseudo-terminal instead of TCP; its path\n"
    "                           (such as /dev/pts/5) is the last word of the first line\n"
    "                           printed. Replies go out no faster than the speed the\n"
    "                           program set on the line (10 bits a byte). Not with --listen\n"
    "  --pty-link PATH          with --pty, also make PATH a symbolic link to the\n"
    "                           pseudo-terminal, a name that stays the same from run to run\n"
    "                           (an old link there is replaced; removed on exit)\n"
    "  --model NAME             model name (default KVT-610RX)\n"
    "  --maker NAME             maker name (default QUELDOR)\n"
    "  --firmware TEXT          firmware version (default 1.00)\n"
    "  --language TEXT          language (default ENGLISH)\n"
    "Paper:\n"
    "  --paper DIR              write what the printer prints to DIR as numbered pictures\n"
    "                           (paper-0001.png, ...): one for each cut, and one when the\n"
    "                           printer has printed nothing for a while (--idle-cut); never\n"
    "                           over a picture already there, another simulator's included.\n"
    "                           Blank paper after the last cut makes no picture\n"
    "  --idle-cut SECONDS       how long the printer is idle before its paper becomes a\n"
    "                           picture (default 1; 0: only at cuts)\n"
    "  --show                   show the paper roll in a window as the printer prints\n"
    "  --events FILE            write to FILE one JSON line for each command the printer\n"
    "                           decodes (its name and parameters), each run of text it prints\n"
    "                           (in Unicode), each drawer kick, each change of its sensors and\n"
    "                           each picture written (its path and why it ended), in order\n"
    "Sensors, as the real-time status requests (DLE EOT) and the automatic status (GS a)\n"
    "report them:\n"
    "  --paper-sensor ok|near-end|out\n"
    "                           the paper roll is there, near its end or out (the old\n"
    "                           spelling --paper near-end|out still works, for now)\n"
    "  --cover open             the cover is open\n"
    "  --cutter-error           the cutter is jammed\n"
    "  --unrecoverable          an error the printer cannot recover from\n"
    "  --recoverable            an error the printer recovers from by itself\n"
    "  --drawer open            the cash drawer is open\n"
    "  While it runs, a line on standard input changes the sensors of every printer, or with\n"
    "  a port first (\"9101 paper out\") of that printer only: paper ok|near-end|out,\n"
    "  cover open|closed, feed-button held|released, cutter-error on|off,\n"
    "  unrecoverable on|off, recoverable on|off, drawer open|closed, or ready (all clear).\n"
    "  Each change is logged as \"sensors: ...\", and sent as the automatic status to a\n"
    "  client that asked for it (GS a). While the paper is out or the cover open the\n"
    "  printer holds what it is sent and prints it once both are clear.\n"
    "Faults:\n"
    "  --silent                 answer nothing\n"
    "  --slow MS                hold every reply back MS milliseconds from its command\n"
    "  --stray-byte             send a stray byte (0x11) before every reply\n"
    "  --short-reply            cut name and switch replies half-way, without their 0x00\n"
    "  --garbled-reply          replace the text of every reply with '?'\n"
    "  --id-error               answer 'E' to GS I 3\n"
    "  --no-id                  answer nothing to GS I 3\n"
    "  --no-power-save-reply    answer nothing to the power-save query\n"
    "  --silent-after N         stop answering after N reply bytes\n"
    "  --drop-after N           close each connection after N received bytes (TCP only)\n"
    "  --freeze-after N         hang after N received bytes in all: keep the connection, take\n"
    "                           and drop every further byte, answer nothing\n"
    "  --byte-gap MS            send each reply a byte at a time, MS milliseconds apart\n"
    "  --no-status-reply        answer nothing to the real-time status requests\n"
    "  --help                   show this text\n"
    "  --version                show the version\n";

namespace {

constexpr int kMaxCount = 1024;
// Upper bound of --idle-cut in seconds; it keeps the millisecond value (at most 86,400,000) inside
// an int.
constexpr int kMaxIdleCutSeconds = 86400;

// Accepts only a whole base-10 number with nothing after it, from low to high inclusive; strtol
// still lets leading spaces and a sign through, so " +5" reads as 5.
bool ParseInt(const std::string& text, long low, long high, long& value)
{
    // Checked first because strtol would read the empty string as 0, with end already at its
    // terminator.
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // errno catches values past the range of long, and end must point at the terminator for the
    // whole text to have been a number, so "12x" fails.
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Splits HOST:PORT. A bracketed host may hold colons, so "[::1]:9100" gives host "::1" and port
// 9100. Unbracketed text must have exactly one colon, so a bare IPv6 address is refused.
bool ParseListen(const std::string& text, std::string& host, uint16_t& port)
{
    std::string hostPart;
    std::string portPart;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos)
            return false;
        // close points at "]", so the host is the text between the brackets.
        hostPart = text.substr(1, close - 1);
        portPart = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        hostPart = text.substr(0, colon);
        portPart = text.substr(colon + 1);
    }
    long value = 0;
    // An empty host is refused in either form, as in ":9100" or "[]:9100".
    if (hostPart.empty() || !ParseInt(portPart, 0, 65535, value))
        return false;
    host = hostPart;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error)
{
    Faults& faults = options.printer.faults;
    PrinterState& state = options.printer.state;
    bool listenGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read the value as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Like value, but the text must be a whole count from 0 to INT_MAX.
        auto count = [&](int& out) {
            std::string text;
            long v = 0;
            if (!value(text))
                return false;
            if (!ParseInt(text, 0, INT_MAX, v)) {
                error = arg + ": not a count: " + text;
                return false;
            }
            out = static_cast<int>(v);
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--listen") {
            if (!value(text))
                return false;
            if (!ParseListen(text, options.host, options.port)) {
                error = "--listen wants HOST:PORT, got " + text;
                return false;
            }
            listenGiven = true;
        } else if (arg == "--count") {
            if (!count(options.count))
                return false;
            if (options.count < 1 || options.count > kMaxCount) {
                error = "--count wants 1 to " + std::to_string(kMaxCount) + " printers";
                return false;
            }
        } else if (arg == "--paper") {
            // The folder the pictures go to. The roll's sensor words were once given here too;
            // they still work for one release ("./out" for a folder named like one).
            if (!value(text))
                return false;
            // These three words set the paper sensor instead of naming a folder, and leave a note
            // for standard error; a folder with one of these names must be given as a path such as
            // "./out".
            if (text == "ok" || text == "near-end" || text == "out") {
                // Cannot fail, since ApplyHealthChange accepts each of the three words.
                ApplyHealthChange(state.health, "paper " + text, error);
                options.notes.push_back("--paper " + text + " is the old spelling of --paper-sensor " + text +
                                        "; it will stop working in a later release, when --paper only names the "
                                        "folder for the pictures");
            } else if (text.empty()) {
                error = "--paper needs a folder";
                return false;
            } else {
                options.paperDir = text;
            }
        } else if (arg == "--paper-sensor") {
            if (!value(text))
                return false;
            // ApplyHealthChange's own reason is replaced by one that names this option.
            if (!ApplyHealthChange(state.health, "paper " + text, error)) {
                error = "--paper-sensor wants ok, near-end or out, got " + text;
                return false;
            }
        } else if (arg == "--idle-cut") {
            if (!value(text))
                return false;
            char* end = nullptr;
            errno = 0;
            const double seconds = std::strtod(text.c_str(), &end);
            // !(seconds >= 0) also refuses NaN, and the upper bound refuses infinity.
            if (text.empty() || errno != 0 || *end != '\0' || !(seconds >= 0) || seconds > kMaxIdleCutSeconds) {
                error = "--idle-cut wants seconds from 0 to " + std::to_string(kMaxIdleCutSeconds) + ", got " + text;
                return false;
            }
            // Rounded to the nearest millisecond: 1.2345 seconds gives 1234.5 + 0.5, which
            // truncates to 1235.
            options.idleCutMs = static_cast<int>(seconds * 1000 + 0.5);
        } else if (arg == "--events") {
            if (!value(options.eventsFile))
                return false;
            if (options.eventsFile.empty()) {
                error = "--events needs a file";
                return false;
            }
        } else if (arg == "--pty-link") {
            if (!value(options.ptyLink))
                return false;
            if (options.ptyLink.empty()) {
                error = "--pty-link needs a path";
                return false;
            }
        } else if (arg == "--show") {
            options.show = true;
        } else if (arg == "--pty") {
            options.pty = true;
        } else if (arg == "--allow-any") {
            options.allowAny = true;
        } else if (arg == "--model") {
            if (!value(state.model))
                return false;
        } else if (arg == "--maker") {
            if (!value(state.maker))
                return false;
        } else if (arg == "--firmware") {
            if (!value(state.firmware))
                return false;
        } else if (arg == "--language") {
            if (!value(state.language))
                return false;
        } else if (arg == "--cover") {
            if (!value(text))
                return false;
            // arg.substr(2) drops the leading dashes, so the line is "cover open" or "cover
            // closed".
            if (!ApplyHealthChange(state.health, arg.substr(2) + " " + text, error))
                return false;
        } else if (arg == "--drawer") {
            if (!value(text))
                return false;
            if (!ApplyHealthChange(state.health, "drawer " + text, error))
                return false;
        } else if (arg == "--cutter-error" || arg == "--unrecoverable" || arg == "--recoverable") {
            std::string ignored;
            // These options take no value and always turn the error on, so the change cannot fail.
            ApplyHealthChange(state.health, arg.substr(2) + " on", ignored);
        } else if (arg == "--no-status-reply") {
            faults.noRealTimeStatus = true;
        } else if (arg == "--silent") {
            faults.silent = true;
        } else if (arg == "--slow") {
            // --slow and the other fault counts accept 0 to INT_MAX.
            if (!count(faults.replyDelayMs))
                return false;
        } else if (arg == "--stray-byte") {
            faults.strayByteBeforeReply = true;
        } else if (arg == "--short-reply") {
            faults.shortReply = true;
        } else if (arg == "--garbled-reply") {
            faults.garbledReply = true;
        } else if (arg == "--id-error") {
            faults.errorOnId = true;
        } else if (arg == "--no-id") {
            faults.noIdByte = true;
        } else if (arg == "--no-power-save-reply") {
            faults.noPowerSaveReply = true;
        } else if (arg == "--silent-after") {
            if (!count(faults.silentAfterReplyBytes))
                return false;
        } else if (arg == "--drop-after") {
            if (!count(faults.dropAfterReceivedBytes))
                return false;
        } else if (arg == "--freeze-after") {
            if (!count(faults.freezeAfterReceivedBytes))
                return false;
        } else if (arg == "--byte-gap") {
            if (!count(faults.replyByteGapMs))
                return false;
        } else {
            error = "unknown option: " + arg;
            return false;
        }
    }
    // Help and version are answered before the combinations are checked, so they succeed whatever
    // else was given.
    if (options.help || options.version)
        return true;
    if (options.pty && listenGiven) {
        error = "--pty and --listen cannot go together: a printer is on one line";
        return false;
    }
    if (options.pty && options.count > 1) {
        error = "--count needs TCP: a pseudo-terminal carries one printer";
        return false;
    }
    // The pictures, the window and the event file each follow one printer's paper, so they need a
    // count of 1.
    if ((options.show || !options.paperDir.empty()) && options.count > 1) {
        error = "--paper and --show follow one printer; they do not go with --count";
        return false;
    }
    if (!options.eventsFile.empty() && options.count > 1) {
        error = "--events follows one printer; it does not go with --count";
        return false;
    }
    if (!options.ptyLink.empty() && !options.pty) {
        error = "--pty-link names the pseudo-terminal of --pty; give --pty too";
        return false;
    }
    // Computed in int, so it does not wrap: port 65530 with --count 10 reaches 65539 and is
    // refused. Port 0 skips the check because the system picks each port.
    if (options.port != 0 && options.port + options.count - 1 > 65535) {
        error = "--count " + std::to_string(options.count) + " from port " + std::to_string(options.port) +
                " runs past port 65535";
        return false;
    }
    // Only a value of 0 or more counts as given, matching the transport, which treats a negative
    // limit as no limit.
    if (options.pty && faults.dropAfterReceivedBytes >= 0) {
        error = "--drop-after needs a network connection to drop; it does not go with --pty";
        return false;
    }
    // A test tool: it answers anyone who connects, so by default only this machine may.
    if (!options.allowAny && !IsLoopbackHost(options.host)) {
        // With --pty the host keeps its default, since --listen was refused above, so this check
        // only bites on TCP.
        error = "refusing to listen on " + options.host +
                ", which is not a loopback address (give --allow-any to do it anyway)";
        return false;
    }
    return true;
}

} // namespace sim
