#pragma once
#include "link/PortSettings.h"

#include <cstdint>
#include <functional>
#include <string>

// Told after each piece of a write that goes out in pieces, with the bytes sent so far and the
// whole count, and asked again before the next piece when a pause comes between them;
// answering false stops the write before the next piece.
using WriteProgress = std::function<bool(int32_t sent, int32_t total)>;

// What every kind of printer link offers the port facade. A link is configured once, opened at
// most once, and closed before it is destroyed; destroying it does not close an open device.
class PrinterLink {
public:
    virtual ~PrinterLink() = default;

    // Takes the settings; nothing is opened. Nonzero when the link can be opened with them.
    virtual int Configure(const PortSettings& settings) = 0;
    // Nonzero when the link is open and usable.
    virtual int Open() = 0;
    virtual void Close() = 0;
    // The number of bytes that went out.
    virtual int Write(const uint8_t* data, int32_t length) = 0;
    // As Write; a link that sends in pieces reports each piece and stops when told to.
    virtual int Write(const uint8_t* data, int32_t length, const WriteProgress& progress)
    {
        const int sent = Write(data, length);
        if (progress)
            progress(sent, length);
        return sent;
    }
    // The number of bytes read, as the link's own waits allow; 0 when nothing came.
    virtual int Read(uint8_t* buffer, int32_t length) = 0;
    // A read that ends after at most timeoutMs and then counts as a read of nothing. Links whose
    // reads are bounded anyway read as usual.
    virtual int ReadWithin(uint8_t* buffer, int32_t length, int32_t /*timeoutMs*/) { return Read(buffer, length); }
    // True once the link has found the printer gone: the connection closed, the device failed.
    // A printer that merely stays silent does not count.
    virtual bool Lost() const { return false; }
    // Why the last Open failed, in words for the user; empty when there is nothing to add.
    virtual std::string OpenError() const { return {}; }
};
