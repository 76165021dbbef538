// talo-printer-sim: a simulated printer on TCP or on a pseudo-terminal, for trying the program
// without hardware.
#include "sim/PtyPrinterServer.h"
#include "sim/SimOptions.h"
#include "sim/TcpPrinterServer.h"
#include "sim/tool/EventLog.h"
#include "sim/tool/PaperRun.h"
#include "startup/ProgramVersion.h"
#include "startup/QtNotices.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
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

void PrintLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A printer served here, and how its lines are marked ("" for a single printer).
struct Served {
    sim::SharedPrinter* printer;
    uint16_t port;
    std::string mark;
};

// A line of standard input changes the sensors: of every printer, or of the one whose port
// comes first on the line.
void ApplyControlLine(const std::string& line, const std::vector<Served>& served)
{
    std::string change = line;
    long port = -1;
    const size_t space = line.find(' ');
    if (space != std::string::npos && space > 0 && line.find_first_not_of("0123456789") == space) {
        port = std::strtol(line.substr(0, space).c_str(), nullptr, 10);
        change = line.substr(space + 1);
    }
    if (change.find_first_not_of(" \t\r") == std::string::npos)
        return;
    bool found = false;
    for (const Served& one : served) {
        if (port >= 0 && one.port != port)
            continue;
        found = true;
        std::string error;
        // The printer's log says "sensors: ..." and what came of the change.
        const std::optional<std::string> words = one.printer->ChangeSensors(change, error);
        if (!words) {
            std::fprintf(stderr, "talo-printer-sim: %s\n", error.c_str());
            return;
        }
    }
    if (!found)
        std::fprintf(stderr, "talo-printer-sim: no printer on port %ld\n", port);
}

// Takes control lines from standard input until stopFd can be read (a stop signal's byte, or
// the end of that pipe). The end of standard input only ends the control lines: the printers
// keep running.
void ReadControlLines(const std::vector<Served>& served, int stopFd)
{
    // Started in the background of a terminal, reading the terminal would stop the process
    // (SIGTTIN): such a simulator takes no control lines. A read that fails later (moved to
    // the background) ends them too.
    ::signal(SIGTTIN, SIG_IGN);
    bool input = !(::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp());
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, input ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (input && fds[1].revents) {
            char buffer[512];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                input = false;
                continue;
            }
            pending.append(buffer, static_cast<size_t>(got));
            // A line no one would type stops being read, rather than growing without end.
            if (pending.size() > 4096)
                pending.clear();
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                ApplyControlLine(pending.substr(0, end), served);
                pending.erase(0, end + 1);
            }
        }
    }
}

// Serves until SIGINT or SIGTERM, taking control lines meanwhile. While the paper is watched
// its own wait runs here, and the control lines are read beside it.
void WaitForStopSignal(const std::vector<Served>& served)
{
    if (!g_paperWait) {
        ReadControlLines(served, g_stopPipe[0]);
        return;
    }
    int done[2] = {-1, -1};
    if (::pipe2(done, O_CLOEXEC) != 0) {
        g_paperWait();
        return;
    }
    std::thread reader([&served, &done] { ReadControlLines(served, done[0]); });
    g_paperWait();
    ::close(done[1]);
    reader.join();
    ::close(done[0]);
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
            server->SetLogSink(
                [self](const std::string& line) { PrintLine("[" + std::to_string(self->Port()) + "] " + line); });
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
    std::vector<Served> served;
    for (auto& server : servers)
        served.push_back(
            {server.get(), server->Port(), options.count > 1 ? "[" + std::to_string(server->Port()) + "] " : ""});
    WaitForStopSignal(served);
    for (auto& server : servers)
        server->Stop();
    return 0;
}

// Makes link a symbolic link to the pseudo-terminal: a name a script can give its program before
// the simulator has started. A link left there by an earlier run is replaced (at once, so the name
// never points nowhere); anything else there is refused.
bool LinkPty(const std::string& link, const std::string& target, std::string& error)
{
    struct stat seen {};
    if (::lstat(link.c_str(), &seen) == 0 && !S_ISLNK(seen.st_mode)) {
        error = "something other than a symbolic link is there";
        return false;
    }
    const std::string temporary = link + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Removes the link, unless another simulator has made it its own meanwhile.
void UnlinkPty(const std::string& link, const std::string& target)
{
    char points[4096];
    const ssize_t n = ::readlink(link.c_str(), points, sizeof points - 1);
    if (n > 0 && std::string(points, static_cast<size_t>(n)) == target)
        ::unlink(link.c_str());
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
    if (!options.ptyLink.empty() && !LinkPty(options.ptyLink, server.SlavePath(), error)) {
        std::fprintf(stderr, "talo-printer-sim: cannot link %s to the pseudo-terminal: %s\n", options.ptyLink.c_str(),
                     error.c_str());
        server.Stop();
        return 1;
    }
    // The path is the last word, for scripts that start the simulator and read its first line.
    PrintLine("talo-printer-sim: serving " + Identity(server.State()) + " on " + server.SlavePath());
    WaitForStopSignal({{&server, 0, ""}});
    server.Stop();
    if (!options.ptyLink.empty())
        UnlinkPty(options.ptyLink, server.SlavePath());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QuietenRuntimeDirNotice();
    std::vector<std::string> args(argv + 1, argv + argc);
    sim::SimOptions options;
    std::string error;
    if (!sim::ParseSimOptions(args, options, error)) {
        std::fprintf(stderr, "talo-printer-sim: %s\n\n%s", error.c_str(), sim::kSimUsage);
        return 2;
    }
    for (const std::string& note : options.notes)
        std::fprintf(stderr, "talo-printer-sim: note: %s\n", note.c_str());
    if (options.help) {
        std::fputs(sim::kSimUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("talo-printer-sim %s\n", ProgramVersion());
        return 0;
    }
    if (!CatchStopSignals())
        return 1;
    // A thousand printers want four descriptors each (the listening socket, a connection and a
    // wake pipe): take all the system allows this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Each line whole and at once, so a script that follows the file never reads half of one.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> eventsFile(nullptr, std::fclose);
    std::unique_ptr<EventLog> events;
    if (!options.eventsFile.empty()) {
        eventsFile.reset(std::fopen(options.eventsFile.c_str(), "we"));
        if (!eventsFile) {
            std::fprintf(stderr, "talo-printer-sim: cannot write the events to %s: %s\n", options.eventsFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
        events = std::make_unique<EventLog>(options.printer.state, [file = eventsFile.get()](const std::string& line) {
            std::fputs((line + "\n").c_str(), file);
            std::fflush(file);
        });
        options.printer.events = events.get();
    }
    const auto serve = [&] { return options.pty ? ServeOnPty(options) : ServeOnTcp(options); };
    const int status = (options.show || !options.paperDir.empty())
                           ? ServeWithPaper(argc, argv, options, g_stopPipe[0], PrintLine, events.get(),
                                            [&](const std::function<void()>& wait) {
                                                g_paperWait = wait;
                                                return serve();
                                            })
                           : serve();
    if (status == 0)
        PrintLine("talo-printer-sim: stopped");
    return status;
}
