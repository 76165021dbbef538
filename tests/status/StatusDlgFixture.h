#pragma once
#include "fakes/Controls.h"
#include "fakes/RecordingPrompter.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "settings/PrinterStatus.h"
#include "status/CMemorySwitchPage.h"
#include "status/CPrinterSettingPage.h"
#include "status/CStatusDlg.h"
#include "status/CWaitDlg.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace statustest {

inline bool WaitBoxShown()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<CWaitDlg*>(window) && window->isVisible())
            return true;
    return false;
}

// How many message boxes had been shown when the wait box went: hidden or destroyed, whichever
// comes first. -1 while it is up.
class WaitBoxWatch : public QObject {
public:
    WaitBoxWatch(QWidget* box, const RecordingPrompter& prompter) : m_prompter(prompter)
    {
        box->installEventFilter(this);
        connect(box, &QObject::destroyed, this, [this] { Gone(); });
    }
    int messagesBefore = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            Gone();
        return false;
    }

private:
    void Gone()
    {
        if (messagesBefore < 0)
            messagesBefore = static_cast<int>(m_prompter.messages.size());
    }
    const RecordingPrompter& m_prompter;
};

// The window's timers (its QTimer children) that run now.
inline std::vector<QTimer*> TimersRunning(QObject* window)
{
    std::vector<QTimer*> running;
    for (QTimer* timer : window->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (timer->isActive())
            running.push_back(timer);
    return running;
}

// Lets a running timer fall due now, as the time passing would.
inline void FireNow(QTimer* timer)
{
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

// Lets the window's timer of this name fall due now. Fails unless it runs, with that interval.
inline ::testing::AssertionResult FireTimer(QObject* window, const char* name, int intervalMs)
{
    auto* timer = window->findChild<QTimer*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!timer)
        return ::testing::AssertionFailure() << "the window has no timer " << name;
    if (!timer->isActive())
        return ::testing::AssertionFailure() << name << " does not run";
    if (timer->interval() != intervalMs)
        return ::testing::AssertionFailure() << name << " runs " << timer->interval() << " ms, not " << intervalMs;
    FireNow(timer);
    return ::testing::AssertionSuccess();
}

// The window's start-up check, a second after it is shown.
inline ::testing::AssertionResult FireStartupCheck(QObject* window)
{
    return FireTimer(window, CStatusDlg::kStartupCheckTimer, 1000);
}

// Every timer that runs for the window: its own and any the event loop runs on it directly.
inline int RunningTimers(QObject* window)
{
    return static_cast<int>(TimersRunning(window).size() +
                            QAbstractEventDispatcher::instance()->registeredTimers(window).size());
}

// The row a switch value gives when read correctly: bit k is pin k.
inline MemorySwitchRow RowOf(uint8_t value)
{
    MemorySwitchRow row;
    for (int k = 1; k <= 8; ++k)
        row.pin[static_cast<size_t>(k)] = (value >> (k - 1)) & 1 ? On : Off;
    return row;
}

inline const std::map<int, uint8_t> kSwitches{{1, 0x81}, {2, 0x42}, {3, 0x24},  {4, 0x18},
                                              {5, 0xF0}, {6, 0x0F}, {11, 0xA5}, {12, 0x5A}};

inline PrinterStatus StatusOf(const std::map<int, uint8_t>& switches)
{
    PrinterStatus status;
    for (int row = 0; row < kSwitchCount; ++row)
        status.switches[static_cast<size_t>(row)] = RowOf(switches.at(kSwitchNumbers[static_cast<size_t>(row)]));
    return status;
}

// Enabled state of the window's buttons in the order of the enabling table: Get Status, Set
// Status, Save, Load, Initialize, Print Codepage, Print Status, Exit.
inline std::vector<bool> ButtonStates(QWidget* window)
{
    std::vector<bool> states;
    for (int id : {CStatusDlg::kGetStatusId, CStatusDlg::kSetStatusId, CStatusDlg::kSaveStatusId,
                   CStatusDlg::kLoadStatusId, CStatusDlg::kInitializeStatusId, CStatusDlg::kPrintCodepageId,
                   CStatusDlg::kPrintStatusId, CStatusDlg::kExitId})
        states.push_back(controls::Find(window, id)->isEnabled());
    return states;
}

// A status window over a serial port with the simulated printer on it, opened as the main
// window opens it after Check Communication.
class StatusDlgTest : public ::testing::Test {
public:
    void SetUp() override
    {
        printer.state.memorySwitches = kSwitches;
        ASSERT_EQ(port.Configure(SerialSettings("COM1")), 1);
        ASSERT_EQ(port.Open(), 1);
    }
    void TearDown() override
    {
        dlg.reset();
        port.Close();
    }

    // Shows the window; its start-up check waits for its timer.
    CStatusDlg& Open()
    {
        dlg = std::make_unique<CStatusDlg>(platform);
        dlg->SetPort(&port, Serial);
        dlg->show();
        return *dlg;
    }
    // Shows the window and lets its start-up check run.
    CStatusDlg& OpenChecked()
    {
        Open();
        EXPECT_TRUE(FireStartupCheck(dlg.get()));
        return *dlg;
    }
    void Click(int id) { controls::Click(dlg.get(), id); }
    QTabWidget* Tabs() { return controls::Find<QTabWidget>(dlg.get(), CStatusDlg::kTabsId); }
    CMemorySwitchPage* SwitchPage() { return qobject_cast<CMemorySwitchPage*>(Tabs()->widget(0)); }
    CPrinterSettingPage* SettingPage() { return qobject_cast<CPrinterSettingPage*>(Tabs()->widget(1)); }
    std::vector<bool> Buttons() { return ButtonStates(dlg.get()); }
    // The window ended with this result and is no longer on screen.
    ::testing::AssertionResult Ended(int result)
    {
        if (dlg->isVisible())
            return ::testing::AssertionFailure() << "the window is still shown";
        if (dlg->result() != result)
            return ::testing::AssertionFailure() << "ended with " << dlg->result();
        return ::testing::AssertionSuccess();
    }

    TestPlatform tp;
    const UiPlatform& platform = tp.platform;
    RecordingPrompter& prompter = tp.prompter;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port{platform};
    std::unique_ptr<CStatusDlg> dlg;
};

} // namespace statustest
