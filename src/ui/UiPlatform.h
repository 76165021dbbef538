#pragma once
#include "platform/Platform.h"

class Prompter;

// The platform as the windows use it: the platform's services, and the prompter that shows
// their message boxes, file dialogs and modal runs. platform.notifier is this prompter.
struct UiPlatform : Platform {
    Prompter& prompter;
};
