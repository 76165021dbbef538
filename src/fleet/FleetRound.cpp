#include "fleet/FleetRound.h"

#include "fleet/Pool.h"

#include <algorithm>
#include <sstream>

namespace fleet {

// A printer's stages as a percentage of its apply, signalled as they come.
class FleetRound::Progress : public TransferProgress {
public:
    Progress(FleetRound& round, int index) : m_round(round), m_index(index) {}
    void Update(const std::string&, size_t done, size_t total) override
    {
        // The font image goes out after the switches, up to the last percent.
        const int from = PercentAt(JobStage::SwitchesWritten);
        const int percent = total ? from + static_cast<int>((99 - from) * done / total) : from;
        if (percent != m_last)
            emit m_round.PrinterProgress(m_index, m_last = percent);
    }
    void Finish(const std::string&) override {}
    void Reached(const std::string&, JobStage stage) override
    {
        emit m_round.PrinterProgress(m_index, m_last = PercentAt(stage));
    }

private:
    FleetRound& m_round;
    int m_index;
    int m_last = -1;
};

int FleetRound::PercentAt(JobStage stage)
{
    switch (stage) {
    case JobStage::Connected:
        return 10;
    case JobStage::Identified:
        return 25;
    case JobStage::StatusRead:
        return 40;
    case JobStage::Writing:
        return 50;
    case JobStage::SwitchesWritten:
        return 80;
    }
    return 0;
}

FleetRound::FleetRound(std::vector<PrinterTarget> targets, RoundOrder order, BackEndsFactory makeBackEnds,
                       size_t atOnce, QObject* parent)
    : QObject(parent), m_targets(std::move(targets)), m_order(std::move(order)),
      m_makeBackEnds(std::move(makeBackEnds)), m_atOnce(std::clamp<size_t>(atOnce, 1, kMostAtOnce)),
      m_outcomes(m_targets.size())
{}

FleetRound::~FleetRound()
{
    Cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void FleetRound::Start()
{
    m_running = true;
    std::ostringstream note;
    // Every printer at once up to a limit, so the round takes about as long as its slowest
    // printer; the pool says when the open-file limit allows fewer.
    auto pool = std::make_shared<Pool>(m_targets.size(), m_atOnce, note, "talo");
    m_poolNote = note.str();
    m_thread = std::thread([this, pool] {
        // A printer not begun is done at once: its row says it was cancelled.
        pool->Run([this](size_t i) { RunPrinter(i); }, [this] { return m_cancelled.load(); },
                  [this](size_t i) { emit PrinterDone(static_cast<int>(i)); });
        m_running = false;
        emit Finished();
    });
}

PrinterOutcome FleetRound::Outcome(int index) const
{
    std::lock_guard lock(m_mutex);
    return m_outcomes.at(static_cast<size_t>(index));
}

void FleetRound::RunPrinter(size_t index)
{
    const int row = static_cast<int>(index);
    emit PrinterBegun(row);
    const PrinterTarget& target = m_targets[index];
    PrinterOutcome outcome;
    outcome.started = true;
    JobOrder order;
    switch (m_order.kind) {
    case RoundKind::Refresh:
    case RoundKind::Health:
        order.task = PrinterTask::Health;
        outcome.health = RunPrinterJob(target, order, m_makeBackEnds, nullptr);
        // A printer that cannot be reached at all is not tried a second time.
        if (m_order.kind == RoundKind::Health || outcome.health->failure == Failure::Unreachable)
            break;
        order.task = m_order.profile ? PrinterTask::CheckProfile : PrinterTask::Identify;
        order.profile = m_order.profile;
        outcome.identity = RunPrinterJob(target, order, m_makeBackEnds, nullptr);
        break;
    case RoundKind::Apply: {
        order.task = PrinterTask::SetStatus;
        order.profile = m_order.profile;
        order.fontImage = m_order.fontImage;
        Progress progress(*this, row);
        outcome.identity = RunPrinterJob(target, order, m_makeBackEnds, &progress);
        break;
    }
    }
    {
        std::lock_guard lock(m_mutex);
        m_outcomes[index] = std::move(outcome);
    }
    emit PrinterDone(row);
}

} // namespace fleet
