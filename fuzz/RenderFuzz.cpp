// Feeds arbitrary bytes to the receipt renderer, in two pieces split where the first byte says,
// with the code page and the double-byte font (none or one of the four) the first byte picks too,
// and checks that it ends with paper of the roll's width and no longer than a page may be. The
// second byte picks a command of the printer's command table whose name goes before the rest, so
// that every command is reached with arbitrary parameters from the first runs on.
#include "protocol/ReceiptCommands.h"
#include "render/PageCollector.h"
#include "render/ReceiptRenderer.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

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
    constexpr int kDoubleByteFonts = static_cast<int>(render::DoubleByteFont::ShiftJis) + 1;
    options.doubleByteFont =
        static_cast<render::DoubleByteFont>(size > 0 ? data[0] / render::kCodePageCount % kDoubleByteFonts : 0);
    render::ReceiptRenderer renderer(collector, options);
    std::vector<uint8_t> bytes;
    if (size > 1) {
        const auto count = static_cast<size_t>(protocol::ReceiptCommandsEnd() - protocol::ReceiptCommandsBegin());
        const protocol::ReceiptCommand& command = protocol::ReceiptCommandsBegin()[data[1] % count];
        bytes.assign(command.prefix, command.prefix + command.prefixSize);
        bytes.insert(bytes.end(), data + 2, data + size);
    } else {
        bytes.assign(data, data + size);
    }
    const size_t split = size > 0 ? data[0] % (bytes.size() + 1) : 0;
    renderer.Feed(bytes.data(), split);
    renderer.Feed(bytes.data() + split, bytes.size() - split);
    renderer.Finish();
    collector.Finish();
    return 0;
}
