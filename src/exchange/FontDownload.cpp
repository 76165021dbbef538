/*
 * Start writes the first 64 bytes and moves the bar to 10. Each Next then writes from m_cursor,
 * which moves on only by what the port took, so a short write goes on at the next tick. The final
 * chunk sets the bar to 100 whatever its result.
 */
#include "exchange/FontDownload.h"

#include "exchange/StatusReading.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"

#include <algorithm>

namespace {
constexpr int kDonePosition = 100;
constexpr int kDrainReads = 10;
constexpr int kDrainPauseMs = 50;
} // namespace

void DrainAfterFontDownload(CPrinterPort& port, Clock& clock, InterfaceKind kind)
{
    if (!IsStreamLink(kind))
        return;
    for (int i = 0; i < kDrainReads; ++i) {
        clock.Sleep(kDrainPauseMs);
        uint8_t discarded = 0;
        // A read with no timeout, whose result is ignored: ten of them, 50 ms apart, take about
        // half a second.
        port.Read(&discarded, 1, 0);
    }
}

FontDownload::FontDownload(CPrinterPort& port, Clock& clock, StatusReport& report, std::vector<uint8_t> image)
    : m_port(port), m_clock(clock), m_report(report), m_image(std::move(image))
{}

int FontDownload::Write(size_t length)
{
    const int written = m_port.Write(m_image.data() + m_cursor, static_cast<int32_t>(length));
    // A failed write leaves the cursor in place, so a lost first write is sent again by the ticks.
    if (written > 0)
        m_cursor += static_cast<size_t>(written);
    return written;
}

void FontDownload::Start()
{
    m_cursor = 0;
    m_report.SetProgress(kStartPosition);
    m_chunkCount = 1;
    Write(std::min<size_t>(kFirstWrite, m_image.size()));
    m_report.StepProgress();
}

FontDownload::Tick FontDownload::Next()
{
    ++m_chunkCount;
    // For a 10000-byte image, 9936 bytes remain after Start: two ticks send 4096 each, and the
    // third sends the last 1744.
    if (Remaining() > static_cast<size_t>(kChunkSize)) {
        const int written = Write(kChunkSize);
        if (m_chunkCount % kTicksPerStep == 0)
            m_report.StepProgress();
        // The printer's time to store a chunk before the next one comes.
        m_clock.Sleep(kChunkPauseMs);
        return written > 0 ? Tick::More : Tick::Failed;
    }
    const int written = Write(Remaining());
    m_report.SetProgress(kDonePosition);
    if (written <= 0)
        return Tick::FinalFailed;
    // A final chunk that went out only in part is not a success: its rest follows.
    return Remaining() == 0 ? Tick::Done : Tick::More;
}
