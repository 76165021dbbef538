#include "exchange/PrinterStatus.h"
