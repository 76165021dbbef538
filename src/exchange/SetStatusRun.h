#pragma once
#include "exchange/FontDownload.h"
#include "exchange/StatusReading.h"
#include "exchange/StatusWriting.h"
#include "link/PortSettings.h"
#include "settings/FontImages.h"
#include "settings/PrinterStatus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CPrinterPort;
class Clock;

// What the user chose to write: the record as the pages hold it, the power save, and the
// position of the double-byte font list (positions 2 to 6 download a font image afterwards).
struct SetStatusChoices {
    PrinterStatus status;
    int32_t powerSaveEnabled = 0;
    int32_t powerSaveTime = 0;
    int32_t doubleByteFontIndex = 0;
};

// Finds a font image by its identifier (141 ... 161): the bytes, or why there are none.
using FontImageSource = std::function<fontimages::FindResult(int imageId)>;
// The images in the font folders, as the program keeps them.
fontimages::FindResult FindInstalledFontImage(int imageId);

// What the one who drives a Set Status run shows of it while it runs. The readiness check's
// messages and the progress come through StatusReport.
class SetStatusView : public StatusReport {
public:
    // The progress bar's step for the StepProgress calls that follow.
    virtual void SetProgressStep(int step) = 0;
    // The checks passed and the writes begin: from here on nothing may be changed.
    virtual void WritingBegins() = 0;
    // Every switch and the power save went out.
    virtual void SwitchesWritten() = 0;
    // A font image follows the switches; told once, before its first byte.
    virtual void FontDownloadBegins() = 0;
    // How much of the font image has gone out.
    virtual void FontProgress(size_t sent, size_t total) = 0;
    // The last part of the image could not be written; the run ends failed on its next step.
    virtual void FinalChunkFailed() = 0;
};

// How a Set Status run ended.
enum class SetStatusOutcome {
    Running,
    Written,             // the settings went out; no font image was asked for
    FontDownloaded,      // the settings and the whole font image went out; the printer must restart
    FontImageMissing,    // the font image was not found: nothing was sent
    NotReady,            // the readiness check failed and showed its messages
    EntranceTimeRefused, // the entrance time is out of range: nothing was written
    WriteFailed,         // a step of the settings failed, or the printer did not answer after them
                         // (see WriteFailureText)
    FontFailed,          // a part of the font image did not go out, or the printer did not answer
                         // after it
};

// "Set Status" from the readiness check to the last byte of the font image: the one order of
// writes, waits and messages for every front end. The driver calls Step, waits the time it
// gives (the window with a one-shot timer, a command line with its clock) and calls Step again,
// until Step gives nothing. Each step blocks for its own writes and pauses only, so a window
// stays responsive between the chunks of a font image.
class SetStatusRun {
public:
    // The one-shot pause between two steps.
    static constexpr int kTickMs = 10;

    // What the next step does.
    enum class Phase { Start, FontChunk, FontDone, FontFailed, Ended };

    // texts: the identification texts known so far (the readiness check skips the model query
    // while a firmware version is known); the run updates them as it reads them again.
    SetStatusRun(CPrinterPort& port, Clock& clock, InterfaceKind kind, SetStatusView& view, SetStatusChoices choices,
                 FontImageSource fontImages, PrinterTexts texts);
    ~SetStatusRun();
    SetStatusRun(const SetStatusRun&) = delete;
    SetStatusRun& operator=(const SetStatusRun&) = delete;

    // Runs the next step; gives the wait before the one after it, or nothing once the run has
    // ended.
    std::optional<int> Step();

    SetStatusOutcome Outcome() const { return m_outcome; }
    const PrinterTexts& Texts() const { return m_texts; }
    const SetStatusResult& WriteResult() const { return m_written; }
    // Whether the choices download a font image after the switches.
    bool DownloadsFont() const;
    size_t FontImageSize() const { return m_fontImageSize; }
    // The words for an outcome that has some: the success messages, the missing image, the
    // range of the entrance time, the failed write, the failed download. Empty for NotReady,
    // whose messages the readiness check gave.
    std::string OutcomeText() const;

private:
    std::optional<int> Start();
    std::optional<int> FontChunk();
    std::optional<int> FontDone();
    std::optional<int> End(SetStatusOutcome outcome);
    std::optional<int> Next(Phase phase);

    CPrinterPort& m_port;
    Clock& m_clock;
    InterfaceKind m_kind;
    SetStatusView& m_view;
    SetStatusChoices m_choices;
    FontImageSource m_fontImages;
    PrinterTexts m_texts;

    Phase m_phase = Phase::Start;
    SetStatusOutcome m_outcome = SetStatusOutcome::Running;
    SetStatusResult m_written;
    std::string m_missingImage;
    std::unique_ptr<FontDownload> m_download;
    size_t m_fontImageSize = 0;
    // The whole image went out, but the printer did not answer after it.
    bool m_fontUnanswered = false;
};
