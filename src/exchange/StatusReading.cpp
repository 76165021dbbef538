#include "exchange/StatusReading.h"
