#pragma once
// Shared with the printers window; kept under this name for the command line's own code.
#include "fleet/Pool.h"

namespace cli {
using fleet::Pool;
}
