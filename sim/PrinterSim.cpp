#include "sim/PrinterSim.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace sim {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t GS = 0x1D;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t BS = 0x08;
constexpr uint8_t DLE = 0x10;
constexpr uint8_t EOT = 0x04;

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

Match Compare(const uint8_t* p, size_t available, std::initializer_list<uint8_t> expected)
{
    return Compare(p, available, expected.begin(), expected.size());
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
    EndDataRun();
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

void PrinterSim::PrintByte(uint8_t byte, bool toPaper)
{
    state.printData.push_back(byte);
    m_dataRun.push_back(byte);
    if (toPaper)
        ToPaper(&byte, 1);
}

void PrinterSim::ToPaper(const uint8_t* bytes, size_t count)
{
    if (paper)
        m_paperRun.insert(m_paperRun.end(), bytes, bytes + count);
}

void PrinterSim::FlushPaper()
{
    if (paper && !m_paperRun.empty())
        paper->Print(m_paperRun.data(), m_paperRun.size());
    m_paperRun.clear();
}

void PrinterSim::EndDataRun()
{
    if (m_dataRun.empty())
        return;
    std::string line = "data " + Hex(m_dataRun.data(), std::min(m_dataRun.size(), kLoggedDataBytes));
    if (m_dataRun.size() > kLoggedDataBytes)
        line += " ... (" + std::to_string(m_dataRun.size()) + " bytes)";
    m_dataRun.clear();
    log.push_back(std::move(line));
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
        }
        return take;
    }

    switch (p[0]) {
    case ESC:
        if (n < 2)
            return 0;
        if (p[1] == 0x40) {
            ++state.initCount;
            Log("ESC @");
            ToPaper(p, 2); // it also resets the print modes
            return 2;
        }
        if (p[1] == 0x3D) {
            if (n < 3)
                return 0;
            state.selected = (p[2] & 1) != 0;
            Log("ESC = " + std::to_string(p[2]));
            return 3;
        }
        break;

    case GS:
        if (n < 2)
            return 0;
        if (p[1] == 0x61) {
            if (n < 3)
                return 0;
            state.autoStatus = p[2] != 0;
            Log("GS a " + std::to_string(p[2]));
            return 3;
        }
        if (p[1] == 0x49) {
            if (n < 3)
                return 0;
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
            return 3;
        }
        if (p[1] == 0x56 && paper) {
            // GS V m [n]: the cut. Printed data as before; the paper hears of the cut itself.
            if (n < 3)
                return 0;
            const uint8_t m = p[2];
            const bool withFeed = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
            if (withFeed || m == 0 || m == 1 || m == 48 || m == 49) {
                const size_t length = withFeed ? 4 : 3;
                if (n < length)
                    return 0;
                for (size_t i = 0; i < length; ++i)
                    PrintByte(p[i], false);
                FlushPaper();
                paper->Cut();
                return length;
            }
        }
        if (p[1] == 0x28) {
            // GS ( fn pL pH, then pL + 256 * pH parameter bytes.
            if (n < 5)
                return 0;
            const size_t length = p[3] | (p[4] << 8);
            if (n < 5 + length)
                return 0;
            const uint8_t* params = p + 5;
            if (p[2] == 0x41) {
                ++state.selfTestPrints;
                state.printLog.push_back("self test");
                Log("GS ( A");
                FlushPaper();
                if (paper)
                    paper->PrintSheet(Sheet::SelfTest, state);
            } else if (p[2] == 0x45 && length >= 1) {
                const uint8_t function = params[0];
                if (function == 1 && length == 3 && params[1] == 'I' && params[2] == 'N') {
                    state.userSettingMode = true;
                    Log("GS ( E 1 IN");
                    Reply(reply, {}, {kSettingModeAck.begin(), kSettingModeAck.end()}, {});
                } else if (function == 2 && length == 4 && params[1] == 'O' && params[2] == 'U' && params[3] == 'T') {
                    state.userSettingMode = false;
                    Log("GS ( E 2 OUT");
                } else if (function == 3 && length >= 10) {
                    const int number = params[1];
                    std::string chars(reinterpret_cast<const char*>(params + 2), 8);
                    auto sw = state.memorySwitches.find(number);
                    if (sw != state.memorySwitches.end()) {
                        // Character i sets bit 9 - i: '0' clears it, '1' sets it, anything
                        // else ('2' in particular) keeps it.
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
            } else {
                // Another GS ( command: executed, no reply; a QR code, say, goes on paper.
                Log("GS ( " + Hex(p + 2, 1) + " " + std::to_string(length) + " bytes");
                ToPaper(p, 5 + length);
            }
            return 5 + length;
        }
        break;

    case BS: {
        const Match query = Compare(p, n, {BS, 0x5E, 0x50, 0x31});
        const Match set = Compare(p, n, {BS, 0x5E, 0x50, 0x30});
        const Match statusSheet = Compare(p, n, {BS, 0x39, 0x01, 0x00});
        const Match codePageSheet = Compare(p, n, {BS, 0x39, 0x02, 0x00});
        if (query == Match::Full) {
            Log("power save query");
            if (faults.noPowerSaveReply)
                return 4;
            // Byte 1: on (non-zero) or off; byte 2: entrance time in seconds; byte 3 unused.
            Reply(reply, {kPowerSaveReplyHeader},
                  {static_cast<uint8_t>(state.powerSaveOn ? 1 : 0), state.powerSaveSeconds, 0x00}, {});
            return 4;
        }
        if (set == Match::Full) {
            if (n < 6)
                return 0;
            state.powerSaveOn = p[4] != 0;
            state.powerSaveSeconds = p[5];
            Log("power save set " + std::string(state.powerSaveOn ? "on " : "off ") + std::to_string(p[5]));
            return 6;
        }
        if (statusSheet == Match::Full) {
            ++state.statusSheets;
            state.printLog.push_back("status sheet");
            Log("print status sheet");
            FlushPaper();
            if (paper)
                paper->PrintSheet(Sheet::Status, state);
            return 4;
        }
        if (codePageSheet == Match::Full) {
            ++state.codePageSheets;
            state.printLog.push_back("code page sheet");
            Log("print code page sheet");
            FlushPaper();
            if (paper)
                paper->PrintSheet(Sheet::CodePage, state);
            return 4;
        }
        if (query == Match::Partial || set == Match::Partial || statusSheet == Match::Partial ||
            codePageSheet == Match::Partial)
            return 0;
        break;
    }

    case DLE: {
        // DLE EOT n: the real-time status, one byte, whatever else the printer is doing.
        if (n < 2)
            return 0;
        if (p[1] != EOT)
            break;
        if (n < 3)
            return 0;
        const int status = RealTimeStatusByte(state.health, p[2]);
        Log("DLE EOT " + std::to_string(p[2]) + (status < 0 ? " (ignored)" : ""));
        if (status >= 0 && !faults.noRealTimeStatus)
            Reply(reply, {}, {static_cast<uint8_t>(status)}, {});
        return 3;
    }

    case FS: {
        const Match magic = Compare(p, n, kFontMagic.data(), kFontMagic.size());
        if (magic == Match::Partial)
            return 0;
        if (magic == Match::Full) {
            if (n < kFontHeaderSize)
                return 0;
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
            }
            return kFontHeaderSize;
        }
        break;
    }

    default:
        break;
    }

    // Anything else is print data or a command this printer just executes.
    PrintByte(p[0]);
    return 1;
}

} // namespace sim
