#pragma once
#include <cstdint>

// SIGINT and SIGTERM for a program that works through a list of jobs on threads, without an
// event loop (talo-cli): the first one is noted, so that the program starts nothing new, lets
// what it has begun come to its end and then exits 128 + the signal's number; a second one ends
// the process at once, as the signal's default does. A SIGINT that came in ignored (a job
// started in the background of a script) stays ignored; SIGTERM is caught all the same.
// One at a time; the former handlers come back when it goes.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal received, or 0.
    int Received() const;

    enum class Woken { TimeUp, Stop, OutputGone };
    // Waits up to ms, less when a stop is asked for or, with outputFd >= 0, when that descriptor
    // can take no more (the reader of its pipe has gone, its terminal hung up). Gives what ended
    // the wait.
    Woken Wait(int64_t ms, int outputFd) const;
    // A descriptor that becomes readable when a signal is received, for a program that waits in
    // an event loop instead; -1 when none could be made.
    int WakeFd() const { return m_pipe[0]; }

private:
    int m_pipe[2] = {-1, -1};
};

// Whether writes to fd can no longer reach anyone: a pipe without a reader, a terminal that hung
// up, a descriptor that is not open. A file or a device that takes writes is never gone.
bool OutputGone(int fd);
