#include "exchange/SetStatusRun.h"

#include "exchange/Messages.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "settings/SettingTexts.h"

namespace {

constexpr int kDonePosition = 100;
// The bar moves by tens over the writes of the settings, by ones over a font image.
constexpr int kWritingStep = 10;
constexpr int kFontStep = 1;

} // namespace

fontimages::FindResult FindInstalledFontImage(int imageId)
{
    const fontimages::ImageInfo* info = fontimages::ForResourceId(imageId);
    if (!info)
        return {};
    return fontimages::Find(*info, fontimages::FontFolders());
}

SetStatusRun::SetStatusRun(CPrinterPort& port, Clock& clock, InterfaceKind kind, SetStatusView& view,
                           SetStatusChoices choices, FontImageSource fontImages, PrinterTexts texts)
    : m_port(port), m_clock(clock), m_kind(kind), m_view(view), m_choices(std::move(choices)),
      m_fontImages(std::move(fontImages)), m_texts(std::move(texts))
{}

SetStatusRun::~SetStatusRun() = default;

bool SetStatusRun::DownloadsFont() const
{
    return fontimages::ForListIndex(m_choices.doubleByteFontIndex) != nullptr;
}

std::optional<int> SetStatusRun::Step()
{
    switch (m_phase) {
    case Phase::Start:
        return Start();
    case Phase::FontChunk:
        return FontChunk();
    case Phase::FontDone:
        return FontDone();
    case Phase::FontFailed:
        return End(SetStatusOutcome::FontFailed);
    case Phase::Ended:
        break;
    }
    return std::nullopt;
}

std::optional<int> SetStatusRun::Next(Phase phase)
{
    m_phase = phase;
    return kTickMs;
}

std::optional<int> SetStatusRun::End(SetStatusOutcome outcome)
{
    m_outcome = outcome;
    m_phase = Phase::Ended;
    // The image copy goes as soon as the download is over, whichever way it ended.
    m_download.reset();
    return std::nullopt;
}

std::optional<int> SetStatusRun::Start()
{
    // The image is looked up before anything is written: a printer switched to a double-byte
    // font whose image never arrives is worse off than one left untouched.
    std::vector<uint8_t> image;
    if (const fontimages::ImageInfo* info = fontimages::ForListIndex(m_choices.doubleByteFontIndex)) {
        fontimages::FindResult found = m_fontImages(info->resourceId);
        if (!found.found || found.bytes.empty()) {
            m_missingImage = found.reason.empty() ? "The font image " + fontimages::FileName(*info) + " was not found."
                                                  : found.reason;
            return End(SetStatusOutcome::FontImageMissing);
        }
        image = std::move(found.bytes);
    }

    if (!StatusReading(m_port, m_clock, m_kind, m_view).CheckPrinterReady(m_texts))
        return End(SetStatusOutcome::NotReady);

    if (!IsEntranceTime(m_choices.powerSaveTime)) {
        m_view.SetProgress(0);
        return End(SetStatusOutcome::EntranceTimeRefused);
    }

    m_view.WritingBegins();
    m_view.SetProgress(0);
    m_view.SetProgressStep(kWritingStep);
    m_written = StatusWriting(m_port, m_clock, m_kind, m_view)
                    .WriteStatus(m_choices.status, m_choices.powerSaveEnabled, m_choices.powerSaveTime);
    if (!m_written.Ok()) {
        m_view.SetProgress(0);
        return End(SetStatusOutcome::WriteFailed);
    }
    m_view.SwitchesWritten();
    m_view.SetProgress(kDonePosition);

    if (image.empty()) {
        // Reading the identification again is also the proof that the printer is still there:
        // one that stopped answering may have taken any part of the settings.
        if (!StatusReading(m_port, m_clock, m_kind, m_view).ReadPrinterInfo(m_texts)) {
            m_written.failed = SetStatusStep::Answer;
            m_written.linkLost = m_port.LinkLost();
            m_view.SetProgress(0);
            return End(SetStatusOutcome::WriteFailed);
        }
        return End(SetStatusOutcome::Written);
    }

    m_view.FontDownloadBegins();
    m_view.SetProgress(0);
    m_view.SetProgressStep(kFontStep);
    m_fontImageSize = image.size();
    m_download = std::make_unique<FontDownload>(m_port, m_clock, m_view, std::move(image));
    m_download->Start();
    m_view.FontProgress(m_fontImageSize - m_download->Remaining(), m_fontImageSize);
    return Next(Phase::FontChunk);
}

std::optional<int> SetStatusRun::FontChunk()
{
    const FontDownload::Tick tick = m_download->Next();
    m_view.FontProgress(m_fontImageSize - m_download->Remaining(), m_fontImageSize);
    switch (tick) {
    case FontDownload::Tick::More:
        return Next(Phase::FontChunk);
    case FontDownload::Tick::Done:
        return Next(Phase::FontDone);
    case FontDownload::Tick::FinalFailed:
        m_view.FinalChunkFailed();
        [[fallthrough]];
    case FontDownload::Tick::Failed:
        break;
    }
    // Nothing more of the image goes out once a part of it could not be written.
    m_download.reset();
    return Next(Phase::FontFailed);
}

std::optional<int> SetStatusRun::FontDone()
{
    m_download.reset();
    DrainAfterFontDownload(m_port, m_clock, m_kind);
    // Every byte of the image went out; whether the printer took it shows in its answer.
    if (!StatusReading(m_port, m_clock, m_kind, m_view).ReadPrinterInfo(m_texts)) {
        m_fontUnanswered = true;
        return End(SetStatusOutcome::FontFailed);
    }
    return End(SetStatusOutcome::FontDownloaded);
}

std::string SetStatusRun::OutcomeText() const
{
    switch (m_outcome) {
    case SetStatusOutcome::Written:
        return messages::kSetStatusSuccess;
    case SetStatusOutcome::FontDownloaded:
        return messages::kFontDownloadSuccess;
    case SetStatusOutcome::FontImageMissing:
        return m_missingImage;
    case SetStatusOutcome::EntranceTimeRefused:
        return messages::kEntranceTimeRange;
    case SetStatusOutcome::WriteFailed:
        return WriteFailureText(m_written);
    case SetStatusOutcome::FontFailed:
        if (m_fontUnanswered)
            return std::string(messages::kFontDownloadFailed) + '\n' + messages::kFontUnanswered;
        return std::string(messages::kFontDownloadFailed) + '\n' + messages::kSwitchOffAndOn;
    case SetStatusOutcome::Running:
    case SetStatusOutcome::NotReady:
        break;
    }
    return {};
}
