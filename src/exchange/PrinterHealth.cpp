#include "exchange/PrinterHealth.h"

#include "exchange/Commands.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "protocol/CommandBytes.h"

#include <algorithm>

namespace {

// A stream link whose reads let no time pass must not hold the wait: the reads are counted too.
constexpr int kMaxReadsPerReply = HealthReading::kHealthReplyMs / HealthReading::kPollMs + 1;

bool IsStatusByte(int byte)
{
    return byte >= 0 && (byte & protocol::kRealTimeStatusFixedMask) == protocol::kRealTimeStatusFixedBits;
}

} // namespace

const HealthConditionInfo& InfoOf(HealthCondition condition)
{
    return *std::find_if(kHealthConditions.begin(), kHealthConditions.end(),
                         [condition](const HealthConditionInfo& info) { return info.condition == condition; });
}

bool PrinterHealth::Has(HealthCondition condition) const
{
    if (!reported)
        return false;
    const HealthConditionInfo& info = InfoOf(condition);
    const bool set = (replies[static_cast<size_t>(info.request - 1)] & info.mask) != 0;
    // An empty roll has passed the near-end sensor too; saying both would only repeat it.
    if (condition == HealthCondition::PaperNearEnd)
        return set && !Has(HealthCondition::PaperOut);
    // The off-line cause also says when printing stopped at the paper end.
    if (condition == HealthCondition::PaperOut)
        return set || (replies[1] & 0x20) != 0;
    return set;
}

std::vector<HealthCondition> PrinterHealth::Conditions() const
{
    std::vector<HealthCondition> present;
    for (const HealthConditionInfo& info : kHealthConditions)
        if (Has(info.condition))
            present.push_back(info.condition);
    return present;
}

PrinterHealth DecodeHealth(const std::array<int, 4>& replies)
{
    PrinterHealth health;
    health.replies = replies;
    health.reported = std::all_of(replies.begin(), replies.end(), IsStatusByte);
    return health;
}

HealthReading::HealthReading(CPrinterPort& port, Clock& clock, InterfaceKind kind)
    : m_port(port), m_clock(clock), m_kind(kind)
{}

PrinterHealth HealthReading::Read()
{
    std::array<int, 4> replies{-1, -1, -1, -1};
    for (int n = 1; n <= 4; ++n) {
        uint8_t request[sizeof protocol::kDleRealTimeStatus + 1];
        std::copy(std::begin(protocol::kDleRealTimeStatus), std::end(protocol::kDleRealTimeStatus), request);
        request[sizeof protocol::kDleRealTimeStatus] = static_cast<uint8_t>(n);
        if (SendCommand(m_port, request) != static_cast<int>(sizeof request))
            break;
        replies[static_cast<size_t>(n - 1)] = AwaitByte();
        if (!IsStatusByte(replies[static_cast<size_t>(n - 1)]))
            break;
    }
    return DecodeHealth(replies);
}

int HealthReading::AwaitByte()
{
    uint8_t byte = 0;
    // A packet link's read waits for the reply itself, up to the bound.
    if (!IsStreamLink(m_kind))
        return m_port.ReadWithin(&byte, 1, kHealthReplyMs) == 1 ? byte : -1;
    // A stream link's read ends at once: ask again every slice until the bound.
    const int64_t end = m_clock.NowMs() + kHealthReplyMs;
    for (int reads = 0; reads < kMaxReadsPerReply && !m_port.LinkLost(); ++reads) {
        if (m_port.ReadWithin(&byte, 1, kPollMs) == 1)
            return byte;
        const int64_t left = end - m_clock.NowMs();
        if (left <= 0)
            break;
        m_clock.Sleep(static_cast<int>(std::min<int64_t>(kPollMs, left)));
    }
    return -1;
}
