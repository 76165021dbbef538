/*
 * A non-blocking pipe that wakes a polling thread: Wake writes one byte to the write end, making
 * the read end readable, and Drain reads until it is empty so that poll waits again.
 */
#include "sim/WakePipe.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

bool WakePipe::Open(std::string* error)
{
    // Closes any earlier ends first, so calling Open twice leaks none.
    Close();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_read = fds[0];
    m_write = fds[1];
    return true;
}

void WakePipe::Close()
{
    for (int* fd : {&m_read, &m_write}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void WakePipe::Wake()
{
    const uint8_t one = 1;
    // The pipe is non-blocking: when it is full, a wake-up is pending anyway.
    [[maybe_unused]] ssize_t ignored = ::write(m_write, &one, 1);
}

void WakePipe::Drain()
{
    uint8_t sink[64];
    while (::read(m_read, sink, sizeof sink) > 0) {
    }
}

} // namespace sim
