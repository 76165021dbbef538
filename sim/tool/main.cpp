// talo-printer-sim: a simulated printer on TCP or on a pseudo-terminal, for trying the program
// without hardware.
#include "sim/PtyPrinterServer.h"
#include "sim/tool/PaperRun.h"
#include "sim/SimOptions.h"
#include "sim/TcpPrinterServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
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

bool CatchStopSignals()
{
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) {
        std::perror("talo-printer-sim: pipe");
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed even where the starting shell ignored SIGINT: this tool runs until told to stop.
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

// Set while the paper is watched: the wait then also keeps the paper going.
std::function<void()> g_paperWait;

void WaitForStopSignal()
{
    if (g_paperWait) {
        g_paperWait();
        return;
    }
    char byte;
    while (::read(g_stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

void PrintLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Identity(const sim::PrinterState& state)
{
    return state.maker + " " + state.model + " (firmware " + state.firmware + ")";
}

int ServeOnTcp(const sim::SimOptions& options)
{
    std::vector<std::unique_ptr<sim::TcpPrinterServer>> servers;
    for (int i = 0; i < options.count; ++i) {
        auto server = std::make_unique<sim::TcpPrinterServer>(options.printer);
        const uint16_t wanted = options.port == 0 ? 0 : static_cast<uint16_t>(options.port + i);
        if (options.count > 1) {
            // Each printer's lines say which one it is; the port is known only once it listens.
            const sim::TcpPrinterServer* self = server.get();
            server->SetLogSink([self](const std::string& line) {
                PrintLine("[" + std::to_string(self->Port()) + "] " + line);
            });
        } else {
            server->SetLogSink(PrintLine);
        }
        std::string error;
        if (!server->Start(options.host, wanted, &error)) {
            std::fprintf(stderr, "talo-printer-sim: cannot listen on %s:%u: %s\n", options.host.c_str(), wanted,
                         error.c_str());
            for (auto& started : servers)
                started->Stop();
            return 1;
        }
        PrintLine("talo-printer-sim: " + Identity(server->State()) + " listening on " + options.host + ":" +
                  std::to_string(server->Port()));
        servers.push_back(std::move(server));
    }
    WaitForStopSignal();
    for (auto& server : servers)
        server->Stop();
    return 0;
}

int ServeOnPty(const sim::SimOptions& options)
{
    sim::PtyPrinterServer server(options.printer);
    server.SetLogSink(PrintLine);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "talo-printer-sim: cannot create a pseudo-terminal: %s\n", error.c_str());
        return 1;
    }
    // The path is the last word, for scripts that start the simulator and read its first line.
    PrintLine("talo-printer-sim: serving " + Identity(server.State()) + " on " + server.SlavePath());
    WaitForStopSignal();
    server.Stop();
    return 0;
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
    if (!CatchStopSignals())
        return 1;
    const auto serve = [&] { return options.pty ? ServeOnPty(options) : ServeOnTcp(options); };
    const int status = (options.show || !options.paperDir.empty())
                           ? ServeWithPaper(argc, argv, options, g_stopPipe[0], PrintLine,
                                            [&](const std::function<void()>& wait) {
                                                g_paperWait = wait;
                                                return serve();
                                            })
                           : serve();
    if (status == 0)
        PrintLine("talo-printer-sim: stopped");
    return status;
}
