#pragma once
#include <string>

namespace sim {

// Wakes a serving thread out of poll: the thread watches ReadFd, anyone calls Wake.
class WakePipe {
public:
    WakePipe() = default;
    ~WakePipe() { Close(); }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // False with the reason in error.
    bool Open(std::string* error);
    void Close();
    void Wake();
    // Empties the pipe, so that poll waits again.
    void Drain();
    int ReadFd() const { return m_read; }

private:
    int m_read = -1;
    int m_write = -1;
};

} // namespace sim
