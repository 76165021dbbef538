#include "ui/ExchangeScope.h"

#include "platform/Clock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>

#include <algorithm>

namespace {

// The exchange running now, innermost first; only the user-interface thread starts one.
ExchangeScope* g_current = nullptr;

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

} // namespace

ExchangeScope::ExchangeScope(Clock& clock) : m_clock(clock), m_outer(g_current)
{
    g_current = this;
    for (QWidget* window : QApplication::topLevelWidgets())
        m_heldWindows.emplace_back(window);
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_previousIdle = m_clock.SetIdle([this] { Pump(); });
}

ExchangeScope::~ExchangeScope()
{
    // Input that came in the last moments of the exchange is dropped too.
    Pump();
    m_clock.SetIdle(std::move(m_previousIdle));
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    g_current = m_outer;
    for (auto& [context, fn] : m_deferred)
        RunWhenIdle(context, std::move(fn));
}

void ExchangeScope::RunWhenIdle(QObject* context, std::function<void()> fn)
{
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, fn = std::move(fn)]() mutable {
            if (!guard)
                return;
            if (g_current)
                g_current->m_deferred.emplace_back(guard, std::move(fn));
            else
                fn();
        },
        Qt::QueuedConnection);
}

void ExchangeScope::Pump()
{
    if (m_pumping)
        return;
    m_pumping = true;
    // Repaints and window-system events go on; timers wait for the end of the exchange, and
    // input reaches the filter below, which drops it.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
    m_pumping = false;
}

bool ExchangeScope::Blocked(QObject* receiver) const
{
    if (!receiver->isWidgetType())
        return false;
    QWidget* window = static_cast<QWidget*>(receiver)->window();
    return std::any_of(m_heldWindows.begin(), m_heldWindows.end(),
                       [window](const QPointer<QWidget>& held) { return held == window; });
}

bool ExchangeScope::eventFilter(QObject* watched, QEvent* event)
{
    if (IsUserInput(event->type()) && Blocked(watched))
        return true;
    if (event->type() == QEvent::Close && Blocked(watched)) {
        event->ignore(); // a close event left accepted would close the window all the same
        return true;
    }
    return QObject::eventFilter(watched, event);
}
