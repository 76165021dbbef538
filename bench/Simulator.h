#pragma once
// talo-printer-sim serving many printers on loopback, for the benchmarks that run the programs
// themselves.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Simulator {
    pid_t pid = -1;
    std::vector<std::string> hosts;
    // Takes the simulator's log while it runs, so its output never fills a pipe.
    std::thread drain;

    void Stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (drain.joinable())
            drain.join();
    }
};

// Starts the simulator serving count printers (with any more arguments) and reads their
// addresses as each listens.
[[maybe_unused]] Simulator StartSimulator(int count, const std::vector<std::string>& more = {})
{
    Simulator sim;
    int out[2];
    if (::pipe(out) != 0)
        return sim;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string countText = std::to_string(count);
    std::vector<const char*> argv{TALO_SIM_PROGRAM, "--count", countText.c_str(), "--listen", "127.0.0.1:0"};
    for (const std::string& argument : more)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    if (posix_spawn(&sim.pid, TALO_SIM_PROGRAM, &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
        sim.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    static const std::regex kListening("listening on (127\\.0\\.0\\.1:[0-9]+)");
    char line[512];
    while (static_cast<int>(sim.hosts.size()) < count && lines && std::fgets(line, sizeof line, lines)) {
        std::cmatch match;
        if (std::regex_search(line, match, kListening))
            sim.hosts.push_back(match[1]);
    }
    if (lines)
        sim.drain = std::thread([lines] {
            char rest[4096];
            while (std::fgets(rest, sizeof rest, lines)) {
            }
            std::fclose(lines);
        });
    return sim;
}

} // namespace
