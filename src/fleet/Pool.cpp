/*
 * Sizes and runs a pool of threads that share one round of printers. The constructor caps the
 * thread count at the smaller of the printer count and atOnce, then lowers it to what the
 * open-file limit allows. Run starts that many threads, and each takes the next printer index from
 * a shared counter until none is left.
 */
#include "fleet/Pool.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fleet {

size_t PrintersTheFileLimitAllows()
{
    constexpr rlim_t kPerPrinter = 8;
    constexpr rlim_t kReserve = 32;
    rlimit limit{};
    // When the limit cannot be read or is unlimited, it caps nothing. A limit of 1024 leaves (1024
    // - 32) / 8 = 124 printers, and any limit below 40 still gives 1.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<size_t>::max();
    return static_cast<size_t>(
        std::max<rlim_t>(1, (limit.rlim_cur - std::min(limit.rlim_cur, kReserve)) / kPerPrinter));
}

Pool::Pool(size_t printers, size_t atOnce, std::ostream& notes, const char* program)
    : m_printers(printers), m_threads(std::min(printers, atOnce))
{
    // Each printer holds a few descriptors while it is handled (its link, the device's own):
    // more at once than the open-file limit allows would fail printers that are fine.
    if (const size_t most = PrintersTheFileLimitAllows(); m_threads > most) {
        notes << program << ": " << most << " printers at a time, not " << m_threads
              << ": the limit of open files allows no more\n";
        m_threads = most;
    }
}

size_t Pool::Run(const std::function<void(size_t)>& turn, const std::function<bool()>& stopped,
                 const std::function<void(size_t)>& notBegun) const
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> skipped{0};
    auto work = [&] {
        // next++ hands each index to exactly one thread, and a thread leaves once the index
        // reaches the count.
        for (size_t i = next++; i < m_printers; i = next++) {
            // stopped is asked before each printer, never during a turn, so a turn already begun
            // runs to its end.
            if (stopped && stopped()) {
                ++skipped;
                if (notBegun)
                    notBegun(i);
                continue;
            }
            turn(i);
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(m_threads);
    for (size_t i = 0; i < m_threads; ++i)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();
    return skipped.load();
}

} // namespace fleet
