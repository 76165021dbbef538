#include "status/CStatusDlg.h"

#include "platform/MessageTitles.h"
#include "platform/Platform.h"
#include "platform/Prompter.h"
#include "res/DialogBuilder.h"
#include "res/ExchangeScope.h"
#include "status/CMemorySwitchPage.h"
#include "status/CPrinterSettingPage.h"
#include "status/CProgressBar.h"
#include "status/CStatusTabCtrl.h"
#include "status/CWaitDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>

namespace {

constexpr int kProgressDone = 100;

} // namespace

CStatusDlg::CStatusDlg(const Platform& platform, QWidget* parent) : QDialog(parent), m_platform(platform)
{
    m_status.doubleByteFont = -1;
    BuildControls();
}

void CStatusDlg::BuildControls()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, QStringLiteral("Printer Status"), 422, 228);

    b.Place(new QGroupBox(QStringLiteral("Setup Status")), -1, 337, 3, 78, 82);
    m_printStatus = b.Place(new QPushButton(QStringLiteral("Print Status")), kPrintStatusId, 343, 15, 66, 14);
    m_printCodepage = b.Place(new QPushButton(QStringLiteral("Print Codepage")), kPrintCodepageId, 343, 32, 66, 14);
    m_getStatus = b.Place(new QPushButton(QStringLiteral("Get Status")), kGetStatusId, 343, 49, 66, 14);
    m_setStatus = b.Place(new QPushButton(QStringLiteral("Set Status")), kSetStatusId, 343, 66, 66, 14);
    b.Place(new QGroupBox(QStringLiteral("User Status Setting")), -1, 337, 92, 78, 65);
    m_saveStatus = b.Place(new QPushButton(QStringLiteral("Save Status")), kSaveStatusId, 343, 104, 66, 14);
    m_loadStatus = b.Place(new QPushButton(QStringLiteral("Load Status")), kLoadStatusId, 343, 121, 66, 14);
    m_initializeStatus = b.Place(new QPushButton(QStringLiteral("Initialize Status")), kInitializeStatusId, 343, 138, 66, 14);
    m_exit = b.Place(new QPushButton(QStringLiteral("Exit")), kExitId, 343, 184, 66, 14);
    for (QPushButton* button : {m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus, m_initializeStatus})
        button->setEnabled(false);

    b.Place(new QLabel(QStringLiteral("Progess :")), -1, 7, 208, 34, 9);
    m_progress = b.Place(new CProgressBar, kProgressId, 44, 206, 371, 12, QStringLiteral("Progress"));

    // Placed last: the memory switch page reuses 1009 and 1010 for its Back and Next, and a
    // search by number must meet the window's own controls first.
    m_tabs = b.Place(new CStatusTabCtrl, kTabsId, 7, 7, 324, 191, QStringLiteral("Status pages"));
    QWidget* previous = m_tabs;
    for (QPushButton* next : {m_printStatus, m_printCodepage, m_getStatus, m_setStatus, m_saveStatus, m_loadStatus,
                              m_initializeStatus, m_exit}) {
        setTabOrder(previous, next);
        previous = next;
    }

    connect(m_getStatus, &QPushButton::clicked, this, &CStatusDlg::OnGetStatus);
    connect(m_exit, &QPushButton::clicked, this, &CStatusDlg::OnExit);
}

void CStatusDlg::SetPort(CPrinterPort* port, InterfaceKind kind)
{
    m_port = port;
    m_interfaceKind = kind;
}

CMemorySwitchPage& CStatusDlg::MemorySwitchPage()
{
    return m_tabs->MemorySwitchPage();
}

CPrinterSettingPage& CStatusDlg::PrinterSettingPage()
{
    return m_tabs->PrinterSettingPage();
}

void CStatusDlg::setVisible(bool visible)
{
    if (visible && !m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void CStatusDlg::OnInitDialog()
{
    m_waitBox = new CWaitDlg(this);
    m_waitBox->ShowCentred();

    m_progress->SetRange(0, kProgressDone);
    m_progress->SetStep(0);
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus,
                   m_initializeStatus, m_exit},
                  false);

    for (MemorySwitchRow& row : m_status.switches)
        row.pin.fill(NoChange);

    m_tabs->CreatePages();
    m_tabs->InsertItem(CStatusTabCtrl::kMemorySwitchTab, QStringLiteral("Memory switch"));
    m_tabs->InsertItem(CStatusTabCtrl::kPrinterSettingTab, QStringLiteral("Printer Setting"));
    m_tabs->PlacePages();

    PrinterSettingPage().SetSwitchTable(&m_status);
    PrinterSettingPage().m_statusValid = 0;
    MemorySwitchPage().SetSwitchTable(&m_status);
    MemorySwitchPage().m_statusValid = 0;

    SetTimer(StartupCheck, kStartupCheckMs);
}

void CStatusDlg::timerEvent(QTimerEvent* event)
{
    for (const auto& [id, eventLoopId] : m_timers)
        if (eventLoopId == event->timerId()) {
            OnTimer(id);
            return;
        }
    QDialog::timerEvent(event);
}

void CStatusDlg::SetTimer(StatusTimer id, int ms)
{
    // Setting a timer that runs already starts it over, as the platform's timers do.
    KillTimer(id);
    m_timers[id] = startTimer(ms, Qt::PreciseTimer);
}

void CStatusDlg::KillTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(it->second);
    m_timers.erase(it);
}

void CStatusDlg::OnTimer(int id)
{
    // Every timer of the window fires once.
    KillTimer(id);
    if (id != StartupCheck)
        return;

    SetProgress(0);
    if (!CheckPrinterReady()) {
        SetProgress(kProgressDone);
        done(IDCANCEL);
        return;
    }
    SetProgress(kProgressDone);
    MemorySwitchPage().UpdateData(false);
    PrinterSettingPage().UpdateData(false);
    EnableButtons({m_getStatus, m_exit}, true);
    SetProgress(0);
    CloseWaitBox();
    activateWindow();
    setFocus();
}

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
        ExchangeScope scope(m_platform.clock);
        StatusReading reading(*m_port, m_platform.clock, m_interfaceKind, *this);
        ready = reading.CheckPrinterReady(texts);
    }
    PrinterSettingPage().SetTexts(texts);
    return ready;
}

void CStatusDlg::OnGetStatus()
{
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus,
                   m_initializeStatus},
                  false);
    bool ready = false;
    PowerSaveSetting powerSave;
    {
        // One exchange from the readiness check to the last switch: no input slips in between.
        ExchangeScope scope(m_platform.clock);
        ready = CheckPrinterReady();
        if (ready) {
            SetProgress(0);
            StatusReading reading(*m_port, m_platform.clock, m_interfaceKind, *this);
            powerSave = reading.ReadStatus(m_status);
        }
    }
    if (!ready) {
        EnableStatusActions(false);
        EnableButtons({m_getStatus, m_printCodepage, m_printStatus, m_loadStatus, m_initializeStatus}, false);
        done(IDCANCEL);
        return;
    }

    CPrinterSettingPage& settings = PrinterSettingPage();
    const bool powerSaveOn = powerSave.enabled != 0;
    settings.SetPowerSaveEnabled(powerSaveOn ? 1 : 0);
    settings.EnablePowerSaveTime(powerSaveOn);
    settings.SetPowerSaveTime(powerSave.timeSeconds);

    m_platform.prompter.MessageBox(this, QStringLiteral("Success to get status of printer."), titles::kInformation,
                                   MsgIcon::Information);

    CMemorySwitchPage& switches = MemorySwitchPage();
    switches.UpdateData(false);
    settings.UpdateData(false);
    settings.m_statusValid = 1;
    EnableStatusActions(true);
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus, m_loadStatus,
                   m_initializeStatus},
                  true);
    switches.m_statusValid = 1;
    settings.m_statusValid = 1;
    settings.Refresh(1);
    switches.ShowSwitch(switches.m_position, true);
    SetProgress(0);
}

void CStatusDlg::EnableStatusActions(bool enable)
{
    EnableButtons({m_getStatus, m_printStatus, m_printCodepage, m_setStatus, m_saveStatus}, enable);
    PrinterSettingPage().Refresh(enable ? 1 : 0);
    MemorySwitchPage().EnableNext(enable);
    MemorySwitchPage().ShowSwitch(1, enable);
}

void CStatusDlg::OnExit()
{
    done(IDCANCEL);
}

void CStatusDlg::reject()
{
    OnExit();
}

void CStatusDlg::done(int result)
{
    // A timer left running would go on talking to the printer for a window that has ended.
    while (!m_timers.empty())
        KillTimer(m_timers.begin()->first);
    CloseWaitBox();
    QDialog::done(result);
}

void CStatusDlg::SetProgress(int position)
{
    m_progress->SetPos(position);
}

void CStatusDlg::StepProgress()
{
    m_progress->StepIt();
}

void CStatusDlg::ShowMessage(StatusMessage message)
{
    // The wait box stays on top of everything: a message opened under it could not be seen.
    CloseWaitBox();
    switch (message) {
    case StatusMessage::NotOurPrinterName:
        m_platform.prompter.MessageBox(this, QStringLiteral("This printer don't match our printer name."),
                                       titles::kWarning, MsgIcon::Warning);
        break;
    case StatusMessage::OtherCompanyProduct:
        m_platform.prompter.MessageBox(this, QStringLiteral("Don't use this program for other company product."),
                                       titles::kInformation, MsgIcon::Warning);
        break;
    case StatusMessage::CantConnectPrinter:
        m_platform.prompter.MessageBox(this, QStringLiteral("Can't connect printer. Please restart printer."),
                                       titles::kInformation, MsgIcon::Information);
        break;
    }
}

void CStatusDlg::ShowIdentification(const PrinterTexts& texts)
{
    PrinterSettingPage().ShowIdentification(texts);
}
