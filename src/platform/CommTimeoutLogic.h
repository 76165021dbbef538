#pragma once
#include "platform/Serial.h"

#include <cstddef>
#include <cstdint>

class Clock;

// What the timed read and write loops need of a serial device. The termios back end answers
// with poll and the file descriptor; the test doubles answer on virtual time.
// Every call that fails gives -1 and leaves the cause in errno.
class CommChannel {
public:
    virtual ~CommChannel() = default;
    // Waits at most timeoutMs (negative: without limit) until bytes can be read.
    // Gives 1 when ready, 0 when the time ran out.
    virtual int WaitReadable(int64_t timeoutMs) = 0;
    // The same for room to write.
    virtual int WaitWritable(int64_t timeoutMs) = 0;
    // Take or hand over what can go without waiting; gives the count (0 when nothing could).
    virtual long ReadAvailable(uint8_t* buffer, size_t length) = 0;
    virtual long WriteAvailable(const uint8_t* data, size_t length) = 0;
    // Waits at most timeoutMs (negative: without limit) until every accepted byte is on the
    // line. Gives 1 when drained, 0 when the time ran out.
    virtual int WaitDrained(int64_t timeoutMs) = 0;
    // Accepted bytes that have not gone out yet (0 where the device cannot tell).
    virtual long OutputPending() = 0;
    // Drops the accepted bytes that have not gone out.
    virtual void DiscardOutput() = 0;
};

// The serial driver's time-out rules for one synchronous transfer.
//
// Read of n bytes: ends when n bytes have come, when ReadIntervalTimeout passes after a byte
// without another, or when ReadTotalTimeoutMultiplier*n + ReadTotalTimeoutConstant have passed in
// all; a part that is 0 does not limit. An interval of 0xFFFFFFFF with both totals 0 gives what
// is there at once; with the multiplier also 0xFFFFFFFF and a constant below it, the read waits up
// to the constant for the first byte and returns as soon as anything came.
//
// Write of n bytes: gives up after WriteTotalTimeoutMultiplier*n + WriteTotalTimeoutConstant
// (both 0: no limit), or once no byte has been taken or left the queue for WriteStallTimeout
// (0: no such limit), and reports how many bytes went out on the line; the rest is dropped.
//
// A silent time-out is success with a short count. Failure gives false with errno from the
// device call that failed; count then holds what moved before it.
bool TimedRead(CommChannel& channel, const Clock& clock, const CommTimeouts& timeouts, uint8_t* buffer, uint32_t length,
               uint32_t& count);
bool TimedWrite(CommChannel& channel, const Clock& clock, const CommTimeouts& timeouts, const uint8_t* data,
                uint32_t length, uint32_t& count);
