// A shop chain's printers scraped at once through talo-cli exporter, as Prometheus scrapes them
// when their targets fall due together: 1,000 simulated network printers on loopback (one
// talo-printer-sim --count 1000), one /probe request each, all sent before the first answer.
// Prints the wall time of one printer's probe, of the thousand, their ratio, with printers that
// answer at once and with printers that take 20 ms a reply, and the exporter's peak memory
// (VmHWM). Both programs are run as themselves.
#include "Simulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vector>

namespace {

constexpr int kPrinters = 1000;
constexpr int kSingleRuns = 5;
constexpr auto kBound = std::chrono::seconds(60);

struct Exporter {
    pid_t pid = -1;
    int port = 0;
};

// Starts talo-cli exporter on a loopback port the system chooses and reads that port.
Exporter StartExporter()
{
    Exporter exporter;
    int out[2];
    if (::pipe(out) != 0)
        return exporter;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/tmp/talo-exporter-bench.err",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {TALO_CLI_PROGRAM, "exporter", "--listen", "127.0.0.1:0", nullptr};
    if (posix_spawn(&exporter.pid, TALO_CLI_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        exporter.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    static const std::regex kListening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    char line[512];
    if (lines && std::fgets(line, sizeof line, lines)) {
        std::cmatch match;
        if (std::regex_search(line, match, kListening))
            exporter.port = std::stoi(match[1]);
    }
    if (lines)
        std::fclose(lines);
    return exporter;
}

// The exporter's peak resident memory, in KiB, from its VmHWM.
long PeakKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// One request on its own connection, and what came back of its answer.
struct Request {
    int fd = -1;
    std::string text;
    size_t sent = 0;
    std::string answer;
    bool done = false;
};

// Whether the answer is whole: its header and as many bytes of body as its Content-Length says.
bool Whole(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const size_t length = answer.find("Content-Length: ");
    if (length == std::string::npos || length > end)
        return true;
    return answer.size() >= end + 4 + std::stoul(answer.substr(length + 16));
}

struct Outcome {
    double seconds = 0;
    int answered = 0; // 200, with talo_probe_success 1
    int refused = 0;  // any other answer, or none
};

// Sends every probe at once, each on its own connection, and waits for all the answers.
Outcome ProbeAll(int port, const std::vector<std::string>& targets)
{
    std::vector<Request> requests(targets.size());
    std::vector<pollfd> fds(targets.size());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < targets.size(); ++i) {
        Request& r = requests[i];
        r.text = "GET /probe?target=" + targets[i] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        r.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (r.fd < 0 ||
            (::connect(r.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS))
            r.done = true;
        fds[i] = {r.fd, POLLOUT, 0};
    }
    size_t left = std::count_if(requests.begin(), requests.end(), [](const Request& r) { return !r.done; });
    while (left > 0 && std::chrono::steady_clock::now() - start < kBound) {
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            break;
        for (size_t i = 0; i < requests.size(); ++i) {
            Request& r = requests[i];
            if (r.done || !fds[i].revents)
                continue;
            if (r.sent < r.text.size()) {
                const ssize_t n = ::send(r.fd, r.text.data() + r.sent, r.text.size() - r.sent, MSG_NOSIGNAL);
                if (n > 0)
                    r.sent += static_cast<size_t>(n);
                if (r.sent == r.text.size())
                    fds[i].events = POLLIN;
                else if (n < 0 && errno != EAGAIN)
                    r.done = true;
            } else {
                char buffer[4096];
                const ssize_t n = ::recv(r.fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    r.answer.append(buffer, static_cast<size_t>(n));
                if (n == 0 || (n < 0 && errno != EAGAIN) || Whole(r.answer))
                    r.done = true;
            }
            if (r.done) {
                --left;
                fds[i].fd = -1;
            }
        }
    }
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (Request& r : requests) {
        if (r.answer.rfind("HTTP/1.1 200", 0) == 0 && r.answer.find("\ntalo_probe_success 1\n") != std::string::npos)
            ++outcome.answered;
        else
            ++outcome.refused;
        if (r.fd >= 0)
            ::close(r.fd);
    }
    return outcome;
}

// One printer's probe (the best of a few, when nothing else runs) and the thousand at once, each
// reply of the printers held back replyMs as a printer's own time to answer; false when a probe
// was not answered as a ready printer.
bool Measure(const Exporter& exporter, int replyMs)
{
    std::vector<std::string> slow;
    if (replyMs > 0)
        slow = {"--slow", std::to_string(replyMs)};
    Simulator sim = StartSimulator(kPrinters, slow);
    if (sim.pid < 0 || static_cast<int>(sim.hosts.size()) != kPrinters) {
        std::printf("the simulator listened on %zu printers only\n", sim.hosts.size());
        sim.Stop();
        return false;
    }
    double single = 1e9;
    bool ok = true;
    for (int run = 0; run < kSingleRuns; ++run) {
        const Outcome one = ProbeAll(exporter.port, {sim.hosts.front()});
        ok = ok && one.answered == 1;
        single = std::min(single, one.seconds);
    }
    const Outcome all = ProbeAll(exporter.port, sim.hosts);
    sim.Stop();
    std::printf("printers answering after %d ms: 1 printer's probe %.2f ms (best of %d)%s; %d at once %.2f ms, "
                "%.2f times one printer; %d answered, %d not\n",
                replyMs, single * 1000, kSingleRuns, ok ? "" : " (a probe failed)", kPrinters, all.seconds * 1000,
                all.seconds / single, all.answered, all.refused);
    std::fflush(stdout);
    return ok && all.refused == 0;
}

} // namespace

int main()
{
    // A thousand connections here, as many in the exporter and four thousand in the simulator.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const Exporter exporter = StartExporter();
    if (exporter.pid < 0 || exporter.port == 0) {
        std::printf("talo-cli exporter did not start (see /tmp/talo-exporter-bench.err)\n");
        return 1;
    }
    // At once, and as printers on a shop's network that take their time to answer, where the
    // probes' waits overlap.
    bool ok = true;
    for (int replyMs : {0, 20})
        ok = Measure(exporter, replyMs) && ok;
    const long peak = PeakKiB(exporter.pid);
    ::kill(exporter.pid, SIGTERM);
    ::waitpid(exporter.pid, nullptr, 0);
    std::printf("talo-cli exporter peak memory (VmHWM): %.1f MB\n", peak / 1024.0);
    return ok ? 0 : 1;
}
