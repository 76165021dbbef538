// Figures for the receipt renderer: the time and peak memory of a long receipt (1,000 lines of
// text with a raster image and a QR code) drawn onto paper, and of writing it as a PNG; and the
// time to pass over what prints nothing (a status client's megabyte of NUL padding and requests).
#include "render/PageCollector.h"
#include "render/ReceiptRenderer.h"

#include <QBuffer>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long PeakKib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<uint8_t> LongReceipt()
{
    std::vector<uint8_t> bytes{0x1B, 0x40, 0x1B, 0x61, 0x01};
    auto add = [&](std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); };
    auto text = [&](const std::string& t) { bytes.insert(bytes.end(), t.begin(), t.end()); };
    // A 256 x 128 dot logo.
    add({0x1D, 0x76, 0x30, 0x00, 32, 0, 128, 0});
    for (int row = 0; row < 128; ++row)
        for (int b = 0; b < 32; ++b)
            bytes.push_back(static_cast<uint8_t>((row * 7 + b * 13) & 0xFF));
    add({0x1B, 0x61, 0x00});
    for (int line = 1; line <= 1000; ++line) {
        if (line % 100 == 1)
            add({0x1B, 0x45, 0x01});
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%4d x Item number %-6d %16.2f\n", line % 7 + 1, line, line * 1.25);
        text(buffer);
        if (line % 100 == 1)
            add({0x1B, 0x45, 0x00});
    }
    const std::string url = "https://example.org/receipt/1000-lines";
    const uint16_t length = static_cast<uint16_t>(url.size() + 3);
    add({0x1B, 0x61, 0x01, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06});
    add({0x1D, 0x28, 0x6B, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0x31, 0x50, 0x30});
    text(url);
    add({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30, 0x0A, 0x1D, 0x56, 0x42, 0x00});
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::vector<uint8_t> receipt = LongReceipt();
    std::printf("receipt: 1000 lines, a 256 x 128 dot image and a QR code, %zu bytes\n", receipt.size());

    // The first run also loads the fonts and fills the glyph cache; the later ones show the
    // steady state.
    for (int run = 1; run <= 3; ++run) {
        const long before = PeakKib();
        QImage paper;
        render::PageCollector collector([&](const QImage& page, render::PageCollector::End) { paper = page; });
        const auto start = Clock::now();
        {
            render::ReceiptRenderer renderer(collector);
            renderer.Feed(receipt);
            renderer.Finish();
            collector.Finish();
        }
        const double renderMs = Milliseconds(start);
        const auto pngStart = Clock::now();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        paper.save(&buffer, "PNG");
        const double pngMs = Milliseconds(pngStart);
        std::printf("run %d: rendered %d x %d dots in %.1f ms; PNG %lld KiB in %.1f ms; peak memory %ld MiB "
                    "(%ld MiB before)\n",
                    run, paper.width(), paper.height(), renderMs, static_cast<long long>(png.size() / 1024), pngMs,
                    PeakKib() / 1024, before / 1024);
    }

    // A client that waits for status sends NUL blocks and its requests again and again.
    std::vector<uint8_t> padding;
    while (padding.size() < (size_t{1} << 20)) {
        padding.insert(padding.end(), 1024, 0);
        padding.insert(padding.end(), {0x1B, 0x40, 0x1D, 0x61, 0xFF, 0x10, 0x04, 0x02});
    }
    size_t pictures = 0;
    render::PageCollector collector([&](const QImage&, render::PageCollector::End) { ++pictures; });
    const auto start = Clock::now();
    render::ReceiptRenderer renderer(collector);
    renderer.Feed(padding);
    renderer.Finish();
    collector.Finish();
    std::printf("padding: %zu bytes of NUL and status requests passed over in %.1f ms; %zu pictures\n", padding.size(),
                Milliseconds(start), pictures);
    return 0;
}
