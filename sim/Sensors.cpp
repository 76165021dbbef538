/*
 * Turns the simulated printer's sensor flags into the status bytes it reports, and reads and words
 * sensor changes given as text. RealTimeStatusByte, AutomaticStatus and TransmitStatusByte each
 * derive their bits from the same Sensors value, and paper out, an open cover or any error also
 * counts as off-line. AutomaticStatusChanges compares two automatic statuses to tell which
 * reported parts moved. ApplyHealthChange parses one change line onto a copy and commits it only
 * when the whole line is understood, and DescribeHealth gives the set conditions back in the same
 * words.
 */
#include "sim/Sensors.h"

#include <sstream>
#include <vector>

namespace sim {

namespace {

constexpr int kFixedBits = 0x12; // bits 1 and 4

int Bit(bool on, int bit)
{
    return on ? (1 << bit) : 0;
}

// Sets value only when word matches one of the two spellings, and the return says whether it did,
// so an unknown word leaves value untouched.
bool OnOff(const std::string& word, const char* on, const char* off, bool& value)
{
    if (word == on) {
        value = true;
        return true;
    }
    if (word == off) {
        value = false;
        return true;
    }
    return false;
}

} // namespace

int RealTimeStatusByte(const Sensors& health, int n)
{
    const bool paperOut = health.paper == PaperLevel::Out;
    // Any of the three errors counts as one error for the off-line and error bits.
    const bool error = health.cutterError || health.unrecoverableError || health.recoverableError;
    switch (n) {
    case 1: // bit 2 the drawer's pin 3, bit 3 off-line, bit 6 the feed button is held
        // Example: paper out with everything else clear gives 0x12 | 0x08 = 0x1A.
        return kFixedBits | Bit(health.drawerOpen, 2) | Bit(health.coverOpen || paperOut || error, 3) |
               Bit(health.feedButtonHeld, 6);
    case 2: // bit 2 cover open, bit 3 paper fed by the button, bit 5 stopped at paper end, bit 6 error
        return kFixedBits | Bit(health.coverOpen, 2) | Bit(health.feedButtonHeld, 3) | Bit(paperOut, 5) | Bit(error, 6);
    case 3: // bit 3 cutter, bit 5 unrecoverable, bit 6 recovers by itself
        return kFixedBits | Bit(health.cutterError, 3) | Bit(health.unrecoverableError, 5) |
               Bit(health.recoverableError, 6);
    case 4: // bits 2 and 3 the near-end sensor, bits 5 and 6 the end sensor; an empty roll
        // has passed the near-end sensor too
        return kFixedBits | (health.paper != PaperLevel::Ok ? 0x0C : 0) | (paperOut ? 0x60 : 0);
    default:
        return -1;
    }
}

bool HoldsPrinting(const Sensors& health)
{
    // Near-end alone does not hold printing; only an empty roll or an open cover does.
    return health.paper == PaperLevel::Out || health.coverOpen;
}

std::array<uint8_t, 4> AutomaticStatus(const Sensors& health)
{
    const bool paperOut = health.paper == PaperLevel::Out;
    const bool error = health.cutterError || health.unrecoverableError || health.recoverableError;
    const bool offline = health.coverOpen || paperOut || error;
    const auto byte = [](int bits) { return static_cast<uint8_t>(bits); };
    // The first byte always carries 0x10, so paper out alone makes it 0x18 through the off-line
    // bit; the paper byte is 0x03 at near-end and 0x0F when out.
    return {byte(0x10 | Bit(health.drawerOpen, 2) | Bit(offline, 3) | Bit(health.coverOpen, 5) |
                 Bit(health.feedButtonHeld, 6)),
            byte(Bit(health.cutterError, 3) | Bit(health.unrecoverableError, 5) | Bit(health.recoverableError, 6)),
            byte((health.paper != PaperLevel::Ok ? 0x03 : 0) | (paperOut ? 0x0C : 0)), 0x00};
}

uint8_t AutomaticStatusChanges(const Sensors& before, const Sensors& after)
{
    // Both sides go through AutomaticStatus, so changes are judged on the reported bits: paper
    // going from ok to out flips byte 1's off-line bit and byte 3, giving 0x02 | 0x08 = 0x0A.
    const auto a = AutomaticStatus(before);
    const auto b = AutomaticStatus(after);
    uint8_t changed = 0;
    if ((a[0] ^ b[0]) & 0x04)
        changed |= 0x01; // the drawer
    // The mask takes bits 3, 5 and 6 of the first byte: off-line, cover open and the feed button.
    if ((a[0] ^ b[0]) & 0x68)
        changed |= 0x02; // on-line or off-line, and what the first byte says of why
    if (a[1] != b[1])
        changed |= 0x04; // the errors
    if (a[2] != b[2])
        changed |= 0x08; // the paper sensors
    return changed;
}

int TransmitStatusByte(const Sensors& health, int n)
{
    switch (n) {
    case 1:
    case 49:
        // Reuses the automatic status's paper byte so both replies agree: 0x03 at near-end, 0x0F
        // when out.
        return AutomaticStatus(health)[2];
    case 2:
    case 50:
        return Bit(health.drawerOpen, 0);
    default:
        return -1;
    }
}

bool ApplyHealthChange(Sensors& health, const std::string& line, std::string& error)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // Splitting on whitespace lets extra spaces pass; the words are compared case-sensitively.
    for (std::string word; in >> word;)
        words.push_back(word);
    // Works on a copy so that a rejected line leaves health as it was.
    Sensors changed = health;
    bool ok = false;
    if (words.size() == 1 && words[0] == "ready") {
        changed = Sensors();
        ok = true;
    } else if (words.size() == 2) {
        const std::string& what = words[0];
        const std::string& value = words[1];
        if (what == "paper") {
            ok = true;
            if (value == "ok")
                changed.paper = PaperLevel::Ok;
            else if (value == "near-end")
                changed.paper = PaperLevel::NearEnd;
            else if (value == "out")
                changed.paper = PaperLevel::Out;
            else
                ok = false;
        } else if (what == "cover") {
            ok = OnOff(value, "open", "closed", changed.coverOpen);
        } else if (what == "feed-button") {
            ok = OnOff(value, "held", "released", changed.feedButtonHeld);
        } else if (what == "cutter-error") {
            ok = OnOff(value, "on", "off", changed.cutterError);
        } else if (what == "unrecoverable") {
            ok = OnOff(value, "on", "off", changed.unrecoverableError);
        } else if (what == "recoverable") {
            ok = OnOff(value, "on", "off", changed.recoverableError);
        } else if (what == "drawer") {
            ok = OnOff(value, "open", "closed", changed.drawerOpen);
        }
    }
    if (!ok) {
        error = "not a change of the printer's sensors: \"" + line +
                "\" (paper ok|near-end|out, cover open|closed, feed-button held|released, "
                "cutter-error|unrecoverable|recoverable on|off, drawer open|closed, ready)";
        return false;
    }
    health = changed;
    return true;
}

std::string DescribeHealth(const Sensors& health)
{
    std::string out;
    // Joins the parts with ", "; paper ok adds nothing, and each part is itself a line
    // ApplyHealthChange accepts.
    auto add = [&out](const char* words) { out += (out.empty() ? "" : ", ") + std::string(words); };
    if (health.paper == PaperLevel::NearEnd)
        add("paper near-end");
    if (health.paper == PaperLevel::Out)
        add("paper out");
    if (health.coverOpen)
        add("cover open");
    if (health.feedButtonHeld)
        add("feed-button held");
    if (health.cutterError)
        add("cutter-error on");
    if (health.unrecoverableError)
        add("unrecoverable on");
    if (health.recoverableError)
        add("recoverable on");
    if (health.drawerOpen)
        add("drawer open");
    return out.empty() ? "ready" : out;
}

} // namespace sim
