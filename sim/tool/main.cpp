// talo-printer-sim: a simulated network printer for trying the program without hardware.
#include "sim/SimOptions.h"
#include "sim/TcpPrinterServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int g_stopPipe[2] = {-1, -1};

// Only tells the main thread; everything else happens there.
void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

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

    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) {
        std::perror("talo-printer-sim: pipe");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed even where the starting shell ignored SIGINT: this tool runs until told to stop.
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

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

    char byte;
    while (::read(g_stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    server.Stop();
    std::printf("talo-printer-sim: stopped\n");
    std::fflush(stdout);
    return 0;
}
