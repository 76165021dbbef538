#include "fleet/Pool.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fleet {

namespace {

// How many printers can be handled at once within the process's limit of open files, leaving
// room for what the program itself holds.
size_t JobsTheFileLimitAllows()
{
    constexpr rlim_t kPerPrinter = 8;
    constexpr rlim_t kReserve = 32;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(std::max<rlim_t>(1, (limit.rlim_cur - std::min(limit.rlim_cur, kReserve)) / kPerPrinter));
}

} // namespace

Pool::Pool(size_t wanted, std::ostream& err, const char* program) : m_threads(wanted)
{
    // Each printer holds a few descriptors while it is handled (its link, the device's own):
    // more at once than the open-file limit allows would fail printers that are fine.
    if (const size_t most = JobsTheFileLimitAllows(); m_threads > most) {
        err << program << ": " << most << " printers at a time, not " << m_threads
            << ": the limit of open files allows no more\n";
        m_threads = most;
    }
}

void Pool::Run(size_t count, const std::function<void(size_t)>& task) const
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < count; i = next++)
            task(i);
    };
    std::vector<std::thread> workers;
    workers.reserve(m_threads);
    for (size_t i = 0; i < m_threads; ++i)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace fleet
