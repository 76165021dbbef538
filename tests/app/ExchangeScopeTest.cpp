#include "MainDlgFixture.h"

#include "ui/ExchangeScope.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

namespace {

// Posts a left click on a control, as the window system delivers one: it waits in the queue
// until the event loop runs.
void PostClick(QWidget* control)
{
    const QPointF at(control->width() / 2.0, control->height() / 2.0);
    const QPointF global = control->mapToGlobal(at);
    QCoreApplication::postEvent(
        control, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        control, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST_F(MainDlgTest, ClicksDuringTheSelfTestAreDroppedNotReplayed)
{
    Dlg().show();
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    // During the self test's wait the user clicks Self Test again and Run Manager.
    tp.clock.onSleep = [&](int) {
        PostClick(Ctl(CMainDlg::kSelfTestId));
        PostClick(Ctl(CMainDlg::kRunManagerId));
    };
    Click(CMainDlg::kSelfTestId);
    tp.clock.onSleep = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(printer->state.selfTestPrints, 1);
    EXPECT_TRUE(tp.prompter.modalTitles.empty()) << "a window opened after the self test";
    EXPECT_EQ(ButtonStates(), ConnectedState());
}

TEST_F(MainDlgTest, TimersAndQueuedWorkWaitForTheEndOfAnExchange)
{
    Dlg().show();
    bool timerFired = false;
    bool queuedRan = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { timerFired = true; });
    std::vector<bool> seenDuring;
    tp.clock.onSleep = [&](int) {
        if (!timer.isActive() && !timerFired) {
            timer.start(); // falls due at once, in the middle of the exchange
            ExchangeScope::RunWhenIdle(&Dlg(), [&] { queuedRan = true; });
        }
        seenDuring.push_back(timerFired || queuedRan);
    };
    Click(CMainDlg::kCheckCommunicationId);
    tp.clock.onSleep = nullptr;
    ASSERT_TRUE(Dlg().Connected());
    ASSERT_GT(seenDuring.size(), 10u); // the idle hook ran after many of these waits
    EXPECT_EQ(std::count(seenDuring.begin(), seenDuring.end(), true), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the exchange has ended
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(queuedRan);
}

TEST_F(MainDlgTest, WindowRepaintsDuringAnExchangeAndRefusesToClose)
{
    Dlg().show();
    PaintCounter counter;
    Dlg().installEventFilter(&counter);
    tp.clock.onSleep = [&](int ms) {
        if (ms == 4300) {
            Dlg().update(); // as an expose of a covered window asks for
            QCoreApplication::postEvent(Dlg().windowHandle(), new QCloseEvent); // the close box
        }
    };
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    Click(CMainDlg::kSelfTestId);
    const int paintsDuring = counter.paints;
    tp.clock.onSleep = nullptr;
    EXPECT_GT(paintsDuring, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Dlg().isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the busy cursor is gone again
    Dlg().removeEventFilter(&counter);
}
