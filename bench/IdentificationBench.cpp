// How long identifying a network printer takes against the waits the exchange itself imposes:
// 200 ms before the ID reply, one 100 ms quiet gap after it, 200 ms before each name and
// 500 ms after the maker name. A printer that answers at once should cost little more.
#include "exchange/Identification.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/PosixNet.h"
#include "fakes/TestPlatform.h"
#include "sim/TcpPrinterServer.h"

#include <chrono>
#include <cstdio>

int main()
{
    sim::TcpPrinterServer server;
    if (!server.Start("127.0.0.1", 0)) {
        std::printf("cannot start the simulated printer\n");
        return 1;
    }
    TestPlatform test; // prompts and the rest; time and sockets are real below
    RealClock clock;
    PosixNetSystem net(&clock);
    Platform platform{clock, test.prompter, test.serial, net, test.spooler, test.system};

    constexpr double kImposedMs = 200 + 100 + 200 + 500 + 200;
    const int rounds = 5;
    double worst = 0;
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        CPrinterPort port(platform);
        PortSettings settings;
        settings.portName = "127.0.0.1";
        settings.tcpPort = server.Port();
        if (port.Configure(settings) != 1 || port.Open() == 0) {
            std::printf("cannot connect to the simulated printer\n");
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const Identification id = IdentifyPrinter(port, clock, Ethernet);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        port.Close();
        if (id.result != IdentifyResult::Connected) {
            std::printf("the simulated printer was not identified\n");
            return 1;
        }
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("Ethernet identification over loopback: mean %.1f ms, worst %.1f ms of %d; waits the exchange "
                "imposes %.0f ms; ratio mean %.3f, worst %.3f\n",
                total / rounds, worst, rounds, kImposedMs, total / rounds / kImposedMs, worst / kImposedMs);
    return 0;
}
