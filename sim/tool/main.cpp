// talo-printer-sim: a simulated network printer for trying the program without hardware.
#include "sim/SimOptions.h"
#include "sim/TcpPrinterServer.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    sim::SimOptions options;
    std::string error;
    if (!sim::ParseSimOptions(args, options, error)) {
        std::fprintf(stderr, "talo-printer-sim: %s\n\n%s", error.c_str(), sim::kSimUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(sim::kSimUsage, stdout);
        return 0;
    }

    // Block the stop signals before the server thread starts, so that it inherits the mask
    // and only sigwait below sees them: no work happens in a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::TcpPrinterServer server(options.printer);
    server.SetLogSink([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!server.Start(options.host, options.port, &error)) {
        std::fprintf(stderr, "talo-printer-sim: cannot listen on %s:%u: %s\n", options.host.c_str(),
                     options.port, error.c_str());
        return 1;
    }
    const auto state = server.State();
    std::printf("talo-printer-sim: %s %s (firmware %s) listening on %s:%u\n", state.maker.c_str(),
                state.model.c_str(), state.firmware.c_str(), options.host.c_str(), server.Port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    std::printf("talo-printer-sim: stopped\n");
    std::fflush(stdout);
    return 0;
}
