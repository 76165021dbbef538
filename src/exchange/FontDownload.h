#pragma once
#include "link/PortSettings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPrinterPort;
class Clock;
class StatusReport;

// Sends a font image to the printer a chunk at a time, so a window can run its message loop
// between chunks: Start once, then Next on each tick until Next says the download is over (the
// Set Status run drives it). The image goes out byte for byte, header first.
class FontDownload {
public:
    static constexpr int kFirstWrite = 64;
    static constexpr int kChunkSize = 4096;
    static constexpr int kChunkPauseMs = 10;
    static constexpr int kStartPosition = 10;
    // One progress step every this many ticks.
    static constexpr int kTicksPerStep = 4;

    enum class Tick {
        More,        // arm the next tick
        Done,        // every byte went out
        Failed,      // a chunk could not be written at all
        FinalFailed, // the last chunk could not be written at all
    };

    FontDownload(CPrinterPort& port, Clock& clock, StatusReport& report, std::vector<uint8_t> image);

    // The first 64 bytes, and the progress bar at its start. A first write that fails is not
    // told: the chunks then follow from the start of the image.
    void Start();
    // One chunk: 4096 bytes and a short pause while more than that remains, else the rest.
    // A write that goes out only in part is continued from where it stopped on the next tick.
    Tick Next();

    size_t Remaining() const { return m_image.size() - m_cursor; }

private:
    int Write(size_t length);

    CPrinterPort& m_port;
    Clock& m_clock;
    StatusReport& m_report;
    std::vector<uint8_t> m_image;
    size_t m_cursor = 0;
    int m_chunkCount = 0;
};

// After the last chunk a stream link may still carry bytes from the printer: they are read and
// dropped, so they are not taken for the replies that follow.
void DrainAfterFontDownload(CPrinterPort& port, Clock& clock, InterfaceKind kind);
