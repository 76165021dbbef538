#pragma once
#include "sim/SimOptions.h"
#include "sim/tool/EventLog.h"

#include <functional>
#include <string>

// Serves the printer with its paper watched (--paper, --show): makes the application object (a
// window's, or an offscreen one when only pictures are written), plugs the paper into the
// printer (each picture an event, when events is set), and runs serve with a wait that keeps the paper going until stopFd becomes readable
// (or the paper window is closed). Gives serve's exit status, or 1 when the paper cannot be set up.
int ServeWithPaper(int argc, char** argv, sim::SimOptions& options, int stopFd,
                   const std::function<void(const std::string&)>& say, EventLog* events,
                   const std::function<int(const std::function<void()>& wait)>& serve);
