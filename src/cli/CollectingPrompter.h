#pragma once
// Shared with the printers window; kept under this name for the command line's own code.
#include "fleet/CollectingPrompter.h"
