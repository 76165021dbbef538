/*
 * Serves Prometheus's multi-target scrapes. handleRequest sends GET /probe to Probe and /metrics
 * to OwnMetrics, and refuses anything else; every answer goes through Answer, which counts it by
 * page and status code. Probe checks the request, keeps a Pending under a fresh id, runs the
 * printer round on a pool thread and starts a timer at the probe's bound. Whichever of Finished
 * (posted back to the event loop) or TimedOut comes first takes the Pending out and answers, and
 * the later one finds nothing. m_running drops only in Finished, so a timed-out round holds its
 * slot until its thread ends.
 */
#include "cli/Exporter.h"

#include "cli/Prometheus.h"
#include "fleet/PrinterJob.h"
#include "fleet/PrinterTargets.h"
#include "startup/ProgramVersion.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace cli {

namespace {

// The content type of Prometheus's text exposition format, used for /probe and /metrics answers;
// refusals and 404s go out as kTextType.
const QByteArray kMetricsType = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
const QByteArray kTextType = QByteArrayLiteral("text/plain; charset=utf-8");
const QString kProbePath = QStringLiteral("/probe");
const QString kMetricsPath = QStringLiteral("/metrics");
// Targets whose last failure is remembered, so the log tells each change once; past this many
// the memory starts over, and a failure may be told once more.
constexpr size_t kRememberedTargets = 10000;

// The whole body of missingHandler's 404, and the tail of the 404 for an unknown path.
const char* const kUsageText = "talo-cli exporter serves /probe?target=HOST[:PORT] (&module=identify to also identify "
                               "the printer) and /metrics\n";

// Every refusal is one line that names the exporter and ends in a newline, so it reads whole in a
// scrape error.
QByteArray Refusal(const QString& text)
{
    return QByteArrayLiteral("talo-cli exporter: ") + text.toUtf8() + '\n';
}

// Prometheus's scrape timeout from its header, in seconds; empty without the header, and false
// when the header holds no positive number.
bool ScrapeTimeout(const QHttpServerRequest& request, std::optional<double>& seconds)
{
    // A header of nothing but spaces is empty after trimming, so it counts as absent and leaves
    // seconds unset.
    const QByteArray header = request.value(QByteArrayLiteral("X-Prometheus-Scrape-Timeout-Seconds")).trimmed();
    if (header.isEmpty())
        return true;
    bool ok = false;
    const double value = header.toDouble(&ok);
    // Rejects text that is not a number, NaN, infinity, zero and negatives ("abc", "0" and "-3"
    // all give false), and seconds stays unset; Probe then answers 400.
    if (!ok || !std::isfinite(value) || value <= 0)
        return false;
    seconds = value;
    return true;
}

// A message of several lines as one line of the log.
std::string OneLine(const std::string& text)
{
    // Carriage returns are dropped and newlines become spaces, so "a\r\nb" gives "a b".
    std::string line;
    for (const char c : text) {
        if (c == '\r')
            continue;
        line += c == '\n' ? ' ' : c;
    }
    return line;
}

} // namespace

// Worked cases: a 10 s header with timeoutMs 10000 gives 10000 less min(500, 5000), which is 9500;
// a 0.8 s header gives 800 less min(500, 400), which is 400. A 0.001 s header gives 1 less 0.5,
// which truncates to 0 and is raised to 1.
int ProbeBoundMs(std::optional<double> scrapeTimeoutSeconds, int timeoutMs)
{
    double bound = timeoutMs;
    if (scrapeTimeoutSeconds) {
        const double scrapeMs = *scrapeTimeoutSeconds * 1000;
        bound = std::min(bound, scrapeMs - std::min<double>(kScrapeTimeoutMarginMs, scrapeMs / 2));
    }
    return std::max(1, static_cast<int>(bound));
}

// A probe waiting for its printer: the connection its answer goes to, gone when the scraper
// hung up meanwhile.
struct Exporter::Pending {
    // Moved in from Probe. The QPointer turns null once the scraper's socket is destroyed, and
    // Finished and TimedOut then skip the write. boundMs becomes the duration of a probe that
    // timed out.
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
    std::string target;
    int boundMs = 0;
};

// The default timer is single-shot and tied to context, so a wait that ends after the Exporter is
// gone calls nothing.
Exporter::Exporter(ExporterLimits limits, BackEndsFactory makeBackEnds, std::ostream& log, StartTimer startTimer)
    : m_limits(limits), m_makeBackEnds(std::move(makeBackEnds)), m_log(log), m_startTimer(std::move(startTimer))
{
    if (!m_startTimer)
        m_startTimer = [](int ms, QObject* context, std::function<void()> fire) {
            QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fire));
        };
    // Each running probe has a thread, so a probe never waits for another to end.
    m_pool.setMaxThreadCount(m_limits.maxProbes);
}

// Pool tasks capture this and post Finished to it, so the members must outlive every running
// round.
Exporter::~Exporter()
{
    m_pool.waitForDone();
}

// Always returns true because every request is answered here or held by a probe. A method other
// than GET gets 405 whatever its path.
bool Exporter::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    if (request.method() != QHttpServerRequest::Method::Get) {
        QHttpServerResponder responder = makeResponder(request, socket);
        Answer(responder, path, 405, Refusal(QStringLiteral("only GET is served")), kTextType);
        return true;
    }
    if (path == kProbePath) {
        Probe(request, socket);
    } else if (path == kMetricsPath) {
        QHttpServerResponder responder = makeResponder(request, socket);
        Answer(responder, path, 200, OwnMetrics(), kMetricsType);
    } else {
        QHttpServerResponder responder = makeResponder(request, socket);
        Answer(responder, path, 404,
               QByteArray("talo-cli exporter: no such page: ") + path.toUtf8() + '\n' + kUsageText, kTextType);
    }
    return true;
}

// Answers 404 with the usage line, counted under the path asked for.
void Exporter::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    Answer(responder, request.url().path(), 404, kUsageText, kTextType);
}

// The checks run in order (number of targets, target form, module, scrape-timeout header, free
// slots), and each answers and returns before any state changes.
void Exporter::Probe(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const QUrlQuery query = request.query();
    // All values are taken, so a repeated target is refused rather than having one of them picked
    // silently.
    const QStringList targets = query.allQueryItemValues(QStringLiteral("target"), QUrl::FullyDecoded);
    if (targets.size() != 1) {
        Answer(responder, kProbePath, 400,
               Refusal(targets.isEmpty() ? QStringLiteral("a probe needs its printer: ?target=HOST[:PORT]")
                                         : QStringLiteral("a probe asks one printer: give target once")),
               kTextType);
        return;
    }
    PrinterTarget target;
    QString error;
    // The target's label later names the printer in the log and in a timed-out result.
    if (!targets::NetworkTarget(targets.front(), target, error)) {
        Answer(responder, kProbePath, 400, Refusal(QStringLiteral("target: %1").arg(error)), kTextType);
        return;
    }
    const QString module = query.queryItemValue(QStringLiteral("module"), QUrl::FullyDecoded);
    // An empty or missing module means health.
    if (!module.isEmpty() && module != u"health" && module != u"identify") {
        Answer(responder, kProbePath, 400,
               Refusal(QStringLiteral("module is health (the default) or identify, not \"%1\"").arg(module)),
               kTextType);
        return;
    }
    std::optional<double> scrapeTimeout;
    if (!ScrapeTimeout(request, scrapeTimeout)) {
        Answer(responder, kProbePath, 400,
               Refusal(QStringLiteral("X-Prometheus-Scrape-Timeout-Seconds wants a number of seconds above 0")),
               kTextType);
        return;
    }
    // m_running also counts rounds whose probe has already timed out, so a printer that hangs
    // keeps its slot until its round ends.
    if (m_running >= m_limits.maxProbes) {
        Answer(responder, kProbePath, 503,
               Refusal(QStringLiteral("%1 probes are running, as many as --max-probes allows; try again later")
                           .arg(m_running)),
               kTextType);
        return;
    }

    JobOrder order;
    order.task = PrinterTask::Health;
    order.identifyToo = module == u"identify";
    // Ids start at 1 and are never reused, so a late Finished or TimedOut for a probe already
    // answered finds no entry.
    const uint64_t id = ++m_lastId;
    const int boundMs = ProbeBoundMs(scrapeTimeout, m_limits.timeoutMs);
    m_pending.emplace(id, std::make_unique<Pending>(Pending{std::move(responder), socket, target.label, boundMs}));
    ++m_running;
    // The pool's thread count equals maxProbes and fewer than that are running, so the task starts
    // at once. Its copies of target, order and factory are its own, and the result is posted back
    // with a queued connection, so Finished runs on the event loop's thread.
    m_pool.start([this, id, target, order, makeBackEnds = m_makeBackEnds] {
        PrinterResult result = RunPrinterJob(target, order, makeBackEnds, nullptr);
        QMetaObject::invokeMethod(
            this, [this, id, result = std::move(result)] { Finished(id, result); }, Qt::QueuedConnection);
    });
    // The timer starts after the round, and either one may end first.
    m_startTimer(boundMs, this, [this, id] { TimedOut(id); });
}

void Exporter::Finished(uint64_t id, const PrinterResult& result)
{
    // Runs for every round, even one already answered at its bound, so the running count and the
    // log follow the real rounds.
    --m_running;
    Note(result);
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    const std::unique_ptr<Pending> pending = std::move(found->second);
    m_pending.erase(found);
    // With the scraper gone the entry is still removed, but nothing is written.
    if (pending->socket)
        Answer(pending->responder, kProbePath, 200,
               QByteArray::fromStdString(PrometheusMetrics({result}, PrinterLabels::None)), kMetricsType);
}

void Exporter::TimedOut(uint64_t id)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    // Removing the entry here turns the round's later Finished into only a count and a log line.
    const std::unique_ptr<Pending> pending = std::move(found->second);
    m_pending.erase(found);
    ++m_timedOut;
    // As a printer that did not answer in time: its round goes on to its own end, unseen.
    PrinterResult late;
    late.printer = pending->target;
    late.task = PrinterTask::Health;
    late.errorKind = ErrorKind::NoAnswer;
    late.failure = FailureOf(late.errorKind);
    late.durationMs = pending->boundMs;
    // Still answered 200: the timeout shows in the metrics as talo_probe_success 0, not as an HTTP
    // error.
    if (pending->socket)
        Answer(pending->responder, kProbePath, 200,
               QByteArray::fromStdString(PrometheusMetrics({late}, PrinterLabels::None)), kMetricsType);
}

void Exporter::Answer(QHttpServerResponder& responder, const QString& path, int code, const QByteArray& body,
                      const QByteArray& contentType)
{
    // Only the pages served are told apart: any other path would make a series of its own.
    const std::string page = path == kProbePath || path == kMetricsPath ? path.toStdString() : "other";
    // For example, a 404 for /foo is counted under ("other", 404).
    ++m_requests[{page, code}];
    responder.write(body, contentType, static_cast<QHttpServerResponder::StatusCode>(code));
}

// A requests series exists only for pairs already answered, in map order (by path, then code). The
// counters read here are kept only on the event loop's thread.
QByteArray Exporter::OwnMetrics() const
{
    std::ostringstream out;
    out << "# HELP talo_exporter_requests_total HTTP requests answered, by path and status code.\n"
           "# TYPE talo_exporter_requests_total counter\n";
    for (const auto& [key, count] : m_requests)
        out << "talo_exporter_requests_total{path=\"" << PrometheusLabelValue(key.first) << "\",code=\"" << key.second
            << "\"} " << count << '\n';
    out << "# HELP talo_exporter_probes_running Probes whose printer round is running now.\n"
           "# TYPE talo_exporter_probes_running gauge\n"
           "talo_exporter_probes_running "
        << m_running
        << "\n"
           "# HELP talo_exporter_probes_max The most probes that run at once; more are answered 503.\n"
           "# TYPE talo_exporter_probes_max gauge\n"
           "talo_exporter_probes_max "
        << m_limits.maxProbes
        << "\n"
           "# HELP talo_exporter_probe_timeouts_total Probes answered at their bound, before their printer's round "
           "ended.\n"
           "# TYPE talo_exporter_probe_timeouts_total counter\n"
           "talo_exporter_probe_timeouts_total "
        << m_timedOut
        << "\n"
           "# HELP talo_exporter_build_info The version of talo-cli that serves; always 1.\n"
           "# TYPE talo_exporter_build_info gauge\n"
           "talo_exporter_build_info{version=\""
        << PrometheusLabelValue(ProgramVersion()) << "\"} 1\n";
    return QByteArray::fromStdString(out.str());
}

void Exporter::Note(const PrinterResult& result)
{
    // An empty string means healthy. A result that did not fail but has no reported health counts
    // as failing too.
    std::string failure;
    if (result.Failed())
        failure = OneLine(result.error);
    else if (!result.health || !result.health->reported)
        failure = "the printer does not report its status";
    const auto seen = m_lastFailure.find(result.printer);
    const std::string last = seen == m_lastFailure.end() ? std::string() : seen->second;
    // A target that is unknown and healthy matches the empty last value and logs nothing, so
    // "answers again" follows only a remembered failure.
    if (failure == last)
        return;
    // The memory is cleared only when a new target would push it past its limit. After that a
    // failure may be told again, and a recovery whose failure was forgotten is not told.
    if (m_lastFailure.size() >= kRememberedTargets && seen == m_lastFailure.end())
        m_lastFailure.clear();
    if (failure.empty()) {
        m_lastFailure.erase(result.printer);
        m_log << "talo-cli exporter: " << result.printer << ": answers again\n";
    } else {
        m_lastFailure[result.printer] = failure;
        m_log << "talo-cli exporter: " << result.printer << ": " << failure << '\n';
    }
    m_log.flush();
}

} // namespace cli
