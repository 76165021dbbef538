#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

void RealClock::Sleep(int ms)
{
    // In slices, so the idle hook runs while the wait lasts; against a deadline, so the time
    // the hook takes does not lengthen the wait.
    const int64_t deadline = NowMs() + ms;
    for (int64_t left = ms; left > 0; left = deadline - NowMs()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, kIdleSliceMs)));
        Idle();
    }
}

int64_t RealClock::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void VirtualClock::Sleep(int ms)
{
    m_sleeps.push_back(ms);
    if (onSleep)
        onSleep(ms);
    if (ms > 0)
        m_now += ms;
    Idle();
}
