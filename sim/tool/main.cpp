#include "sim/PrinterSim.h"

#include <cstdio>

int main()
{
    std::fprintf(stderr, "talo-printer-sim: not ready yet\n");
    return 1;
}
