#pragma once
// talo-cli exporter's server, scraped by Prometheus in its multi-target way: one printer a scrape
// (/probe?target=HOST[:PORT]), and the exporter's own metrics (/metrics).
#include "cli/Cli.h"
#include "fleet/BackEnds.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

class QTcpSocket;
struct PrinterResult;

namespace cli {

// A probe's bound when Prometheus does not give its scrape timeout, and the longest one.
inline constexpr int kDefaultProbeTimeoutMs = 10000;
inline constexpr int kLongestProbeTimeoutMs = 300000;
// What is kept back from Prometheus's scrape timeout, so the answer is there before it gives up.
inline constexpr int kScrapeTimeoutMarginMs = 500;

// The bound of one probe: Prometheus's scrape timeout (its X-Prometheus-Scrape-Timeout-Seconds
// header, in seconds) less a margin of half a second, or half of it when it is a second or less;
// never longer than timeoutMs, which is also the bound without the header. At least 1 ms.
int ProbeBoundMs(std::optional<double> scrapeTimeoutSeconds, int timeoutMs);

struct ExporterLimits {
    int maxProbes = kDefaultJobs; // probes whose printer rounds run at once; more are answered 503
    int timeoutMs = kDefaultProbeTimeoutMs;
};

// Answers each probe from a printer round on a thread of its own pool, so the server goes on
// serving while printers are asked. The event loop's thread alone touches its state.
class Exporter : public QAbstractHttpServer {
    Q_OBJECT
public:
    // Starts a wait of ms on the event loop that calls fire at its end, unless context has gone
    // by then. By default a timer; tests hand their own, to end a wait when they choose.
    using StartTimer = std::function<void(int ms, QObject* context, std::function<void()> fire)>;

    Exporter(ExporterLimits limits, BackEndsFactory makeBackEnds, std::ostream& log, StartTimer startTimer = {});
    // Waits for the printer rounds still running; each ends by its own bounds.
    ~Exporter() override;

    int ProbesRunning() const { return m_running; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Pending;

    void Probe(const QHttpServerRequest& request, QTcpSocket* socket);
    // A printer round is over; its probe is answered unless its bound answered it already.
    void Finished(uint64_t id, const PrinterResult& result);
    // A probe's bound is over before its printer's round.
    void TimedOut(uint64_t id);
    void Answer(QHttpServerResponder& responder, const QString& path, int code, const QByteArray& body,
                const QByteArray& contentType);
    QByteArray OwnMetrics() const;
    // A printer's failure in the log, once for each change: a printer that stays away is not
    // told again every scrape.
    void Note(const PrinterResult& result);

    ExporterLimits m_limits;
    BackEndsFactory m_makeBackEnds;
    std::ostream& m_log;
    StartTimer m_startTimer;
    QThreadPool m_pool;
    int m_running = 0;
    uint64_t m_lastId = 0;
    uint64_t m_timedOut = 0;
    std::map<uint64_t, std::unique_ptr<Pending>> m_pending;
    std::map<std::pair<std::string, int>, uint64_t> m_requests; // by path and status code
    std::map<std::string, std::string> m_lastFailure;           // by target: the failure last told
};

} // namespace cli
