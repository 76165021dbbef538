#pragma once
#include "exchange/SetStatusRun.h"
#include "exchange/StatusReading.h"
#include "link/PortSettings.h"
#include "settings/PrinterStatus.h"
#include "settings/SettingsProfile.h"

#include <QDialog>
#include <QPointer>

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct UiPlatform;
class CPrinterPort;
class CProgressBar;
class CStatusTabCtrl;
class CWaitDlg;
class CMemorySwitchPage;
class CPrinterSettingPage;
class QPushButton;
class QTimer;

// The "Printer Status" window: reads the printer's memory switches and settings into its
// status record and shows them on two tab pages. It borrows the main window's open port and
// never opens, configures or closes it.
class CStatusDlg : public QDialog, private SetStatusView {
    Q_OBJECT
public:
    static constexpr int kProgressId = 10;
    static constexpr int kGetStatusId = 1002;
    static constexpr int kSetStatusId = 1003;
    static constexpr int kSaveStatusId = 1004;
    static constexpr int kLoadStatusId = 1005;
    static constexpr int kInitializeStatusId = 1006;
    static constexpr int kExitId = 1007;
    static constexpr int kPrintCodepageId = 1009;
    static constexpr int kTabsId = 1010;
    static constexpr int kPrintStatusId = 1011;

    // The window's one-shot timers: the check of the printer once the window is on screen, and
    // the next step of a Set Status that is downloading a font. Each is a QTimer child of the
    // window with the object name below.
    enum class StatusTimer { StartupCheck, SetStatusStep };
    static constexpr const char* kStartupCheckTimer = "startupCheckTimer";
    static constexpr const char* kSetStatusStepTimer = "setStatusStepTimer";
    // The printer is checked this long after the window opens, so the window is on screen first.
    static constexpr int kStartupCheckMs = 1000;

    explicit CStatusDlg(const UiPlatform& platform, QWidget* parent = nullptr);
    ~CStatusDlg() override;
    void SetPort(CPrinterPort* port, InterfaceKind kind);
    // Where the font images come from: by default the font folders of the image store.
    void SetFontImageSource(FontImageSource source) { m_fontImages = std::move(source); }

    // State, readable by tests and by the window that opened this one.
    CPrinterPort* Port() const { return m_port; }
    InterfaceKind Kind() const { return m_interfaceKind; }
    const PrinterStatus& Status() const { return m_status; }

    // The window initialises itself when it is first shown.
    void setVisible(bool visible) override;
    // Ending the window stops its timers and takes the wait box away.
    void done(int result) override;
    // Escape and the close box end the window as Exit does; during a font download only when
    // the user agrees to stop it.
    void reject() override;
    bool FontDownloadRunning() const { return m_setStatusRun != nullptr; }

private:
    void BuildControls();
    CMemorySwitchPage& MemorySwitchPage();
    CPrinterSettingPage& PrinterSettingPage();

    // Handlers.
    void OnInitDialog();
    void OnTimer(StatusTimer timer);
    void OnGetStatus();
    void OnSetStatus();
    void OnInitializeStatus();
    void OnPrintStatus();
    void OnPrintCodepage();
    void OnSaveStatus();
    void OnLoadStatus();
    void OnExit();

    // A profile of what Set Status would write, power save included; none, after a message,
    // while the power-save time is one Set Status would refuse.
    std::optional<profile::Profile> ProfileToSave();
    // Fills both pages from a profile, or shows why not and changes nothing.
    void LoadProfile(const QString& shown, const std::string& path);
    // The status actions and the setting page once a file has given the record.
    void ShowLoadedStatus();

    // One step of Set Status; the next is armed on the step timer, after the wait the run asks for.
    void RunSetStatusStep();
    // What the window shows once Set Status has ended, by the way it ended.
    void EndSetStatus(const SetStatusRun& run);
    // Stops a font download between two chunks; nothing more is sent.
    void EndFontDownload();
    void EnableAllButtons(bool enable);
    // An exchange switches its buttons off, and Qt then moves the focus on to another button,
    // where Enter after the closing message box would press it. The focus goes back to where it
    // was when the exchange began, once that control can take it again.
    void KeepFocus();
    void GiveFocusBack();

    void EnableStatusActions(bool enable);
    // True when a supported printer answered and is ready; shows its own messages. Runs as
    // an exchange: the window keeps painting and takes no input meanwhile.
    bool CheckPrinterReady();

    QTimer* MakeTimer(StatusTimer timer, const char* name);
    void CloseWaitBox();
    static void EnableButtons(std::initializer_list<QPushButton*> buttons, bool enable);

    // What the status exchanges show while they run.
    void SetProgress(int position) override;
    void StepProgress() override;
    void ShowMessage(StatusMessage message) override;
    void ShowIdentification(const PrinterTexts& texts) override;
    void SetProgressStep(int step) override;
    void WritingBegins() override;
    void SwitchesWritten() override;
    void FontDownloadBegins() override;
    void FontProgress(size_t, size_t) override {}
    void FinalChunkFailed() override;

    const UiPlatform& m_platform;
    CPrinterPort* m_port = nullptr;
    InterfaceKind m_interfaceKind = Serial;
    PrinterStatus m_status;
    CWaitDlg* m_waitBox = nullptr;
    bool m_initialised = false;
    QTimer* m_startupCheckTimer = nullptr;
    QTimer* m_setStatusStepTimer = nullptr;
    FontImageSource m_fontImages = FindInstalledFontImage;
    // Set Status between two of its steps: only while a font image is on its way.
    std::unique_ptr<SetStatusRun> m_setStatusRun;
    QPointer<QWidget> m_focusBefore; // where the focus was when the running exchange began

    CProgressBar* m_progress = nullptr;
    CStatusTabCtrl* m_tabs = nullptr;
    QPushButton* m_printStatus = nullptr;
    QPushButton* m_printCodepage = nullptr;
    QPushButton* m_getStatus = nullptr;
    QPushButton* m_setStatus = nullptr;
    QPushButton* m_saveStatus = nullptr;
    QPushButton* m_loadStatus = nullptr;
    QPushButton* m_initializeStatus = nullptr;
    QPushButton* m_exit = nullptr;
};
