#pragma once
#include "exchange/PrinterStatus.h"
#include "fakes/Controls.h"
#include "fakes/RecordingPrompter.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "status/CMemorySwitchPage.h"
#include "status/CPrinterSettingPage.h"
#include "status/CStatusDlg.h"
#include "status/CWaitDlg.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTabWidget>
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

// Lets a timer the window started fall due now, as the time passing would: the window gets
// the event of the timer it started with that interval. Fails unless exactly one such timer
// runs.
inline ::testing::AssertionResult FireTimer(QObject* window, int intervalMs)
{
    int id = 0;
    int found = 0;
    for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(window))
        if (timer.interval == intervalMs) {
            id = timer.timerId;
            ++found;
        }
    if (found != 1)
        return ::testing::AssertionFailure() << found << " timers of " << intervalMs << " ms run";
    QTimerEvent event(id);
    QCoreApplication::sendEvent(window, &event);
    return ::testing::AssertionSuccess();
}

inline int RunningTimers(QObject* window)
{
    return static_cast<int>(QAbstractEventDispatcher::instance()->registeredTimers(window).size());
}

// The row a switch value gives when read correctly: bit k is pin k.
inline MemorySwitchRow RowOf(uint8_t value)
{
    MemorySwitchRow row;
    for (int k = 1; k <= 8; ++k)
        row.pin[static_cast<size_t>(k)] = (value >> (k - 1)) & 1 ? On : Off;
    return row;
}

inline const std::map<int, uint8_t> kSwitches{{1, 0x81}, {2, 0x42}, {3, 0x24}, {4, 0x18},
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
    for (int id : {1002, 1003, 1004, 1005, 1006, 1009, 1011, 1007})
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
        EXPECT_TRUE(FireTimer(dlg.get(), 1000));
        return *dlg;
    }
    void Click(int id) { controls::Click(dlg.get(), id); }
    QTabWidget* Tabs() { return controls::Find<QTabWidget>(dlg.get(), 1010); }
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
    const Platform& platform = tp.platform;
    RecordingPrompter& prompter = tp.prompter;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port{platform};
    std::unique_ptr<CStatusDlg> dlg;
};

} // namespace statustest
