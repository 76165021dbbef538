/*
 * Turns what the printer prints into pictures. ReceiptRenderer draws strips into the Tee, which
 * passes each one to the PageCollector and, for a window, to a capped list of pieces. The
 * collector hands finished pages to WritePage, which saves each one as a numbered PNG. Pages end
 * at a cut, at a full page, after the idle break, or at Close. One mutex guards the state, and the
 * render callbacks and WritePage run inside calls that already hold it.
 */
#include "sim/tool/PaperOutput.h"

#include "protocol/SwitchPins.h"
#include "render/DoubleByteText.h"
#include "render/Sheets.h"
#include "sim/PrinterSim.h"

#include "platform/Files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <span>

namespace {

// What a window keeps of the roll; older paper is let go.
constexpr size_t kMaxPieces = 20000;

// Copies the identity and settings fields that the sheets print from the printer state.
render::SheetInfo InfoOf(const sim::PrinterState& state)
{
    render::SheetInfo info;
    info.maker = state.maker;
    info.model = state.model;
    info.firmware = state.firmware;
    info.language = state.language;
    info.switches = state.memorySwitches;
    info.powerSaveOn = state.powerSaveOn;
    info.powerSaveSeconds = state.powerSaveSeconds;
    return info;
}

render::RenderOptions OptionsOf(const sim::PrinterState& state)
{
    render::RenderOptions options;
    options.printer = InfoOf(state);
    options.codePage = render::CodePageOfSwitches(state.memorySwitches);
    options.doubleByteFont = render::DoubleByteFontOfSwitches(state.memorySwitches);
    // The single-byte font of memory switch 4, pins 3 and 4: both off font A, 3 alone font B,
    // 4 alone font C.
    const auto sw = state.memorySwitches.find(protocol::kSingleByteFontPins.switchNumber);
    if (sw != state.memorySwitches.end()) {
        // Pins count from 1, so pin n is bit n-1; e.g. pin 3 tests the mask 0x04.
        const bool first = sw->second & (1u << (protocol::kSingleByteFontPins.pins[0] - 1));
        const bool second = sw->second & (1u << (protocol::kSingleByteFontPins.pins[1] - 1));
        // Both pins on gives font A, as both off does; a switch missing from the map leaves the
        // default font of RenderOptions.
        options.font = first && !second ? render::Font::B : !first && second ? render::Font::C : render::Font::A;
    }
    return options;
}

} // namespace

// Members are built in declaration order, so m_collector and m_tee exist before m_renderer takes
// the Tee.
PaperOutput::PaperOutput(const sim::PrinterState& printer, std::string dir, bool keepPieces,
                         std::function<void(const std::string&)> say)
    : m_dir(std::move(dir)), m_keepPieces(keepPieces), m_say(std::move(say)),
      m_collector([this](const QImage& page, render::PageCollector::End end) { WritePage(page, end); }),
      m_renderer(m_tee, OptionsOf(printer))
{}

bool PaperOutput::Prepare(std::string& error)
{
    // With no folder there is nothing to make, and WritePage writes nothing.
    if (m_dir.empty())
        return true;
    const QString dir = QString::fromStdString(m_dir);
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
        error = "cannot make the folder " + m_dir;
        return false;
    }
    const QRegularExpression name(QStringLiteral("^paper-(\\d+)\\.png$"));
    for (const QString& file : QDir(dir).entryList(QDir::Files)) {
        const auto match = name.match(file);
        // E.g. paper-0007.png and paper-0012.png already in the folder make the next number 13;
        // other names are ignored.
        if (match.hasMatch())
            m_nextNumber = std::max(m_nextNumber, match.captured(1).toInt() + 1);
    }
    return true;
}

void PaperOutput::SetIdleBreak(std::chrono::milliseconds idle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idleBreak = idle;
}

void PaperOutput::SetPictureHandler(PictureHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onPicture = std::move(handler);
}

void PaperOutput::Settings(const sim::PrinterState& state, bool restart)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new defaults apply from now on; only a restart also resets the renderer's current state.
    m_renderer.SetDefaults(OptionsOf(state));
    if (restart) {
        // A restart is an ESC @ from the new settings, with all it clears.
        static const uint8_t kInitialize[] = {0x1B, 0x40};
        m_renderer.Feed(kInitialize, sizeof kInitialize);
    }
}

void PaperOutput::Print(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderer.Feed(bytes, count);
    // Each print, cut and sheet restarts the idle countdown that Idle measures.
    m_lastPrint = std::chrono::steady_clock::now();
}

void PaperOutput::Cut()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderer.Cut();
    m_lastPrint = std::chrono::steady_clock::now();
}

void PaperOutput::PrintSheet(sim::Sheet sheet, const sim::PrinterState& state)
{
    const render::SheetInfo info = InfoOf(state);
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (sheet) {
    case sim::Sheet::SelfTest:
        m_renderer.PrintSheet(render::SelfTestSheet(info));
        break;
    case sim::Sheet::Status:
        m_renderer.PrintSheet(render::StatusSheet(info));
        break;
    case sim::Sheet::CodePage:
        m_renderer.PrintSheet(render::CodePageSheet(info));
        break;
    }
    m_lastPrint = std::chrono::steady_clock::now();
}

void PaperOutput::Idle(std::chrono::steady_clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // E.g. with the default break of 1000 ms, paper last printed at time t becomes a page at the
    // first Idle call at or after t + 1000 ms, and only if the collector holds paper.
    if (m_idleBreak.count() > 0 && m_collector.Height() > 0 && now - m_lastPrint >= m_idleBreak) {
        // WritePage reads this reason for a page that Finish ends.
        m_finishWhy = "idle";
        m_collector.Finish();
    }
}

void PaperOutput::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The renderer is finished before the collector, so the last page can take what the renderer
    // still holds.
    m_renderer.Finish();
    m_finishWhy = "stopped";
    m_collector.Finish();
}

std::vector<PaperOutput::Piece> PaperOutput::TakePieces()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Piece> pieces;
    // Swapping hands over the list and leaves an empty one behind, all under the lock.
    pieces.swap(m_pieces);
    return pieces;
}

void PaperOutput::OnStrip(const QImage& image, int height)
{
    // Runs under m_mutex, taken by whichever public call fed the renderer.
    m_collector.Strip(image, height);
    // Once kMaxPieces pieces are waiting, new ones are dropped rather than older ones, until
    // TakePieces empties the list.
    if (m_keepPieces && m_pieces.size() < kMaxPieces)
        m_pieces.push_back({image, height, false});
}

void PaperOutput::OnCut()
{
    m_collector.Cut();
    if (m_keepPieces && m_pieces.size() < kMaxPieces)
        m_pieces.push_back({QImage(), 0, true});
}

void PaperOutput::WritePage(const QImage& page, render::PageCollector::End end)
{
    // The collector calls this while m_mutex is held; with no folder the page is discarded.
    if (m_dir.empty())
        return;
    // Paper fed after the last cut with nothing printed on it is no receipt.
    if (!render::PageCollector::IsReceipt(page, end))
        return;
    const QDir dir(QString::fromStdString(m_dir));
    const auto nameOf = [&](int number) {
        char name[32];
        std::snprintf(name, sizeof name, "paper-%04d.png", number);
        return QFile::encodeName(dir.filePath(QString::fromLatin1(name))).toStdString();
    };
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is made in memory first, so nothing is written when encoding fails.
    if (!buffer.open(QIODevice::WriteOnly) || !page.save(&buffer, "PNG")) {
        m_say("paper: cannot write " + nameOf(m_nextNumber) +
              ": the picture could not be made into a PNG; this page is lost");
        return;
    }
    // Complete before it takes its name, and never over a picture of another simulator writing
    // to the same folder: a name taken meanwhile moves this one on to the next number.
    const files::NewFileResult saved =
        files::SaveNew(nameOf, m_nextNumber,
                       std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())));
    if (!saved.ok) {
        m_say("paper: cannot write " + nameOf(m_nextNumber) + ": " + saved.reason + "; this page is lost");
        return;
    }
    // Continues after the number actually used, which is past m_nextNumber when names were already
    // taken.
    m_nextNumber = saved.number + 1;
    // Cut and full pages carry their own reason; any other end takes the one that Idle or Close
    // set.
    const char* why = end == render::PageCollector::End::Cut    ? "cut"
                      : end == render::PageCollector::End::Full ? "page full"
                                                                : m_finishWhy;
    m_say("paper: " + saved.path + " (" + (std::string(why) == "idle" ? "printer idle" : why) + ", " +
          std::to_string(page.height()) + " dots)");
    // Called with m_mutex held, so the handler must not call back into this object's locking
    // methods.
    if (m_onPicture)
        m_onPicture(saved.path, why, page.height());
}
