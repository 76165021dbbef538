#include "platform/Clock.h"

#include <chrono>
#include <thread>

void RealClock::Sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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
}
