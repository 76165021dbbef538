#pragma once
#include "platform/Serial.h"

// Serial ports of this machine through termios, by the device names of MapDeviceName.
class TermiosSerialSystem : public SerialSystem {
public:
    std::unique_ptr<SerialDevice> CreateFile(const std::string& portName, int& error) override;
    // Opens a device node directly (tests use pseudo-terminals this way).
    static std::unique_ptr<SerialDevice> OpenPath(const std::string& path, int& error);
};
