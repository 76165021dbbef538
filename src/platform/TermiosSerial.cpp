#include "platform/TermiosSerial.h"

#include <cerrno>

// Placeholder until the termios back end lands.
std::unique_ptr<SerialDevice> TermiosSerialSystem::CreateFile(const std::string&, int& error)
{
    error = ENOSYS;
    return nullptr;
}

std::unique_ptr<SerialDevice> TermiosSerialSystem::OpenPath(const std::string&, int& error)
{
    error = ENOSYS;
    return nullptr;
}
