#pragma once
#include <cstddef>
#include <functional>
#include <ostream>

namespace fleet {

// The threads printers are handled on (talo-cli's, the printers window's): each takes the next printer as soon as it is done
// with one, so a printer that does not answer holds back nobody but itself.
class Pool {
public:
    // Up to wanted threads; fewer when the process's limit of open files leaves too little room
    // for that many printers at once, which is said on err in the program's name.
    Pool(size_t wanted, std::ostream& err, const char* program = "talo-cli");

    size_t Threads() const { return m_threads; }

    // Calls task(i) once for every i below count and returns when all have returned.
    void Run(size_t count, const std::function<void(size_t)>& task) const;

private:
    size_t m_threads;
};

} // namespace fleet
