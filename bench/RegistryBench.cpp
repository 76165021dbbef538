// Figures for registry files read at start: a file that sets many keys and then deletes each of
// them again, as a driver package that clears its old keys does. Before the window appears every
// such file is read, so this time is start-up time.
//
// bench_RegistryBench [KEYS...]   (default: 10000 100000)
#include "platform/MemoryRegistry.h"
#include "platform/RegFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string KeysThenDeletions(long keys)
{
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (long i = 0; i < keys; ++i)
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Model" + std::to_string(i) + "\\Custom]\r\n\"Port\"=\"COM" +
                std::to_string(i % 14 + 1) + "\"\r\n\r\n";
    for (long i = 0; i < keys; ++i)
        text += "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Model" + std::to_string(i) + "]\r\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtol(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {10000, 100000};
    for (long keys : counts) {
        const std::string text = KeysThenDeletions(keys);
        MemoryRegistry registry;
        const auto start = Clock::now();
        const regfile::ParseResult parsed = regfile::Parse(text, registry);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Every key is gone again; one left would mean the deletions were not all done.
        const int left = registry.OpenKey(RegRoot::LocalMachine, "SOFTWARE\\Maker\\Model0\\Custom");
        if (!parsed.ok || !parsed.skippedLines.empty() || left != 0) {
            std::fprintf(stderr, "the file was not read as written\n");
            return 1;
        }
        std::printf("%ld keys, then %ld key deletions (%.1f MiB): %.3f s\n", keys, keys,
                    static_cast<double>(text.size()) / (1 << 20), seconds);
    }
    return 0;
}
