#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// Every wait of the program goes through a Clock, so tests can run on virtual time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(int ms) = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual int64_t NowMs() const = 0;
};

class RealClock : public Clock {
public:
    void Sleep(int ms) override;
    int64_t NowMs() const override;
};

// Sleeping advances time at once and is recorded, so a test can check the schedule of waits.
class VirtualClock : public Clock {
public:
    void Sleep(int ms) override;
    int64_t NowMs() const override { return m_now; }
    // Moves time without recording a sleep (used by fakes that model a wait inside a device call).
    void Advance(int64_t ms) { if (ms > 0) m_now += ms; }
    const std::vector<int>& Sleeps() const { return m_sleeps; }
    void ClearSleeps() { m_sleeps.clear(); }
    // Called at the start of each sleep, so a test can look at the program in the middle of a wait.
    std::function<void(int)> onSleep;

private:
    int64_t m_now = 0;
    std::vector<int> m_sleeps;
};
