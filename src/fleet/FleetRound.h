#pragma once
#include "fleet/BackEnds.h"
#include "fleet/PrinterJob.h"
#include "fleet/PrinterTargets.h"
#include "settings/SettingsProfile.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fleet {

// What a round does on each printer.
enum class RoundKind {
    Refresh, // the real-time health, then who the printer is (and how it compares with a profile)
    Health,  // the real-time health alone, for watching
    Apply,   // Set Status with a profile
};

struct RoundOrder {
    RoundKind kind = RoundKind::Refresh;
    // Refresh: the profile each printer is compared with, if any; Apply: the profile written.
    std::optional<profile::Profile> profile;
    // Apply: the font image the profile's double-byte font downloads, read once for every printer
    // (empty when the profile downloads none, or the user did not allow it).
    std::vector<uint8_t> fontImage;
};

// What one printer gave in a round.
struct PrinterOutcome {
    bool started = false;                  // false: the round was cancelled before this printer's turn
    std::optional<PrinterResult> health;   // Refresh, Health
    std::optional<PrinterResult> identity; // Refresh: identify or status check; Apply: status set
};

// One round over many printers, each on its own link in a worker pool, so that a printer that
// does not answer holds back nobody but itself. The caller's thread never waits on a printer:
// each printer's end comes as a queued signal, and the outcome is then read by its index.
// Cancel stops printers from starting; one already begun runs its conversation to its end (so a
// printer in the middle of Set Status finishes its write sequence and leaves its setting mode).
class FleetRound : public QObject {
    Q_OBJECT
public:
    // How many printers are handled at once at most.
    static constexpr size_t kMostAtOnce = 64;
    // The progress of a printer in an apply, in percent, at each stage.
    static int PercentAt(JobStage stage);

    // atOnce: how many printers are handled at the same time (kMostAtOnce at most).
    FleetRound(std::vector<PrinterTarget> targets, RoundOrder order, BackEndsFactory makeBackEnds, size_t atOnce,
               QObject* parent = nullptr);
    // Cancels, and waits for the printers already begun (each within its own bounds).
    ~FleetRound() override;

    void Start();
    void Cancel() { m_cancelled = true; }
    bool Cancelled() const { return m_cancelled; }
    bool Running() const { return m_running; }
    size_t Count() const { return m_targets.size(); }
    const RoundOrder& Order() const { return m_order; }
    // Told on err when the open-file limit allows fewer printers at once; else empty.
    const std::string& PoolNote() const { return m_poolNote; }

    // The outcome of a printer once PrinterDone has told it.
    PrinterOutcome Outcome(int index) const;

signals:
    void PrinterBegun(int index);
    void PrinterProgress(int index, int percent);
    void PrinterDone(int index);
    void Finished();

private:
    class Progress;
    void RunPrinter(size_t index);

    std::vector<PrinterTarget> m_targets;
    RoundOrder m_order;
    BackEndsFactory m_makeBackEnds;
    size_t m_atOnce;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_running{false};
    std::string m_poolNote;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<PrinterOutcome> m_outcomes;
};

} // namespace fleet
