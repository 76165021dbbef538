#pragma once
#include "platform/Platform.h"

#include <functional>
#include <memory>

class Notifier;

// The platform one printer is handled with. Each printer gets its own clock and system back
// ends, so printers on separate threads share no state below the exchanges.
class BackEnds {
public:
    virtual ~BackEnds() = default;
    virtual const Platform& Get() const = 0;
};

// Makes the back ends of one printer around the notifier that collects its messages.
using BackEndsFactory = std::function<std::unique_ptr<BackEnds>(Notifier&)>;

// The machine's own: real time, termios serial ports, /dev/lp parallel ports, POSIX sockets.
std::unique_ptr<BackEnds> MakeSystemBackEnds(Notifier& notifier);
