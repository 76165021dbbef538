// A shop chain's fleet in one round: talo-cli health, status get and status check against 1, 64,
// 256 and 1,000 simulated network printers on loopback (one talo-printer-sim --count N), each
// run as the programs themselves. Prints each command's wall time, its ratio to one printer's
// and talo-cli's peak memory (goal: 1,000 printers within 1.5 times one printer's time, under
// 200 MB).
#include "Simulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs talo-cli with the arguments, its output thrown away, and measures it.
Run RunCli(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{TALO_CLI_PROGRAM};
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/tmp/talo-fleet-bench.err", O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, TALO_CLI_PROGRAM, &actions, nullptr, const_cast<char**>(argv.data()), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.peakKiB = usage.ru_maxrss;
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

} // namespace

int main()
{
    // The simulator at a thousand printers wants some four thousand descriptors; so does the
    // command line. Both raise their own soft limit; this only says when the hard one is short.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_max != RLIM_INFINITY && files.rlim_max < 8192)
        std::printf("note: the hard limit of open files is %lu; a thousand printers may not all listen\n",
                    static_cast<unsigned long>(files.rlim_max));
    const char* profile = "/tmp/talo-fleet-bench.talo.json";
    const char* hostsFile = "/tmp/talo-fleet-bench.hosts";
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands{
        {"health", {"health"}},
        {"status get", {"status", "get"}},
        {"status check", {"status", "check", "--profile", profile}},
    };
    std::vector<double> single(commands.size(), 0);
    for (int count : {1, 64, 256, 1000}) {
        Simulator sim = StartSimulator(count);
        if (sim.pid < 0 || static_cast<int>(sim.hosts.size()) != count) {
            std::printf("%d printers: the simulator listened on %zu only\n", count, sim.hosts.size());
            sim.Stop();
            return 1;
        }
        {
            std::ofstream hosts(hostsFile);
            for (const std::string& host : sim.hosts)
                hosts << host << '\n';
        }
        if (count == 1 && RunCli({"status", "save", "--host", sim.hosts.front(), profile}).status != 0) {
            std::printf("could not save the profile from the first printer\n");
            sim.Stop();
            return 1;
        }
        for (size_t i = 0; i < commands.size(); ++i) {
            std::vector<std::string> arguments = commands[i].second;
            arguments.insert(arguments.end(), {"--hosts", hostsFile, "--json"});
            const Run run = RunCli(arguments);
            if (run.status != 0)
                std::printf("  (talo-cli %s ended with %d; see /tmp/talo-fleet-bench.err)\n", commands[i].first,
                            run.status);
            if (count == 1)
                single[i] = run.seconds;
            std::printf("talo-cli %-12s %4d printers: %6.2f s, %5.2f times one printer, peak memory %6.1f MB\n",
                        commands[i].first, count, run.seconds, run.seconds / single[i], run.peakKiB / 1024.0);
            std::fflush(stdout);
        }
        sim.Stop();
    }
    std::remove(profile);
    std::remove(hostsFile);
    return 0;
}
