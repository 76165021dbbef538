#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class Clock;

// Holds the user interface still while a printer exchange runs on its thread, without letting
// the windows look hung: every wait of the exchange calls the clock's idle hook, which lets the
// windows repaint (and shows a busy cursor). Meanwhile input to the windows that were open when
// the exchange began is dropped, not kept for later, closing them is refused, and no timer of
// the program fires; timers that fell due run once the exchange has ended. Windows opened
// during the exchange (a message box, a progress box) take input as usual.
class ExchangeScope : public QObject {
public:
    explicit ExchangeScope(Clock& clock);
    ~ExchangeScope() override;
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

    // Runs fn from the event loop, but never in the middle of an exchange: a call that comes
    // due while one runs waits until it has ended. For the program's own queued work (device
    // notifications, follow-up steps).
    static void RunWhenIdle(QObject* context, std::function<void()> fn);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pump();
    bool Blocked(QObject* receiver) const;

    Clock& m_clock;
    std::function<void()> m_previousIdle;
    ExchangeScope* m_outer = nullptr;
    bool m_pumping = false;
    std::vector<QPointer<QWidget>> m_heldWindows;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_deferred;
};
