#include "sim/PrinterSim.h"

#include <cstdio>

namespace sim {

namespace {
std::vector<uint8_t> NameReply(const std::string& text)
{
    std::vector<uint8_t> r{0x5F};
    r.insert(r.end(), text.begin(), text.end());
    r.push_back(0x00);
    return r;
}
} // namespace

std::vector<uint8_t> PrinterSim::Receive(const uint8_t* data, size_t length)
{
    received.insert(received.end(), data, data + length);
    m_pending.insert(m_pending.end(), data, data + length);
    std::vector<uint8_t> reply;
    while (!m_pending.empty()) {
        size_t used = Decode(reply);
        if (used == 0)
            break;
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(used));
    }
    return reply;
}

void PrinterSim::Reply(std::vector<uint8_t>& out, std::vector<uint8_t> bytes)
{
    if (faults.silent)
        return;
    if (faults.strayByteBeforeReply)
        bytes.insert(bytes.begin(), 0x11);
    for (uint8_t b : bytes) {
        if (faults.silentAfterReplyBytes >= 0 &&
            replyBytesSent >= static_cast<size_t>(faults.silentAfterReplyBytes))
            return;
        out.push_back(b);
        ++replyBytesSent;
    }
}

size_t PrinterSim::Decode(std::vector<uint8_t>& reply)
{
    const auto& p = m_pending;
    auto need = [&](size_t n) { return p.size() >= n; };
    const uint8_t b0 = p[0];

    if (b0 == 0x1B) {
        if (!need(2))
            return 0;
        if (p[1] == 0x40) {
            ++state.initCount;
            log.push_back("ESC @");
            return 2;
        }
        if (p[1] == 0x3D) {
            if (!need(3))
                return 0;
            state.selected = (p[2] & 1) != 0;
            log.push_back("ESC = " + std::to_string(p[2]));
            return 3;
        }
    } else if (b0 == 0x1D) {
        if (!need(2))
            return 0;
        if (p[1] == 0x61) {
            if (!need(3))
                return 0;
            state.autoStatus = p[2] != 0;
            log.push_back("GS a " + std::to_string(p[2]));
            return 3;
        }
        if (p[1] == 0x49) {
            if (!need(3))
                return 0;
            const uint8_t n = p[2];
            log.push_back("GS I " + std::to_string(n));
            if (n == 3) {
                if (faults.errorOnId)
                    Reply(reply, {0x45});
                else if (!faults.noIdByte)
                    Reply(reply, {0x63});
            } else if (n == 'A') {
                Reply(reply, NameReply(state.firmware));
            } else if (n == 'B') {
                Reply(reply, NameReply(state.maker));
            } else if (n == 'C') {
                Reply(reply, NameReply(state.model));
            } else if (n == 'E') {
                Reply(reply, NameReply(state.language));
            }
            return 3;
        }
        if (p[1] == 0x28 && need(3) && p[2] == 0x41) {
            if (!need(5))
                return 0;
            const size_t len = p[3] | (p[4] << 8);
            if (!need(5 + len))
                return 0;
            ++state.selfTestPrints;
            log.push_back("GS ( A");
            return 5 + len;
        }
        if (p[1] == 0x28 && !need(3))
            return 0;
    }
    // Anything else is print data or a command this printer just executes.
    char text[16];
    std::snprintf(text, sizeof text, "data %02x", b0);
    log.push_back(text);
    return 1;
}

} // namespace sim
