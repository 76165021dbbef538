#include "sim/tool/PaperOutput.h"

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

constexpr auto kIdleBreak = std::chrono::seconds(1);
// What a window keeps of the roll; older paper is let go.
constexpr size_t kMaxPieces = 20000;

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
    return options;
}

} // namespace

PaperOutput::PaperOutput(const sim::PrinterState& printer, std::string dir, bool keepPieces,
                         std::function<void(const std::string&)> say)
    : m_dir(std::move(dir)), m_keepPieces(keepPieces), m_say(std::move(say)),
      m_collector([this](const QImage& page, render::PageCollector::End end) { WritePage(page, end); }),
      m_renderer(m_tee, OptionsOf(printer))
{}

bool PaperOutput::Prepare(std::string& error)
{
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
        if (match.hasMatch())
            m_nextNumber = std::max(m_nextNumber, match.captured(1).toInt() + 1);
    }
    return true;
}

void PaperOutput::Print(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderer.Feed(bytes, count);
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
    if (m_collector.Height() > 0 && now - m_lastPrint >= kIdleBreak)
        m_collector.Finish();
}

void PaperOutput::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderer.Finish();
    m_collector.Finish();
}

std::vector<PaperOutput::Piece> PaperOutput::TakePieces()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Piece> pieces;
    pieces.swap(m_pieces);
    return pieces;
}

void PaperOutput::OnStrip(const QImage& image, int height)
{
    m_collector.Strip(image, height);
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
    if (m_dir.empty())
        return;
    const QDir dir(QString::fromStdString(m_dir));
    const auto nameOf = [&](int number) {
        char name[32];
        std::snprintf(name, sizeof name, "paper-%04d.png", number);
        return QFile::encodeName(dir.filePath(QString::fromLatin1(name))).toStdString();
    };
    QByteArray png;
    QBuffer buffer(&png);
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
    m_nextNumber = saved.number + 1;
    const char* why = end == render::PageCollector::End::Cut    ? "cut"
                      : end == render::PageCollector::End::Full ? "page full"
                                                                : "printer idle";
    m_say("paper: " + saved.path + " (" + why + ", " + std::to_string(page.height()) + " dots)");
}
