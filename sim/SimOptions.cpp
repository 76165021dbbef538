#include "sim/SimOptions.h"

#include "sim/TcpPrinterServer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace sim {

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
    "  --model NAME             model name (default KVT-610RX)\n"
    "  --maker NAME             maker name (default QUELDOR)\n"
    "  --firmware TEXT          firmware version (default 1.00)\n"
    "  --language TEXT          language (default ENGLISH)\n"
    "Paper:\n"
    "  --paper DIR              write what the printer prints to DIR as numbered pictures\n"
    "                           (paper-0001.png, ...): one for each cut, and one when the\n"
    "                           printer has printed nothing for a second; never over a\n"
    "                           picture already there, another simulator's included\n"
    "  --show                   show the paper roll in a window as the printer prints\n"
    "Sensors, as the real-time status requests (DLE EOT) report them:\n"
    "  --paper near-end|out     the paper roll is near its end or out (any other value of\n"
    "                           --paper is the folder for the pictures, see above)\n"
    "  --cover open             the cover is open\n"
    "  --cutter-error           the cutter is jammed\n"
    "  --unrecoverable          an error the printer cannot recover from\n"
    "  --recoverable            an error the printer recovers from by itself\n"
    "  While it runs, a line on standard input changes the sensors of every printer, or with\n"
    "  a port first (\"9101 paper out\") of that printer only: paper ok|near-end|out,\n"
    "  cover open|closed, feed-button held|released, cutter-error on|off,\n"
    "  unrecoverable on|off, recoverable on|off, or ready (all clear). Each change is\n"
    "  logged as \"sensors: ...\".\n"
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

bool ParseInt(const std::string& text, long low, long high, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

bool ParseListen(const std::string& text, std::string& host, uint16_t& port)
{
    std::string hostPart;
    std::string portPart;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos)
            return false;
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
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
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
            // The roll's sensor words, or else the folder the pictures go to ("./out" for a
            // folder named like a sensor word).
            if (!value(text))
                return false;
            if (text == "ok" || text == "near-end" || text == "out") {
                ApplyHealthChange(state.health, "paper " + text, error);
            } else if (text.empty()) {
                error = "--paper needs near-end, out or a folder";
                return false;
            } else {
                options.paperDir = text;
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
            if (!ApplyHealthChange(state.health, arg.substr(2) + " " + text, error))
                return false;
        } else if (arg == "--cutter-error" || arg == "--unrecoverable" || arg == "--recoverable") {
            std::string ignored;
            ApplyHealthChange(state.health, arg.substr(2) + " on", ignored);
        } else if (arg == "--no-status-reply") {
            faults.noRealTimeStatus = true;
        } else if (arg == "--silent") {
            faults.silent = true;
        } else if (arg == "--slow") {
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
    if ((options.show || !options.paperDir.empty()) && options.count > 1) {
        error = "--paper and --show follow one printer; they do not go with --count";
        return false;
    }
    if (options.port != 0 && options.port + options.count - 1 > 65535) {
        error = "--count " + std::to_string(options.count) + " from port " + std::to_string(options.port) +
                " runs past port 65535";
        return false;
    }
    if (options.pty && faults.dropAfterReceivedBytes >= 0) {
        error = "--drop-after needs a network connection to drop; it does not go with --pty";
        return false;
    }
    // A test tool: it answers anyone who connects, so by default only this machine may.
    if (!options.allowAny && !IsLoopbackHost(options.host)) {
        error = "refusing to listen on " + options.host +
                ", which is not a loopback address (give --allow-any to do it anyway)";
        return false;
    }
    return true;
}

} // namespace sim
