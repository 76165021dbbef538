#include "sim/PrinterSim.h"

#include "protocol/ReceiptCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace sim {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t GS = 0x1D;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t BS = 0x08;
constexpr uint8_t DLE = 0x10;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t DC4 = 0x14;

constexpr uint8_t kStrayByte = 0x11;
constexpr uint8_t kGarbleByte = 0x3F; // '?'
constexpr size_t kLoggedDataBytes = 16;

std::vector<uint8_t> Text(const std::string& s)
{
    return {s.begin(), s.end()};
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, i ? " %02x" : "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// How the bytes at hand compare with a fixed sequence.
enum class Match { No, Partial, Full };

Match Compare(const uint8_t* p, size_t available, const uint8_t* expected, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (i == available)
            return Match::Partial;
        if (p[i] != expected[i])
            return Match::No;
    }
    return Match::Full;
}

std::string SwitchChars(uint8_t value)
{
    std::string chars;
    for (int bit = 8; bit >= 1; --bit)
        chars += (value & (1u << (bit - 1))) ? '1' : '0';
    return chars;
}

} // namespace

std::vector<uint8_t> PrinterSim::Receive(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> reply;
    if (!data || length == 0)
        return reply;
    size_t taken = length;
    if (faults.freezeAfterReceivedBytes >= 0) {
        const auto limit = static_cast<size_t>(faults.freezeAfterReceivedBytes);
        taken = received.size() >= limit ? 0 : std::min(length, limit - received.size());
    }
    received.insert(received.end(), data, data + length);
    m_pending.insert(m_pending.end(), data, data + taken);
    // Walk with an index and cut the used bytes once, so long print data or a font image
    // costs no more than its length.
    size_t pos = 0;
    while (pos < m_pending.size()) {
        const size_t used = Decode(pos, reply);
        if (used == 0)
            break;
        pos += used;
    }
    // Print data is logged a call at a time; a run of passed-over bytes (a client's blocks of
    // zeros) makes one line, however it arrives.
    EndDataRun(false);
    FlushPaper();
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(pos));
    if (taken < length && !m_frozen) {
        m_frozen = true;
        Log("frozen after " + std::to_string(faults.freezeAfterReceivedBytes) +
            " bytes: takes nothing more and answers nothing");
    }
    return reply;
}

void PrinterSim::ResetParser()
{
    EndDataRun();
    EndText();
    if (m_fontRemaining > 0) {
        const FontImage& font = state.fonts.back();
        Log("font image dropped after " + std::to_string(font.blocks.size()) + " of " +
            std::to_string(static_cast<size_t>(font.blockCount) * kFontBlockSize) + " bytes");
        state.fonts.pop_back();
        m_fontRemaining = 0;
    }
    if (!m_pending.empty()) {
        Log("incomplete command dropped: " + Hex(m_pending.data(), std::min(m_pending.size(), kLoggedDataBytes)) +
            (m_pending.size() > kLoggedDataBytes ? " ..." : ""));
        m_pending.clear();
    }
}

void PrinterSim::Reply(std::vector<uint8_t>& out, std::vector<uint8_t> head, std::vector<uint8_t> text,
                       std::vector<uint8_t> tail)
{
    if (faults.silent)
        return;
    if (faults.garbledReply)
        std::fill(text.begin(), text.end(), kGarbleByte);
    if (faults.shortReply && !tail.empty()) {
        text.resize(text.size() / 2);
        tail.clear();
    }
    std::vector<uint8_t> bytes;
    if (faults.strayByteBeforeReply)
        bytes.push_back(kStrayByte);
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    for (uint8_t b : bytes) {
        if (faults.silentAfterReplyBytes >= 0 && replyBytesSent >= static_cast<size_t>(faults.silentAfterReplyBytes))
            return;
        out.push_back(b);
        ++replyBytesSent;
    }
}

void PrinterSim::Log(std::string line)
{
    EndDataRun();
    log.push_back(std::move(line));
}

void PrinterSim::PrintByte(uint8_t byte)
{
    state.printData.push_back(byte);
    m_dataRun.push_back(byte);
    ToPaper(&byte, 1);
}

void PrinterSim::ToPaper(const uint8_t* bytes, size_t count)
{
    if (paper)
        m_paperRun.insert(m_paperRun.end(), bytes, bytes + count);
}

void PrinterSim::OnPaper(std::function<void(Paper&)> action)
{
    if (!paper)
        return;
    FlushPaper();
    // Off-line, the printer keeps the job in its buffer and prints none of it; once on-line it
    // prints it all, in order, before anything newer.
    if (HoldsPrinting(state.health) || !m_held.empty())
        m_held.push_back(std::move(action));
    else
        action(*paper);
}

void PrinterSim::FlushPaper()
{
    if (!paper || m_paperRun.empty())
        return;
    std::vector<uint8_t> run;
    run.swap(m_paperRun);
    if (HoldsPrinting(state.health) || !m_held.empty())
        m_held.push_back([run = std::move(run)](Paper& to) { to.Print(run.data(), run.size()); });
    else
        paper->Print(run.data(), run.size());
}

void PrinterSim::Settings(bool restart)
{
    if (events)
        events->Settings(state, restart);
    // The sheets and the paper need the switches and the identity, not the fonts' bytes.
    PrinterState settings = state;
    settings.fonts.clear();
    settings.printData.clear();
    OnPaper([settings = std::move(settings), restart](Paper& to) { to.Settings(settings, restart); });
}

void PrinterSim::Kick(const std::string& command, int pin, int onMs, int offMs)
{
    Log("drawer kick: pin " + std::to_string(pin) + ", " + std::to_string(onMs) + " ms on, " + std::to_string(offMs) +
        " ms off");
    if (events)
        events->Drawer(command, pin, onMs, offMs);
}

std::vector<uint8_t> PrinterSim::SetSensors(const Sensors& health)
{
    const Sensors before = state.health;
    state.health = health;
    // The change first, then what the printer does on it.
    Log("sensors: " + DescribeHealth(health));
    if (events)
        events->Sensors(DescribeHealth(health));
    std::vector<uint8_t> sent;
    if (m_frozen)
        return sent;
    if (state.autoStatus & AutomaticStatusChanges(before, health)) {
        const auto status = AutomaticStatus(health);
        Reply(sent, {status.begin(), status.end()}, {}, {});
    }
    if (paper && !HoldsPrinting(health) && !m_held.empty()) {
        Log("on-line again: printing what was held");
        while (!m_held.empty()) {
            auto action = std::move(m_held.front());
            m_held.pop_front();
            action(*paper);
        }
    }
    return sent;
}

void PrinterSim::EndDataRun(bool passedOver)
{
    if (!m_dataRun.empty()) {
        std::string line = "data " + Hex(m_dataRun.data(), std::min(m_dataRun.size(), kLoggedDataBytes));
        if (m_dataRun.size() > kLoggedDataBytes)
            line += " ... (" + std::to_string(m_dataRun.size()) + " bytes)";
        m_dataRun.clear();
        log.push_back(std::move(line));
    }
    if (passedOver && m_passedOver > 0) {
        log.push_back("passed over " + std::to_string(m_passedOver) + " control byte" + (m_passedOver == 1 ? "" : "s") +
                      " of no command");
        m_passedOver = 0;
    }
}

void PrinterSim::EndText()
{
    if (!m_textRun.empty() && events)
        events->Text(m_textRun.data(), m_textRun.size());
    m_textRun.clear();
}

size_t PrinterSim::Decode(size_t pos, std::vector<uint8_t>& reply)
{
    const uint8_t* p = m_pending.data() + pos;
    const size_t n = m_pending.size() - pos;

    // Inside a font image every byte belongs to its blocks, whatever it looks like.
    if (m_fontRemaining > 0) {
        const size_t take = std::min(n, m_fontRemaining);
        FontImage& font = state.fonts.back();
        font.blocks.insert(font.blocks.end(), p, p + take);
        m_fontRemaining -= take;
        if (m_fontRemaining == 0) {
            state.rebootNeeded = true;
            Log("font image complete: " + std::to_string(font.blockCount) + " blocks");
            Settings(false);
        }
        return take;
    }
    // A font image is taken as its blocks arrive, not once it is whole: it may be large, and a
    // peer that goes away half-way leaves a part that must be dropped, not kept waiting.
    if (p[0] == FS) {
        const Match magic = Compare(p, n, kFontMagic.data(), kFontMagic.size());
        if (magic == Match::Partial)
            return 0;
        if (magic == Match::Full) {
            if (n < kFontHeaderSize)
                return 0;
            EndDataRun();
            EndText();
            if (events)
                events->Command("font image", p + 2, kFontHeaderSize - 2);
            FontImage font;
            font.header.assign(p, p + kFontHeaderSize);
            font.blockCount = p[6] | (p[7] << 8);
            font.headerKnown = std::all_of(p + 8, p + 13, [](uint8_t b) { return b == 0; }) &&
                               (p[13] == 0x40 || p[13] == 0xA0) && p[14] == 0xFF;
            state.fonts.push_back(std::move(font));
            m_fontRemaining = static_cast<size_t>(state.fonts.back().blockCount) * kFontBlockSize;
            Log("font image header: " + std::to_string(state.fonts.back().blockCount) + " blocks" +
                (state.fonts.back().headerKnown ? "" : " (header not known)"));
            if (m_fontRemaining == 0) {
                state.rebootNeeded = true;
                Log("font image complete: 0 blocks");
                Settings(false);
            }
            return kFontHeaderSize;
        }
    }

    const protocol::CommandMeasure measure = protocol::MeasureCommand(p, n);
    switch (measure.result) {
    case protocol::CommandMeasure::NeedMore:
        return 0;
    case protocol::CommandMeasure::Data:
        if (p[0] < 0x20) {
            // NUL and the control bytes no command begins with: a printer passes over them.
            if (!m_dataRun.empty())
                EndDataRun();
            ++m_passedOver;
            return 1;
        }
        if (m_passedOver > 0)
            EndDataRun();
        PrintByte(p[0]);
        m_textRun.push_back(p[0]);
        return 1;
    case protocol::CommandMeasure::Unknown:
        // A command byte and a byte after it that names no command: both are passed over, as a
        // printer passes over a command it does not know.
        EndText();
        Log("unknown command " + Hex(p, 2) + " (passed over)");
        if (events)
            events->Command("unknown", p, 2);
        return 2;
    case protocol::CommandMeasure::Complete:
        break;
    }
    const std::string name = protocol::CommandName(measure, p);
    const size_t nameBytes = std::min<size_t>(measure.length, measure.command->prefixSize +
                                                                  (name.size() > std::strlen(measure.command->name)));
    return Execute(p, measure.length, name, nameBytes, reply);
}

void PrinterSim::ExecuteSetting(const uint8_t* params, size_t length, std::vector<uint8_t>& reply)
{
    const uint8_t function = params[0];
    if (function == 1 && length == 3 && params[1] == 'I' && params[2] == 'N') {
        state.userSettingMode = true;
        Log("GS ( E 1 IN");
        Reply(reply, {}, {kSettingModeAck.begin(), kSettingModeAck.end()}, {});
    } else if (function == 2 && length == 4 && params[1] == 'O' && params[2] == 'U' && params[3] == 'T') {
        state.userSettingMode = false;
        Log("GS ( E 2 OUT");
        // Leaving the setting mode restarts the printer with the switches it holds now.
        Settings(true);
    } else if (function == 3 && length >= 10) {
        const int number = params[1];
        std::string chars(reinterpret_cast<const char*>(params + 2), 8);
        auto sw = state.memorySwitches.find(number);
        if (sw != state.memorySwitches.end()) {
            // Character i sets bit 9 - i: '0' clears it, '1' sets it, anything else ('2' in
            // particular) keeps it.
            for (int i = 1; i <= 8; ++i) {
                const uint8_t mask = static_cast<uint8_t>(1u << (8 - i));
                if (chars[i - 1] == '1')
                    sw->second |= mask;
                else if (chars[i - 1] == '0')
                    sw->second &= static_cast<uint8_t>(~mask);
            }
        }
        Log("GS ( E 3 switch " + std::to_string(number) + " " + chars +
            (sw == state.memorySwitches.end() ? " (no such switch)" : ""));
        if (sw != state.memorySwitches.end())
            Settings(false);
    } else if (function == 4 && length >= 2) {
        const int number = params[1];
        auto sw = state.memorySwitches.find(number);
        Log("GS ( E 4 switch " + std::to_string(number) +
            (sw == state.memorySwitches.end() ? " (no such switch)" : ""));
        // Header 0x37, then the switch number as the identifier byte.
        if (sw != state.memorySwitches.end())
            Reply(reply, {0x37, static_cast<uint8_t>(number)}, Text(SwitchChars(sw->second)), {0x00});
    } else {
        Log("GS ( E " + Hex(params, length) + " (ignored)");
    }
}

size_t PrinterSim::Execute(const uint8_t* p, size_t length, const std::string& name, size_t nameBytes,
                           std::vector<uint8_t>& reply)
{
    // The one-byte print controls are part of the text as the log shows it: a receipt's lines
    // stay one data line each.
    if (length == 1) {
        EndText();
        if (m_passedOver > 0)
            EndDataRun();
        if (events)
            events->Command(name, p + 1, 0);
        PrintByte(p[0]);
        return 1;
    }
    EndDataRun();
    EndText();
    if (events)
        events->Command(name, p + nameBytes, length - nameBytes);
    const uint8_t* params = p + nameBytes;
    const size_t count = length - nameBytes;
    const auto logParams = [&] {
        std::string line = name;
        if (count > 0)
            line += " " + Hex(params, std::min(count, kLoggedDataBytes)) +
                    (count > kLoggedDataBytes ? " ... (" + std::to_string(count) + " bytes)" : "");
        Log(line);
    };

    switch (p[0]) {
    case ESC:
        if (p[1] == 0x40) {
            ++state.initCount;
            Log("ESC @");
            ToPaper(p, 2); // it also resets the print modes
            return length;
        }
        if (p[1] == 0x3D) {
            state.selected = (p[2] & 1) != 0;
            Log("ESC = " + std::to_string(p[2]));
            return length;
        }
        if (p[1] == 'p') {
            // ESC p m t1 t2: a pulse on pin 2 (m 0 or 48) or 5 (m 1 or 49), t1 on and t2 off, in
            // units of 2 ms.
            logParams();
            Kick(name, (p[2] & 1) ? 5 : 2, p[3] * 2, p[4] * 2);
            return length;
        }
        break;

    case GS:
        if (p[1] == 0x61) {
            state.autoStatus = p[2];
            Log("GS a " + std::to_string(p[2]));
            // Enabling sends the status at once; later changes follow by themselves.
            if (p[2] != 0) {
                const auto status = AutomaticStatus(state.health);
                Reply(reply, {status.begin(), status.end()}, {}, {});
            }
            return length;
        }
        if (p[1] == 'r') {
            const int status = TransmitStatusByte(state.health, p[2]);
            Log("GS r " + std::to_string(p[2]) + (status < 0 ? " (ignored)" : ""));
            if (status >= 0)
                Reply(reply, {static_cast<uint8_t>(status)}, {}, {});
            return length;
        }
        if (p[1] == 0x49) {
            const uint8_t what = p[2];
            Log("GS I " + std::to_string(what));
            if (what == 3) {
                if (faults.errorOnId)
                    Reply(reply, {}, {0x45}, {});
                else if (!faults.noIdByte)
                    Reply(reply, {}, {0x63}, {});
            } else if (what == 'A') {
                Reply(reply, {0x5F}, Text(state.firmware), {0x00});
            } else if (what == 'B') {
                Reply(reply, {0x5F}, Text(state.maker), {0x00});
            } else if (what == 'C') {
                Reply(reply, {0x5F}, Text(state.model), {0x00});
            } else if (what == 'E') {
                Reply(reply, {0x5F}, Text(state.language), {0x00});
            }
            return length;
        }
        if (p[1] == 0x56) {
            // GS V m [n]: the cut. The paper hears of the cut itself.
            logParams();
            OnPaper([](Paper& to) { to.Cut(); });
            return length;
        }
        if (p[1] == 0x28) {
            // GS ( fn pL pH, then pL + 256 * pH parameter bytes.
            const size_t size = p[3] | (p[4] << 8);
            const uint8_t* data = p + 5;
            if (p[2] == 0x41) {
                ++state.selfTestPrints;
                state.printLog.push_back("self test");
                Log("GS ( A");
                PrinterState shown = state;
                shown.fonts.clear();
                OnPaper([shown = std::move(shown)](Paper& to) { to.PrintSheet(Sheet::SelfTest, shown); });
                return length;
            }
            if (p[2] == 0x45 && size >= 1) {
                ExecuteSetting(data, size, reply);
                return length;
            }
            // Another GS ( command: executed, no reply; a QR code, say, goes on paper.
            Log(name + " " + std::to_string(size) + " bytes");
            ToPaper(p, length);
            return length;
        }
        break;

    case BS: {
        if (p[1] == 0x5E) {
            if (p[3] == 0x31) {
                Log("power save query");
                if (faults.noPowerSaveReply)
                    return length;
                // Byte 1: on (non-zero) or off; byte 2: entrance time in seconds; byte 3 unused.
                Reply(reply, {kPowerSaveReplyHeader},
                      {static_cast<uint8_t>(state.powerSaveOn ? 1 : 0), state.powerSaveSeconds, 0x00}, {});
                return length;
            }
            if (p[3] == 0x30) {
                state.powerSaveOn = p[4] != 0;
                state.powerSaveSeconds = p[5];
                Log("power save set " + std::string(state.powerSaveOn ? "on " : "off ") + std::to_string(p[5]));
                return length;
            }
        }
        if (p[1] == 0x39 && p[3] == 0x00 && (p[2] == 0x01 || p[2] == 0x02)) {
            const bool status = p[2] == 0x01;
            if (status) {
                ++state.statusSheets;
                state.printLog.push_back("status sheet");
                Log("print status sheet");
            } else {
                ++state.codePageSheets;
                state.printLog.push_back("code page sheet");
                Log("print code page sheet");
            }
            PrinterState shown = state;
            shown.fonts.clear();
            OnPaper([shown = std::move(shown), status](Paper& to) {
                to.PrintSheet(status ? Sheet::Status : Sheet::CodePage, shown);
            });
            return length;
        }
        Log(name + " " + Hex(p + 2, length - 2) + " (ignored)");
        return length;
    }

    case DLE:
        if (p[1] == EOT) {
            // DLE EOT n: the real-time status, one byte, whatever else the printer is doing.
            const int status = RealTimeStatusByte(state.health, p[2]);
            Log("DLE EOT " + std::to_string(p[2]) + (status < 0 ? " (ignored)" : ""));
            if (status >= 0 && !faults.noRealTimeStatus)
                Reply(reply, {}, {static_cast<uint8_t>(status)}, {});
            return length;
        }
        if (p[1] == DC4) {
            logParams();
            if (p[2] == 1) {
                // DLE DC4 1 m t: a pulse on pin 2 (m 0) or 5 (m 1), t * 100 ms on and as long off.
                Kick(name, (p[3] & 1) ? 5 : 2, p[4] * 100, p[4] * 100);
            } else if (p[2] == 7 && p[3] == 1 && !faults.noRealTimeStatus) {
                // DLE DC4 7 1: the automatic status's four bytes, asked for in real time.
                const auto status = AutomaticStatus(state.health);
                Reply(reply, {status.begin(), status.end()}, {}, {});
            } else if (p[2] == 8) {
                // DLE DC4 8: clears the buffers, the job held off-line with them, and says so.
                FlushPaper();
                if (!m_held.empty())
                    Log("held job cleared: " + std::to_string(m_held.size()) + " pieces");
                m_held.clear();
                Reply(reply, {0x37, 0x25, 0x00}, {}, {});
            }
            return length;
        }
        // DLE ENQ n, a request to recover from an error: nothing here needs it.
        logParams();
        return length;

    default:
        break;
    }
    // Any other command the paper shows as it likes (or not at all); the printer has nothing
    // more to do with it. A font image without the header this printer knows is taken and
    // dropped.
    logParams();
    if (p[0] == FS && p[1] == 'l')
        return length;
    ToPaper(p, length);
    return length;
}

} // namespace sim
