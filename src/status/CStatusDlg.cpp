/*
 * Drives the printer status window. On its first show a wait box opens, the two tab pages are
 * created and bound to the shared record m_status, and a single-shot timer runs the readiness
 * check; if that check fails the window closes. Get Status reads the printer into m_status and the
 * setting page inside one exchange. Set Status builds a SetStatusRun and advances it one Step at a
 * time from a single-shot timer until Step returns no wait, and EndSetStatus then acts on its
 * outcome. Save and Load move m_status to and from status files or profiles. The window is also
 * the view that the reading and writing objects call back for messages, progress and page updates.
 */
#include "status/CStatusDlg.h"

#include "exchange/Messages.h"
#include "exchange/StatusWriting.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "platform/MessageTitles.h"
#include "settings/ProfileFile.h"
#include "settings/ProfileJson.h"
#include "settings/SettingTexts.h"
#include "settings/StatusFile.h"
#include "status/CMemorySwitchPage.h"
#include "status/CPrinterSettingPage.h"
#include "status/CProgressBar.h"
#include "status/CStatusTabCtrl.h"
#include "status/CWaitDlg.h"
#include "ui/DialogBuilder.h"
#include "ui/ExchangeScope.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Upper end of the bar's range, set in OnInitDialog; SetProgress(kProgressDone) shows a full bar.
constexpr int kProgressDone = 100;

// Converted once and appended to the warning that reject shows when a font download is stopped.
const QString kSwitchOffAndOn = QString::fromLatin1(messages::kSwitchOffAndOn);

// Status files first: the type the dialogs start with. A profile also keeps the power save.
const QString kStatusFilter = QStringLiteral("Status Files (*.sts)|*.sts|Settings Profiles (*.talo.json)|*.talo.json|");
// Counted from zero, so 0 is the status file type; OnSaveStatus compares it with the chosen type
// only when the typed name has neither extension.
constexpr int kProfileType = 1; // its position in the filter

// Title for the messages that use the application's name rather than one of titles::.
QString AppTitle()
{
    return QApplication::applicationName();
}

} // namespace

// The pages are only created in OnInitDialog on the first show, so the constructor builds the
// record, the timers and the controls but touches no page.
CStatusDlg::CStatusDlg(const UiPlatform& platform, QWidget* parent) : QDialog(parent), m_platform(platform)
{
    // The record starts with doubleByteFont at -1; Initialize Status sets 1, and a read or a load
    // replaces it.
    m_status.doubleByteFont = -1;
    m_startupCheckTimer = MakeTimer(StatusTimer::StartupCheck, kStartupCheckTimer);
    m_setStatusStepTimer = MakeTimer(StatusTimer::SetStatusStep, kSetStatusStepTimer);
    BuildControls();
}

CStatusDlg::~CStatusDlg() = default;

void CStatusDlg::BuildControls()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Place takes the widget, its number (-1 for none), its position and size, and optionally an
    // accessible name.
    DialogBuilder b(this, QStringLiteral("Printer Status"), 422, 228);

    // The group boxes get -1: they are never looked up by number.
    b.Place(new QGroupBox(QStringLiteral("Setup Status")), -1, 337, 3, 78, 82);
    m_printStatus = b.Place(new QPushButton(QStringLiteral("Print Status")), kPrintStatusId, 343, 15, 66, 14);
    m_printCodepage = b.Place(new QPushButton(QStringLiteral("Print Codepage")), kPrintCodepageId, 343, 32, 66, 14);
    m_getStatus = b.Place(new QPushButton(QStringLiteral("Get Status")), kGetStatusId, 343, 49, 66, 14);
    m_setStatus = b.Place(new QPushButton(QStringLiteral("Set Status")), kSetStatusId, 343, 66, 66, 14);
    b.Place(new QGroupBox(QStringLiteral("User Status Setting")), -1, 337, 92, 78, 65);
    m_saveStatus = b.Place(new QPushButton(QStringLiteral("Save Status")), kSaveStatusId, 343, 104, 66, 14);
    m_loadStatus = b.Place(new QPushButton(QStringLiteral("Load Status")), kLoadStatusId, 343, 121, 66, 14);
    m_initializeStatus =
        b.Place(new QPushButton(QStringLiteral("Initialize Status")), kInitializeStatusId, 343, 138, 66, 14);
    m_exit = b.Place(new QPushButton(QStringLiteral("Exit")), kExitId, 343, 184, 66, 14);
    // Only Get Status and Exit start out usable; OnInitDialog then disables those too until the
    // startup check succeeds.
    for (QPushButton* button :
         {m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus, m_initializeStatus})
        button->setEnabled(false);
    // Enter must never print a sheet or write settings by accident: the buttons that talk to
    // the printer answer only a click or Space, never Enter.
    for (QPushButton* button : {m_printStatus, m_printCodepage, m_getStatus, m_setStatus})
        button->setAutoDefault(false);

    b.Place(new QLabel(QStringLiteral("Progess :")), -1, 7, 208, 34, 9);
    m_progress = b.Place(new CProgressBar, kProgressId, 44, 206, 371, 12, QStringLiteral("Progress"));

    // Placed last: the memory switch page reuses 1009 and 1010 for its Back and Next, and a
    // search by number must meet the window's own controls first.
    m_tabs = b.Place(new CStatusTabCtrl, kTabsId, 7, 7, 324, 191, QStringLiteral("Status pages"));
    // Tab order runs from the tab control down the button column, top to bottom, ending at Exit.
    QWidget* previous = m_tabs;
    for (QPushButton* next : {m_printStatus, m_printCodepage, m_getStatus, m_setStatus, m_saveStatus, m_loadStatus,
                              m_initializeStatus, m_exit}) {
        setTabOrder(previous, next);
        previous = next;
    }

    connect(m_getStatus, &QPushButton::clicked, this, &CStatusDlg::OnGetStatus);
    connect(m_setStatus, &QPushButton::clicked, this, &CStatusDlg::OnSetStatus);
    connect(m_initializeStatus, &QPushButton::clicked, this, &CStatusDlg::OnInitializeStatus);
    connect(m_printStatus, &QPushButton::clicked, this, &CStatusDlg::OnPrintStatus);
    connect(m_printCodepage, &QPushButton::clicked, this, &CStatusDlg::OnPrintCodepage);
    connect(m_saveStatus, &QPushButton::clicked, this, &CStatusDlg::OnSaveStatus);
    connect(m_loadStatus, &QPushButton::clicked, this, &CStatusDlg::OnLoadStatus);
    connect(m_exit, &QPushButton::clicked, this, &CStatusDlg::OnExit);
}

// A null port is accepted; every action that needs the printer checks m_port or goes through
// CheckPrinterReady, which reports CantConnectPrinter.
void CStatusDlg::SetPort(CPrinterPort* port, InterfaceKind kind)
{
    m_port = port;
    m_interfaceKind = kind;
}

// The page belongs to the tab control and exists only after CreatePages has run in OnInitDialog.
CMemorySwitchPage& CStatusDlg::MemorySwitchPage()
{
    return m_tabs->MemorySwitchPage();
}

CPrinterSettingPage& CStatusDlg::PrinterSettingPage()
{
    return m_tabs->PrinterSettingPage();
}

// OnInitDialog runs once, on the first show and before the window becomes visible; hiding and
// showing again does not repeat it.
void CStatusDlg::setVisible(bool visible)
{
    if (visible && !m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

// The wait box goes up first and every button is disabled, so nothing can be clicked until the
// startup check in OnTimer has finished.
void CStatusDlg::OnInitDialog()
{
    m_waitBox = new CWaitDlg(this);
    m_waitBox->ShowCentred();

    m_progress->SetRange(0, kProgressDone);
    // With a step of 0, StepIt leaves the bar where it is until an operation sets a step through
    // SetProgressStep.
    m_progress->SetStep(0);
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus,
                   m_initializeStatus, m_exit},
                  false);

    // Each pin of every switch row starts as NoChange, since nothing has been read yet.
    for (MemorySwitchRow& row : m_status.switches)
        row.pin.fill(NoChange);

    m_tabs->CreatePages();
    m_tabs->InsertItem(CStatusTabCtrl::kMemorySwitchTab, QStringLiteral("Memory switch"));
    m_tabs->InsertItem(CStatusTabCtrl::kPrinterSettingTab, QStringLiteral("Printer Setting"));
    m_tabs->PlacePages();

    PrinterSettingPage().SetSwitchTable(&m_status);
    // With m_statusValid at 0, Refresh ignores every call, so the pages show nothing derived from
    // the still-empty record.
    PrinterSettingPage().m_statusValid = 0;
    MemorySwitchPage().SetSwitchTable(&m_status);
    MemorySwitchPage().m_statusValid = 0;

    // The check runs from the event loop once control returns to it, after the window and the wait
    // box have been shown.
    m_startupCheckTimer->start(kStartupCheckMs);
}

QTimer* CStatusDlg::MakeTimer(StatusTimer timer, const char* name)
{
    // Every timer of the window fires once; starting one that runs already starts it over.
    auto* t = new QTimer(this);
    t->setObjectName(QLatin1String(name));
    // The timers are children of the window and are deleted with it.
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    connect(t, &QTimer::timeout, this, [this, timer] { OnTimer(timer); });
    return t;
}

// A step timeout that arrives after the run has ended is ignored; any other timer is taken as the
// startup check.
void CStatusDlg::OnTimer(StatusTimer timer)
{
    if (timer == StatusTimer::SetStatusStep) {
        if (m_setStatusRun)
            RunSetStatusStep();
        return;
    }

    SetProgress(0);
    // A failed check closes the window with IDCANCEL, and done also removes the wait box.
    if (!CheckPrinterReady()) {
        SetProgress(kProgressDone);
        done(IDCANCEL);
        return;
    }
    SetProgress(kProgressDone);
    // The pages now show the record as it stands: all pins NoChange, no settings read.
    MemorySwitchPage().UpdateData(false);
    PrinterSettingPage().UpdateData(false);
    EnableButtons({m_getStatus, m_exit}, true);
    SetProgress(0);
    CloseWaitBox();
    activateWindow();
    setFocus();
}

// The pointer is cleared after deletion, so later calls from ShowMessage or done do nothing.
void CStatusDlg::CloseWaitBox()
{
    if (!m_waitBox)
        return;
    m_waitBox->hide();
    delete m_waitBox;
    m_waitBox = nullptr;
}

void CStatusDlg::EnableButtons(std::initializer_list<QPushButton*> buttons, bool enable)
{
    for (QPushButton* button : buttons)
        button->setEnabled(enable);
}

// The texts go in and come back out: the reading fills those it learns, and they are written back
// to the page even when the check fails.
bool CStatusDlg::CheckPrinterReady()
{
    if (!m_port) {
        ShowMessage(StatusMessage::CantConnectPrinter);
        return false;
    }
    // The page holds the identification texts: once they are known the check skips them.
    PrinterTexts texts = PrinterSettingPage().Texts();
    bool ready = false;
    {
        // A nested scope when called from OnGetStatus, which already holds one around the whole
        // reading.
        ExchangeScope scope(m_platform.clock);
        StatusReading reading(*m_port, m_platform.clock, m_interfaceKind, *this);
        ready = reading.CheckPrinterReady(texts);
    }
    PrinterSettingPage().SetTexts(texts);
    return ready;
}

void CStatusDlg::KeepFocus()
{
    m_focusBefore = focusWidget();
}

// A widget that became disabled or hidden cannot take focus, so it is skipped; the stored pointer
// is cleared either way, so a second call does nothing.
void CStatusDlg::GiveFocusBack()
{
    if (m_focusBefore && m_focusBefore->isEnabled() && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
}

void CStatusDlg::OnGetStatus()
{
    KeepFocus();
    // The seven action buttons; Exit is left as it is throughout.
    const std::initializer_list<QPushButton*> actions{m_getStatus,  m_printStatus, m_printCodepage,   m_setStatus,
                                                      m_saveStatus, m_loadStatus,  m_initializeStatus};
    // Kept in the same order as actions, so the restoring loop below pairs each button with its
    // own earlier state.
    std::vector<bool> wereEnabled;
    for (QPushButton* button : actions)
        wereEnabled.push_back(button->isEnabled());
    EnableButtons(actions, false);
    bool ready = false;
    std::optional<PowerSaveSetting> read;
    {
        // One exchange from the readiness check to the last switch: no input slips in between.
        ExchangeScope scope(m_platform.clock);
        ready = CheckPrinterReady();
        if (ready) {
            SetProgress(0);
            StatusReading reading(*m_port, m_platform.clock, m_interfaceKind, *this);
            read = reading.ReadStatus(m_status);
        }
    }
    if (!ready) {
        // EnableStatusActions(false) calls Refresh(0), which empties the identification texts
        // before the window closes.
        EnableStatusActions(false);
        EnableButtons({m_getStatus, m_printCodepage, m_printStatus, m_loadStatus, m_initializeStatus}, false);
        done(IDCANCEL);
        return;
    }
    if (!read) {
        // The printer went during the reading, which said so: the record and the pages keep
        // what they had, and the window stays as it was before.
        auto enabled = wereEnabled.begin();
        for (QPushButton* button : actions)
            button->setEnabled(*enabled++);
        GiveFocusBack();
        return;
    }
    const PowerSaveSetting powerSave = *read;

    CPrinterSettingPage& settings = PrinterSettingPage();
    // Any nonzero enabled value counts as on; the page is given exactly 1 or 0.
    const bool powerSaveOn = powerSave.enabled != 0;
    settings.SetPowerSaveEnabled(powerSaveOn ? 1 : 0);
    settings.EnablePowerSaveTime(powerSaveOn);
    settings.SetPowerSaveTime(powerSave.timeSeconds);

    m_platform.prompter.MessageBox(this, QString::fromLatin1(messages::kGetStatusSuccess), titles::kInformation,
                                   MsgIcon::Information);

    CMemorySwitchPage& switches = MemorySwitchPage();
    switches.UpdateData(false);
    settings.UpdateData(false);
    // Set before EnableStatusActions, whose Refresh(1) would be ignored while m_statusValid is
    // still 0.
    settings.m_statusValid = 1;
    EnableStatusActions(true);
    EnableButtons(
        {m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus, m_initializeStatus},
        true);
    switches.m_statusValid = 1;
    settings.m_statusValid = 1;
    settings.Refresh(1);
    // Called after the record holds the switch 12 just read, so choosing no double-byte font later
    // restores these pins.
    settings.KeepPrinterFontPins();
    switches.ShowSwitch(switches.m_position, true);
    SetProgress(0);
    GiveFocusBack();
}

// Load Status, Initialize Status and Exit are not touched; MemorySwitchPage is moved back to
// switch 1.
void CStatusDlg::EnableStatusActions(bool enable)
{
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus}, enable);
    PrinterSettingPage().Refresh(enable ? 1 : 0);
    MemorySwitchPage().EnableNext(enable);
    MemorySwitchPage().ShowSwitch(1, enable);
}

// All eight buttons, Exit included.
void CStatusDlg::EnableAllButtons(bool enable)
{
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus,
                   m_initializeStatus, m_exit},
                  enable);
}

void CStatusDlg::OnSetStatus()
{
    CPrinterSettingPage& settings = PrinterSettingPage();
    // UpdateData(true) moves the controls into the page's members, which the choices below are
    // then built from.
    if (!settings.UpdateData(true)) {
        // The entrance time is not a whole number: nothing is sent until the user corrects it.
        m_platform.prompter.MessageBox(this, QStringLiteral("Please enter an integer."), AppTitle(), MsgIcon::Warning);
        settings.FocusPowerSaveTime();
        return;
    }
    if (!m_port) {
        ShowMessage(StatusMessage::CantConnectPrinter);
        EnableStatusActions(false);
        // The same buttons are disabled as for a NotReady outcome in EndSetStatus.
        EnableButtons({m_loadStatus, m_initializeStatus}, false);
        return;
    }
    // Focus is taken before the run starts and given back in EndSetStatus once it ends.
    KeepFocus();
    SetStatusChoices choices{m_status, settings.m_powerSaveEnabled, settings.m_powerSaveTime,
                             settings.m_doubleByteFontIndex};
    m_setStatusRun =
        std::make_unique<SetStatusRun>(*m_port, m_platform.clock, m_interfaceKind, static_cast<SetStatusView&>(*this),
                                       std::move(choices), m_fontImages, settings.Texts());
    // The first step runs at once, inside the click; each later step comes from the step timer.
    RunSetStatusStep();
}

// Each step runs in its own exchange scope; between steps the event loop runs, so the window stays
// responsive during a long download.
void CStatusDlg::RunSetStatusStep()
{
    std::optional<int> wait;
    {
        ExchangeScope scope(m_platform.clock);
        wait = m_setStatusRun->Step();
    }
    // Copied back after every step, so the page shows whatever identification the run has learnt
    // so far.
    PrinterSettingPage().SetTexts(m_setStatusRun->Texts());
    if (wait) {
        // The wait is in milliseconds and restarts the single-shot timer for the next step.
        m_setStatusStepTimer->start(*wait);
        return;
    }
    // Moved out first: EndSetStatus can call done, whose EndFontDownload resets m_setStatusRun,
    // and run must stay alive while EndSetStatus reads it; reject also sees no run while a closing
    // message is shown.
    const std::unique_ptr<SetStatusRun> run = std::move(m_setStatusRun);
    EndSetStatus(*run);
}

void CStatusDlg::EndSetStatus(const SetStatusRun& run)
{
    CPrinterSettingPage& settings = PrinterSettingPage();
    const QString text = QString::fromStdString(run.OutcomeText());
    switch (run.Outcome()) {
    case SetStatusOutcome::Running:
        break;
    case SetStatusOutcome::FontImageMissing:
        m_platform.prompter.MessageBox(this, text, titles::kWarning, MsgIcon::Warning);
        break;
    case SetStatusOutcome::NotReady:
        // No message here; the buttons are disabled as when no port is set.
        EnableStatusActions(false);
        EnableButtons({m_loadStatus, m_initializeStatus}, false);
        break;
    case SetStatusOutcome::EntranceTimeRefused:
        m_platform.prompter.MessageBox(this, text, titles::kWarning, MsgIcon::Warning);
        // The refused time is replaced by the default and shown at once, ready for the user to
        // change.
        settings.m_powerSaveTime = kDefaultEntranceTime;
        settings.UpdateData(false);
        break;
    case SetStatusOutcome::WriteFailed:
        m_platform.prompter.MessageBox(this, text, titles::kWarning, MsgIcon::Warning);
        // Refresh(1) makes the setting controls usable again after DisableSettingControls.
        settings.Refresh(1);
        EnableAllButtons(true);
        break;
    case SetStatusOutcome::Written:
        settings.UpdateData(false);
        settings.Refresh(1);
        m_platform.prompter.MessageBox(this, text, AppTitle(), MsgIcon::Information);
        SetProgress(0);
        EnableAllButtons(true);
        settings.repaint();
        break;
    case SetStatusOutcome::FontDownloaded:
        settings.UpdateData(false);
        settings.Refresh(1);
        m_platform.prompter.MessageBox(this, text, titles::kInformation, MsgIcon::Information);
        EnableAllButtons(true);
        SetProgress(0);
        // A finished font download closes the window with IDOK.
        done(IDOK);
        break;
    case SetStatusOutcome::FontFailed:
        m_platform.prompter.MessageBox(this, text, titles::kWarning, MsgIcon::Warning);
        EnableAllButtons(true);
        SetProgress(0);
        break;
    }
    GiveFocusBack();
}

// Called by the run when it starts writing: every button, Exit included, is disabled, and the
// setting controls stay disabled until the next Refresh(1).
void CStatusDlg::WritingBegins()
{
    EnableAllButtons(false);
    PrinterSettingPage().DisableSettingControls();
    // repaint paints now, instead of at the next pass of the event loop, which the exchange would
    // delay.
    PrinterSettingPage().repaint();
}

// The record holds the pins just written; the memory switch page takes them and redraws the switch
// on show.
void CStatusDlg::SwitchesWritten()
{
    CMemorySwitchPage& switches = MemorySwitchPage();
    switches.UpdateData(false);
    switches.ShowSwitch(switches.m_position, true);
}

void CStatusDlg::FontDownloadBegins()
{
    PrinterSettingPage().DisableSettingControls();
    m_platform.prompter.MessageBox(this,
                                   QStringLiteral("Success to Change the Firmware,\n And Now Start Font "
                                                  "Download!\r\nWhen download is finished, TALO is closed."),
                                   AppTitle(), MsgIcon::Information);
    PrinterSettingPage().repaint();
}

void CStatusDlg::FinalChunkFailed()
{
    m_platform.prompter.MessageBox(this, QString::fromLatin1(messages::kFontFinalChunkError), AppTitle(),
                                   MsgIcon::Information);
}

// The operations choose the step; StepProgress then advances by it and wraps past the end to the
// start.
void CStatusDlg::SetProgressStep(int step)
{
    m_progress->SetStep(step);
}

void CStatusDlg::OnInitializeStatus()
{
    // The record is reset here as well as its pins below, so the next Set Status writes this
    // state.
    m_status.doubleByteFont = 1;
    CPrinterSettingPage& settings = PrinterSettingPage();
    // When nothing has been read or loaded yet, this call does nothing because m_statusValid is
    // still 0; the Refresh at the end covers that case.
    settings.Refresh(1);
    settings.m_statusValid = 1;
    settings.UpdateData(false);
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus}, true);
    CMemorySwitchPage& switches = MemorySwitchPage();
    switches.ShowSwitch(switches.m_position, true);
    // The pins are reset after the current switch is shown, and the closing Refresh derives the
    // list positions from the reset pins.
    switches.SetAllSwitchesOff();
    // The setting page shows the record as reset too, so it shows what Set Status writes next.
    settings.Refresh(1);
    settings.repaint();
}

void CStatusDlg::OnPrintStatus()
{
    // CheckPrinterReady reports a missing port itself; unlike Get Status, the check and the
    // printing run in separate exchanges.
    if (!CheckPrinterReady())
        return;
    {
        ExchangeScope scope(m_platform.clock);
        StatusWriting(*m_port, m_platform.clock, m_interfaceKind, *this).PrintStatusSheet();
    }
    SetProgress(0);
}

void CStatusDlg::OnPrintCodepage()
{
    // No readiness check and no message: the bytes are simply written.
    if (!m_port)
        return;
    ExchangeScope scope(m_platform.clock);
    StatusWriting(*m_port, m_platform.clock, m_interfaceKind, *this).PrintCodePageSheet();
}

void CStatusDlg::OnSaveStatus()
{
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save current status");
    request.initialName = QStringLiteral("Noname.sts");
    request.filter = kStatusFilter;
    request.overwritePrompt = true;
    const std::optional<ChosenFile> chosen = m_platform.prompter.ChooseFile(this, request);
    if (!chosen)
        return;
    // A name's own extension says what the file holds; a name without one takes the type chosen
    // in the dialog and that type's extension, or the file saved could never be loaded again.
    const std::string typed = QFile::encodeName(chosen->path).toStdString();
    // Example: "shop" with type 1 becomes "shop" plus profile::kExtension and is saved as a
    // profile; "shop.sts" with type 1 stays a status file, since its own extension wins.
    const bool asProfile =
        profile::HasProfileExtension(typed) || (!statusfile::HasStatusExtension(typed) && chosen->type == kProfileType);
    const std::string path = !asProfile                            ? statusfile::WithStatusExtension(typed)
                             : profile::HasProfileExtension(typed) ? typed
                                                                   : typed + profile::kExtension;
    std::optional<profile::Profile> made;
    // ProfileToSave shows its own message when it refuses; then nothing is saved.
    if (asProfile && !(made = ProfileToSave()))
        return;
    if (path != typed && QFileInfo::exists(QFile::decodeName(path.c_str()))) {
        // The dialog asked about the name as typed, not about this one.
        const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QFileInfo(QFile::decodeName(path.c_str())).fileName());
        if (!m_platform.prompter.Question(this, question, request.title))
            return;
    }
    // A profile is saved and the method ends; otherwise m_status goes to a status file, without
    // the power save.
    if (made) {
        QString error;
        if (!profile::Save(path, *made, error))
            m_platform.prompter.MessageBox(
                this, QStringLiteral("Can't save the profile %1:\n%2").arg(QFile::decodeName(path.c_str()), error),
                titles::kWarning, MsgIcon::Warning);
        return;
    }
    const statusfile::Result saved = statusfile::Save(path, m_status);
    if (!saved.ok)
        m_platform.prompter.MessageBox(this,
                                       QStringLiteral("Can't save the status file %1:\n%2")
                                           .arg(QFile::decodeName(path.c_str()), QString::fromStdString(saved.reason)),
                                       titles::kWarning, MsgIcon::Warning);
}

std::optional<profile::Profile> CStatusDlg::ProfileToSave()
{
    // The power save as Set Status would send it: a time it would refuse is not saved either.
    CPrinterSettingPage& settings = PrinterSettingPage();
    // A non-integer time is refused here, the same as Set Status refuses it.
    if (!settings.UpdateData(true)) {
        m_platform.prompter.MessageBox(this, QStringLiteral("Please enter an integer."), AppTitle(), MsgIcon::Warning);
        settings.FocusPowerSaveTime();
        return std::nullopt;
    }
    if (!IsEntranceTime(settings.m_powerSaveTime)) {
        m_platform.prompter.MessageBox(this, QString::fromLatin1(messages::kEntranceTimeRange), titles::kWarning,
                                       MsgIcon::Warning);
        settings.FocusPowerSaveTime();
        return std::nullopt;
    }
    // Built from the record, the checked power save and the double-byte font position.
    return profile::FromChoices(m_status, PowerSaveSetting{settings.m_powerSaveEnabled, settings.m_powerSaveTime},
                                settings.m_doubleByteFontIndex);
}

void CStatusDlg::OnLoadStatus()
{
    FileDialogRequest request;
    request.title = QStringLiteral("Load saved status");
    request.initialName = QStringLiteral("*.sts");
    request.filter = kStatusFilter;
    const std::optional<QString> chosen = m_platform.prompter.FileDialog(this, request);
    if (!chosen)
        return;
    const std::string path = QFile::encodeName(*chosen).toStdString();
    // The extension alone decides what the file is read as; any name without either extension is
    // refused.
    if (profile::HasProfileExtension(path)) {
        LoadProfile(*chosen, path);
        return;
    }
    if (!statusfile::HasStatusExtension(path)) {
        m_platform.prompter.MessageBox(this, QString::fromLatin1(messages::kWrongStatusFile), titles::kWarning,
                                       MsgIcon::Warning);
        return;
    }
    const statusfile::Result loaded = statusfile::Load(path, m_status);
    if (!loaded.ok) {
        m_platform.prompter.MessageBox(
            this,
            QStringLiteral("Can't load the status file %1:\n%2").arg(*chosen, QString::fromStdString(loaded.reason)),
            titles::kWarning, MsgIcon::Warning);
        return;
    }
    CPrinterSettingPage& settings = PrinterSettingPage();
    // Set before UpdateData and Refresh, so the page derives its positions from the loaded record.
    settings.m_statusValid = 1;
    settings.UpdateData(false);
    ShowLoadedStatus();
    // After Refresh, as in Get Status: a loaded status file counts as the printer's own switch 12.
    settings.KeepPrinterFontPins();
    MemorySwitchPage().ShowSwitch(MemorySwitchPage().m_position, true);
    settings.repaint();
}

void CStatusDlg::LoadProfile(const QString& shown, const std::string& path)
{
    // Every refusal names the file as it was shown in the dialog, with the reason.
    const auto refuse = [&](const QString& why) {
        m_platform.prompter.MessageBox(this, QStringLiteral("Can't load the profile %1:\n%2").arg(shown, why),
                                       titles::kWarning, MsgIcon::Warning);
    };
    profile::Profile loaded;
    QString error;
    if (!profile::Load(path, loaded, error)) {
        refuse(error);
        return;
    }
    // Applied as talo-cli applies a profile to a printer's status: what it names is set, the
    // rest kept. Worked on a copy, so a profile that cannot be applied changes nothing.
    CPrinterSettingPage& settings = PrinterSettingPage();
    // The return value is not checked: a non-integer time leaves the member's previous value,
    // which the profile may then replace.
    settings.UpdateData(true); // what the user has typed or chosen so far is kept
    PrinterStatus record = m_status;
    PowerSaveSetting powerSave{settings.m_powerSaveEnabled, settings.m_powerSaveTime};
    std::optional<int32_t> fontChoice;
    // ApplyToPrinter gives an empty string on success and a reason otherwise; the record, the
    // power save and the font choice are copies until it succeeds.
    if (const std::string refused = profile::ApplyToPrinter(loaded, record, powerSave, fontChoice); !refused.empty()) {
        refuse(QString::fromStdString(refused) + QStringLiteral("; nothing was changed."));
        return;
    }
    // A double-byte font taken from a status file inside the profile replaces the record's value.
    if (loaded.statusFileDoubleByteFont)
        record.doubleByteFont = *loaded.statusFileDoubleByteFont;
    m_status = record;
    // Only what the profile names replaces the page's values; the rest stays as the user left it.
    if (loaded.settings.powerSave) {
        settings.m_powerSaveEnabled = powerSave.enabled;
        settings.EnablePowerSaveTime(powerSave.enabled != 0);
    }
    if (loaded.settings.powerSaveTime)
        settings.m_powerSaveTime = powerSave.timeSeconds;
    // The font to download with the next Set Status; none when the switches already carry it.
    if (loaded.settings.doubleByteFont)
        settings.m_doubleByteFontIndex = fontChoice.value_or(0);
    settings.m_statusValid = 1;
    settings.UpdateData(false);
    ShowLoadedStatus();
    // The switch 12 the page puts back when no double-byte font is chosen stays the printer's:
    // a profile says what to write, not what the printer has.
    MemorySwitchPage().ShowSwitch(MemorySwitchPage().m_position, true);
    settings.repaint();
}

// The buttons that need a status become usable, and the page rereads the record.
void CStatusDlg::ShowLoadedStatus()
{
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus}, true);
    PrinterSettingPage().Refresh(1);
}

// With no run this only stops an idle timer, and reset on an empty pointer does nothing, so done
// can always call it.
void CStatusDlg::EndFontDownload()
{
    m_setStatusStepTimer->stop();
    m_setStatusRun.reset();
}

void CStatusDlg::OnExit()
{
    done(IDCANCEL);
}

// Reached by Escape or the close box; Exit goes straight to done.
void CStatusDlg::reject()
{
    if (m_setStatusRun) {
        // The chain holds while the user answers: no chunk goes out in the middle of the question.
        const bool held = m_setStatusStepTimer->isActive();
        m_setStatusStepTimer->stop();
        const bool stop = m_platform.prompter.Question(
            this,
            QStringLiteral("The font is still being downloaded. Stop the download and close the window?\n"
                           "The printer then has to be switched off and on."),
            AppTitle());
        if (!stop) {
            if (held)
                m_setStatusStepTimer->start(SetStatusRun::kTickMs);
            return;
        }
        // The run is dropped before the warning, so no further step goes out.
        EndFontDownload();
        m_platform.prompter.MessageBox(this, QStringLiteral("The font download was stopped.\n") + kSwitchOffAndOn,
                                       titles::kWarning, MsgIcon::Warning);
    }
    OnExit();
}

// Every way of closing ends here: the download run, its timer and the startup timer are stopped
// and the wait box removed.
void CStatusDlg::done(int result)
{
    EndFontDownload();
    // A timer left running would go on talking to the printer for a window that has ended.
    m_startupCheckTimer->stop();
    CloseWaitBox();
    QDialog::done(result);
}

void CStatusDlg::SetProgress(int position)
{
    m_progress->SetPos(position);
}

void CStatusDlg::StepProgress()
{
    // Past the upper end the bar starts over at the lower end.
    m_progress->StepIt();
}

void CStatusDlg::ShowMessage(StatusMessage message)
{
    // The wait box stays on top of everything: a message opened under it could not be seen.
    CloseWaitBox();
    const QString text = QString::fromLatin1(StatusMessageText(message));
    // The three messages each get their own title and icon; a value not listed here shows nothing,
    // though the wait box is still closed.
    switch (message) {
    case StatusMessage::NotOurPrinterName:
        m_platform.prompter.MessageBox(this, text, titles::kWarning, MsgIcon::Warning);
        break;
    case StatusMessage::OtherCompanyProduct:
        m_platform.prompter.MessageBox(this, text, titles::kInformation, MsgIcon::Warning);
        break;
    case StatusMessage::CantConnectPrinter:
        m_platform.prompter.MessageBox(this, text, titles::kInformation, MsgIcon::Information);
        break;
    }
}

// Called by the reading while it learns the identification; the page shows only the three texts.
void CStatusDlg::ShowIdentification(const PrinterTexts& texts)
{
    PrinterSettingPage().ShowIdentification(texts);
}
