#pragma once
#include "platform/Platform.h"

#include <functional>
#include <memory>

class Prompter;

// The platform one printer is handled with. Each printer gets its own clock and system back
// ends, so printers on separate threads share no state below the exchanges.
class BackEnds {
public:
    virtual ~BackEnds() = default;
    virtual const Platform& Get() const = 0;
};

// Makes the back ends of one printer around the prompter that collects its messages.
using BackEndsFactory = std::function<std::unique_ptr<BackEnds>(Prompter&)>;

// The machine's own: real time, termios serial ports, /dev/lp parallel ports, POSIX sockets.
std::unique_ptr<BackEnds> MakeSystemBackEnds(Prompter& prompter);
