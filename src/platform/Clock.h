#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Every wait of the program goes through a Clock, so tests can run on virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(int ms) = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual int64_t NowMs() const = 0;

    // Every wait of the program calls Idle at least every kIdleSliceMs while it lasts, so the
    // window that started a printer exchange can keep painting. The user interface sets the
    // hook for the length of an exchange; without one Idle does nothing.
    static constexpr int kIdleSliceMs = 20;
    std::function<void()> SetIdle(std::function<void()> idle)
    {
        std::swap(m_idle, idle);
        return idle;
    }
    void Idle() const
    {
        if (m_idle)
            m_idle();
    }

private:
    std::function<void()> m_idle;
};

class RealClock : public Clock {
public:
    void Sleep(int ms) override;
    int64_t NowMs() const override;
};

// Sleeping advances time at once and is recorded, so a test can check the schedule of waits.
// Each sleep ends with one Idle, as a real wait of any length has at least one.
class VirtualClock : public Clock {
public:
    void Sleep(int ms) override;
    int64_t NowMs() const override { return m_now; }
    // Moves time without recording a sleep (used by fakes that model a wait inside a device call).
    void Advance(int64_t ms)
    {
        if (ms > 0)
            m_now += ms;
    }
    const std::vector<int>& Sleeps() const { return m_sleeps; }
    void ClearSleeps() { m_sleeps.clear(); }
    // Called at the start of each sleep, so a test can look at the program in the middle of a wait.
    std::function<void(int)> onSleep;

private:
    int64_t m_now = 0;
    std::vector<int> m_sleeps;
};
