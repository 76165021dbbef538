#pragma once
#include <cstddef>
#include <functional>
#include <ostream>

namespace fleet {

// How many printers can be handled at once within the process's limit of open files, leaving
// room for what the program itself holds.
size_t PrintersTheFileLimitAllows();

// The loop over one round of printers that talo-cli and the printers window share: each printer
// has its turn on one of the pool's threads, and a thread takes the next printer as soon as it is
// done with one, so a printer that does not answer holds back nobody but itself.
class Pool {
public:
    // Threads for up to atOnce of the round's printers at a time; fewer when the process's limit
    // of open files leaves too little room for that many, which is said on notes in the name of
    // program ("talo-cli", "talo").
    Pool(size_t printers, size_t atOnce, std::ostream& notes, const char* program);

    size_t Threads() const { return m_threads; }

    // Gives every printer below the round's count its turn, and returns when all turns are over.
    // Once stopped() says so (a cancel, a signal, a reader gone) no printer is begun any more:
    // notBegun(i) is told instead of turn(i), and the printers begun finish their turns. Gives
    // how many printers were not begun.
    size_t Run(const std::function<void(size_t)>& turn, const std::function<bool()>& stopped = {},
               const std::function<void(size_t)>& notBegun = {}) const;

private:
    size_t m_printers;
    size_t m_threads;
};

} // namespace fleet
