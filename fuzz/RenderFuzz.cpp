// Feeds arbitrary bytes to the receipt renderer, in two pieces split where the first byte says,
// and checks that it ends with paper of the roll's width and no longer than a page may be.
#include "render/PageCollector.h"
#include "render/ReceiptRenderer.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

namespace {
constexpr int kMaxPage = 4000;
}

// fontconfig, which Qt asks for fallback fonts, keeps what it finds in caches that it never frees
// and that LeakSanitizer cannot see through; those are its own, not the renderer's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: at exit the fuzzer's own teardown has already begun, and Qt's would
    // follow it into freed thread storage.
    static QGuiApplication* const app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    render::PageCollector collector(
        [](const QImage& page, render::PageCollector::End) {
            if (page.width() != render::kPaperWidth || page.height() > kMaxPage ||
                page.format() != QImage::Format_Grayscale8)
                std::abort();
        },
        kMaxPage);
    render::RenderOptions options;
    options.codePage = size > 0 ? data[0] % render::kCodePageCount : 0;
    render::ReceiptRenderer renderer(collector, options);
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    renderer.Feed(data, split);
    renderer.Feed(data + split, size - split);
    renderer.Finish();
    collector.Finish();
    return 0;
}
