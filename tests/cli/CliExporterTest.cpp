// talo-cli exporter: probes of simulated printers on loopback answered as Prometheus reads them,
// its refusals and its bounds, served in process on a port the system chooses.
#include "cli/Exporter.h"
#include "fakes/Loopback.h"
#include "tests/cli/CliFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Ceiling for every wait in these tests: event-loop turns in AwaitEvents, a probe held in
// Gate::Around, and promtool's start and finish. A test that runs past it fails instead of
// hanging.
constexpr int kWaitMs = 30000;

// The order in which ExpectedProbe lists the condition series. Comparisons are whole-text string
// equality, so this order must match the exporter's output line for line.
const char* const kConditions[] = {"off-line",         "cover-open",   "paper-near-end",      "paper-out",
                                   "feed-button-held", "cutter-error", "unrecoverable-error", "recoverable-error"};

// What a probe is expected to answer; ready and conditions only for a printer that reported its
// status.
struct Expected {
    // Becomes talo_probe_success 1 or 0.
    bool success;
    // Empty means no talo_printer_ready sample and no condition samples; only their HELP and TYPE
    // lines remain.
    std::optional<bool> ready;
    std::vector<const char*> present; // the conditions at 1
    QString info;                     // talo_printer_info's labels, when identified
};

// Builds the exact exposition text a probe should give, with D where the duration goes. It is
// meant to be compared with WithoutDuration's output. For example, {false, nullopt, {}, {}} gives
// success 0, the ready and condition headers with no samples under them, and no info block.
QString ExpectedProbe(const Expected& p)
{
    QString text =
        QStringLiteral("# HELP talo_probe_success Whether the printer answered its real-time status requests (1) or "
                       "not (0).\n# TYPE talo_probe_success gauge\ntalo_probe_success %1\n"
                       "# HELP talo_probe_duration_seconds How long the printer's round took, in seconds.\n"
                       "# TYPE talo_probe_duration_seconds gauge\ntalo_probe_duration_seconds D\n"
                       "# HELP talo_printer_ready Whether the printer is ready (1) or needs attention (0).\n"
                       "# TYPE talo_printer_ready gauge\n")
            .arg(p.success ? 1 : 0);
    // The ready header above is written whatever the outcome; only the sample depends on ready.
    if (p.ready)
        text += QStringLiteral("talo_printer_ready %1\n").arg(*p.ready ? 1 : 0);
    text += "# HELP talo_printer_condition Whether the printer reports the condition (1) or not (0).\n"
            "# TYPE talo_printer_condition gauge\n";
    if (p.ready)
        for (const char* condition : kConditions) {
            // Compares the texts rather than the pointers, so a condition spelled in the test
            // matches the same name in kConditions.
            const bool on = std::any_of(p.present.begin(), p.present.end(),
                                        [&](const char* c) { return QLatin1String(c) == QLatin1String(condition); });
            text += QStringLiteral("talo_printer_condition{condition=\"%1\"} %2\n").arg(condition).arg(on ? 1 : 0);
        }
    // The labels go in as given, so the caller writes the quotes and escapes, as the identify test
    // does for a firmware with quotes in it.
    if (!p.info.isEmpty())
        text += "# HELP talo_printer_info Who the printer is, as it identifies itself; always 1.\n"
                "# TYPE talo_printer_info gauge\ntalo_printer_info{" +
                p.info + "} 1\n";
    return text;
}

// The duration as D, once checked to be a number of seconds; it is given back in seconds.
QString WithoutDuration(const QByteArray& metrics, double* seconds = nullptr)
{
    QString text = QString::fromUtf8(metrics);
    // Compiled once for all calls. MultilineOption lets ^ and $ anchor at each line, so the
    // duration sample is found inside the whole body.
    static const QRegularExpression duration(
        QStringLiteral("^talo_probe_duration_seconds ((0|[1-9][0-9]*)(\\.[0-9]*[1-9])?)$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = duration.match(text);
    EXPECT_TRUE(match.hasMatch()) << text.toStdString();
    if (seconds)
        *seconds = match.captured(1).toDouble();
    // Replaces the duration line with the same D that ExpectedProbe writes, leaving the rest of
    // the text untouched for comparison.
    return text.replace(duration, QStringLiteral("talo_probe_duration_seconds D"));
}

// A code of 0 with an empty body and type means no answer came within kWaitMs.
struct Reply {
    int code = 0;
    QByteArray body;
    QByteArray contentType;
};

// Probes held at the start of their printer rounds until the test opens the gate: how a test
// has probes running for as long as it wants, without waiting in real time for their ends.
class Gate {
public:
    // Each call to the wrapped factory counts itself and wakes any waiters. It then blocks the
    // calling thread until Open or until kWaitMs has passed. After that it builds the back ends
    // with inner either way, so a test that never opens the gate is held up by at most kWaitMs per
    // probe.
    BackEndsFactory Around(BackEndsFactory inner)
    {
        return [this, inner](Notifier& prompter) {
            {
                std::unique_lock lock(m_mutex);
                ++m_arrived;
                m_changed.notify_all();
                // wait_for releases the mutex while it waits. The predicate makes a spurious
                // wakeup, or the notify from another probe arriving, go back to waiting.
                m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_open; });
            }
            return inner(prompter);
        };
    }
    // Once opened, the gate stays open: every later probe passes straight through.
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Counts every probe that reached the factory, including those that arrived after Open.
    int Arrived() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
};

// Turns the event loop until done says so, for at most kWaitMs.
bool AwaitEvents(const std::function<bool()>& done)
{
    // Checks done before each turn. Each processEvents call lasts at most 10 ms, so the time limit
    // is checked often. On timeout it only returns false; nothing pending is cancelled.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class CliExporterTest : public CliTest {
protected:
    // The gate is opened before the exporter is destroyed. Otherwise probes still held would keep
    // the exporter waiting on them, up to kWaitMs each.
    void TearDown() override
    {
        // Probes still held would keep the exporter waiting for them.
        gate.Open();
        exporter.reset();
    }

    // The exporter on a loopback port the system chooses; its waits are the test's timers
    // (fired by Fire) when virtualTimers, else real ones.
    void Start(cli::ExporterLimits limits = {}, bool gated = false)
    {
        // Records each wait instead of arming a real timer; a test fires one by calling its second
        // member. The QPointer makes a wait whose context object is gone by then do nothing.
        cli::Exporter::StartTimer timer = [this](int ms, QObject* context, std::function<void()> fire) {
            timers.push_back({ms, [context = QPointer<QObject>(context), fire] {
                                  if (context)
                                      fire();
                              }});
        };
        // A gated start wraps the fixture's factory so every probe stops at the gate. The
        // exporter's log lines are collected in log.
        exporter = std::make_unique<cli::Exporter>(limits, gated ? gate.Around(makeBackEnds) : makeBackEnds, log,
                                                   std::move(timer));
        // Parented to the exporter, so it is deleted with it. Port 0 lets the system choose a free
        // one. A failed ASSERT returns from Start early, leaving port 0.
        auto* server = new QTcpServer(exporter.get());
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0)) << server->errorString().toStdString();
        exporter->bind(server);
        port = server->serverPort();
        // Keeps a proxy set in the environment from taking the loopback requests.
        manager.setProxy(QNetworkProxy::NoProxy);
    }

    QNetworkReply* Send(const QString& pathAndQuery, const QList<QPair<QByteArray, QByteArray>>& headers = {},
                        const QByteArray& verb = "GET")
    {
        // pathAndQuery is appended right after the port, so it must begin with '/'.
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // Any other verb goes through sendCustomRequest with no body; the refusals test sends POST
        // this way.
        return verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, verb);
    }

    // If the reply never finishes, the fields stay at their zero values and the failure is
    // reported. The reply is still scheduled for deletion, which happens on a later event-loop
    // turn.
    Reply Await(QNetworkReply* reply)
    {
        Reply result;
        const bool finished = AwaitEvents([reply] { return reply->isFinished(); });
        EXPECT_TRUE(finished) << "no answer";
        if (finished) {
            result.code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            result.body = reply->readAll();
            result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        }
        reply->deleteLater();
        return result;
    }

    Reply Get(const QString& pathAndQuery, const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        return Await(Send(pathAndQuery, headers));
    }

    // A probe's answer: 200, in the exposition format's type.
    QByteArray Probe(const QString& target, const QString& more = {})
    {
        // Both arguments are substituted in one arg call, so a '%' inside target is not taken as a
        // placeholder for more.
        const Reply reply = Get(QStringLiteral("/probe?target=%1%2").arg(target, more));
        EXPECT_EQ(reply.code, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.contentType.toStdString(), "text/plain; version=0.0.4; charset=utf-8");
        return reply.body;
    }

    // The value of a series of the exporter's own metrics; -1 when it has none.
    double OwnMetric(const QString& series)
    {
        const Reply reply = Get(QStringLiteral("/metrics"));
        EXPECT_EQ(reply.code, 200);
        for (const QString& line : QString::fromUtf8(reply.body).split(u'\n'))
            if (line.startsWith(series + u' '))
                return line.mid(series.size() + 1).toDouble();
        return -1;
    }

    Gate gate;
    // Never cleared within a test, so its index tells which probe began a wait.
    std::vector<std::pair<int, std::function<void()>>> timers; // each wait begun, in order
    std::ostringstream log;
    std::unique_ptr<cli::Exporter> exporter;
    quint16 port = 0;
    QNetworkAccessManager manager;
};

std::function<void(sim::PrinterSim&)> Sensors(const char* line)
{
    return [line](sim::PrinterSim& p) {
        std::string error;
        ASSERT_TRUE(sim::ApplyHealthChange(p.state.health, line, error)) << error;
    };
}

} // namespace

TEST_F(CliExporterTest, ProbeAnswersOnePrintersHealthWithoutALabelThatNamesIt)
{
    const QString ready = AddPrinter();
    const QString paperOut = AddPrinter(Sensors("paper out"));
    const QString mute = AddPrinter([](sim::PrinterSim& p) { p.faults.noRealTimeStatus = true; });
    // A loopback port with nothing listening, so its probe is refused at connect.
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
    Start();

    // The paper-out printer is also expected to report off-line, and both failures give no ready
    // or condition samples.
    const struct {
        QString target;
        Expected expected;
    } cases[] = {
        {ready, {true, true, {}, {}}},
        {paperOut, {true, false, {"off-line", "paper-out"}, {}}},
        {mute, {false, std::nullopt, {}, {}}},
        {refused, {false, std::nullopt, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(WithoutDuration(Probe(c.target)).toStdString(), ExpectedProbe(c.expected).toStdString());
    }
    // The real-time status requests alone reached the printers: nothing that disturbs one in use.
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> received = servers[i]->Received();
        EXPECT_EQ(received, (std::vector<uint8_t>{0x10, 0x04, 1, 0x10, 0x04, 2, 0x10, 0x04, 3, 0x10, 0x04, 4}));
    }
    // The printers that failed are told in the log, once each while they stay away.
    EXPECT_NE(log.str().find(refused.toStdString() + ": "), std::string::npos) << log.str();
    EXPECT_NE(log.str().find(mute.toStdString() + ": the printer does not report its status\n"), std::string::npos);
    // A second failing probe of the same printer adds no line. The log stays at two lines, one per
    // failed printer, and the printers that answered added none.
    Probe(refused);
    const std::string told = log.str();
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2) << told;
}

TEST_F(CliExporterTest, ModuleIdentifyAlsoTellsWhoThePrinterIs)
{
    // Quotes in the firmware check label escaping: each becomes a backslash and a quote in the
    // info labels.
    const QString ready = AddPrinter([](sim::PrinterSim& p) { p.state.firmware = "2.\"07\""; });
    const QString mute = AddPrinter([](sim::PrinterSim& p) { p.faults.noRealTimeStatus = true; });
    Start();
    EXPECT_EQ(
        WithoutDuration(Probe(ready, QStringLiteral("&module=identify"))).toStdString(),
        ExpectedProbe(
            {true, true, {}, "maker=\"QUELDOR\",model=\"KVT-610RX\",firmware=\"2.\\\"07\\\"\",language=\"ENGLISH\""})
            .toStdString());
    // A printer that does not report its status is not asked who it is.
    EXPECT_EQ(WithoutDuration(Probe(mute, QStringLiteral("&module=identify"))).toStdString(),
              ExpectedProbe({false, std::nullopt, {}, {}}).toStdString());
    // In this test servers[1] is the mute printer. It received the first request only, nothing
    // about identity.
    EXPECT_EQ(servers[1]->Received(), (std::vector<uint8_t>{0x10, 0x04, 1}));
}

TEST_F(CliExporterTest, RefusesWhatIsNoProbeWithTheReason)
{
    const QString ready = AddPrinter();
    Start();
    const struct {
        QString request;
        int code;
        const char* reason;
        // Empty unless a case sends a header.
        QList<QPair<QByteArray, QByteArray>> headers = {};
    } cases[] = {
        {"/probe", 400, "?target=HOST[:PORT]"},
        {"/probe?target=", 400, "target: "},
        {"/probe?target=1.2.3", 400, "target: "},
        {"/probe?target=127.0.0.1:0", 400, "target: "},
        {"/probe?target=127.0.0.1:70000", 400, "target: "},
        {"/probe?target=" + ready + "&target=" + ready, 400, "give target once"},
        {"/probe?target=" + ready + "&module=settings", 400, "not \"settings\""},
        {"/probe?target=" + ready,
         400,
         "X-Prometheus-Scrape-Timeout-Seconds",
         {{"X-Prometheus-Scrape-Timeout-Seconds", "soon"}}},
        {"/probe?target=" + ready,
         400,
         "X-Prometheus-Scrape-Timeout-Seconds",
         {{"X-Prometheus-Scrape-Timeout-Seconds", "0"}}},
        {"/", 404, "/probe?target=HOST[:PORT]"},
        {"/probe/extra?target=" + ready, 404, "no such page: /probe/extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        const Reply reply = Get(c.request, c.headers);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_TRUE(reply.body.contains(c.reason)) << reply.body.toStdString();
    }
    // Sent apart because Get only sends GET.
    const Reply posted = Await(Send("/probe?target=" + ready, {}, "POST"));
    EXPECT_EQ(posted.code, 405);
    // None of them reached the printer, and each is counted by its page and code.
    EXPECT_TRUE(servers[0]->Received().empty());
    // Nine cases above are refused with 400 on /probe. "/" and "/probe/extra" are both counted
    // under path "other" with 404.
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_requests_total{path=\"/probe\",code=\"400\"}")), 9);
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_requests_total{path=\"other\",code=\"404\"}")), 2);
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_requests_total{path=\"/probe\",code=\"405\"}")), 1);
}

TEST_F(CliExporterTest, AProbeBeyondTheMostAtOnceIsAnswered503AndTheOthersStillAnswer)
{
    const QString ready = AddPrinter();
    // Two places, and both probes are held at the gate, so both stay running for as long as the
    // test needs.
    Start({.maxProbes = 2}, true);
    QNetworkReply* first = Send("/probe?target=" + ready);
    QNetworkReply* second = Send("/probe?target=" + ready);
    // Both have reached the factory, so both hold a place before the third is sent.
    ASSERT_TRUE(AwaitEvents([&] { return gate.Arrived() == 2; }));
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_probes_running")), 2);

    const Reply third = Get("/probe?target=" + ready);
    EXPECT_EQ(third.code, 503);
    EXPECT_TRUE(third.body.contains("2 probes are running")) << third.body.toStdString();
    // Still 2: the refused probe never reached the back ends, let alone the printer.
    EXPECT_EQ(gate.Arrived(), 2);

    gate.Open();
    for (QNetworkReply* reply : {first, second}) {
        const Reply answered = Await(reply);
        EXPECT_EQ(answered.code, 200);
        EXPECT_EQ(WithoutDuration(answered.body).toStdString(), ExpectedProbe({true, true, {}, {}}).toStdString());
    }
    // Both places are given back once their answers are written.
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_probes_running")), 0);
    // A place freed is taken again.
    EXPECT_EQ(WithoutDuration(Probe(ready)).toStdString(), ExpectedProbe({true, true, {}, {}}).toStdString());
}

TEST_F(CliExporterTest, AProbeEndsAtItsBoundFromPrometheussScrapeTimeout)
{
    const QString ready = AddPrinter();
    // The header's 4 s gives a bound of 3500 ms, under the exporter's own 10000 ms.
    Start({.maxProbes = 4, .timeoutMs = 10000}, true);
    // Prometheus gives 4 s: the answer comes at 3.5 s, as a printer that did not answer.
    QNetworkReply* held = Send("/probe?target=" + ready, {{"X-Prometheus-Scrape-Timeout-Seconds", "4"}});
    ASSERT_TRUE(AwaitEvents([&] { return gate.Arrived() == 1; }));
    // Exactly one wait has begun: the held probe's bound.
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, 3500);
    // Calling the recorded callback stands in for 3.5 s passing. The body below reports 3.5
    // exactly, though far less real time went by.
    timers[0].second();
    const Reply answered = Await(held);
    EXPECT_EQ(answered.code, 200);
    double seconds = 0;
    EXPECT_EQ(WithoutDuration(answered.body, &seconds).toStdString(),
              ExpectedProbe({false, std::nullopt, {}, {}}).toStdString());
    EXPECT_EQ(seconds, 3.5);
    // The round goes on to its end, counted as running until then; its late result is dropped.
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_probes_running")), 1);
    gate.Open();
    ASSERT_TRUE(AwaitEvents([&] { return exporter->ProbesRunning() == 0; }));
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_probe_timeouts_total")), 1);

    // Without the header, the exporter's own bound; a bound over after the answer does nothing.
    EXPECT_EQ(WithoutDuration(Probe(ready)).toStdString(), ExpectedProbe({true, true, {}, {}}).toStdString());
    // The second probe had no header, so its bound is the exporter's 10000 ms.
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[1].first, 10000);
    // Fired after that probe already answered, so the timeout counter must stay at 1.
    timers[1].second();
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_probe_timeouts_total")), 1);
}

TEST_F(CliExporterTest, AScraperThatHangsUpBeforeTheAnswerLeavesNothingBehind)
{
    const QString ready = AddPrinter();
    // One place only: if the probe whose scraper hung up kept it, the later Probe would get 503
    // instead of 200.
    Start({.maxProbes = 1}, true);
    QNetworkReply* gone = Send("/probe?target=" + ready);
    ASSERT_TRUE(AwaitEvents([&] { return gate.Arrived() == 1; }));
    gone->abort();
    gone->deleteLater();
    // The exporter sees the connection close before the printer's round ends, then the round
    // ends with nobody to answer: its place is free again, and nothing is written anywhere.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    gate.Open();
    ASSERT_TRUE(AwaitEvents([&] { return exporter->ProbesRunning() == 0; }));
    EXPECT_EQ(WithoutDuration(Probe(ready)).toStdString(), ExpectedProbe({true, true, {}, {}}).toStdString());
    // One wait for the probe that lost its scraper and one for the new probe. The first is fired
    // after its round ended and must count no timeout.
    ASSERT_EQ(timers.size(), 2u);
    timers[0].second();
    EXPECT_EQ(OwnMetric(QStringLiteral("talo_exporter_probe_timeouts_total")), 0);
}

// Worked cases: no header gives the exporter's own bound. 10 s gives 9500 and 4 s gives 3500, 500
// ms less. 60 s is capped at 10000, and 2.5 s is capped at a 1500 ms own bound. Very short
// timeouts still give a positive bound: 1 s gives 500, 0.2 s gives 100, 0.0001 s gives 1.
TEST(ExporterBound, IsTheScrapeTimeoutLessItsMarginWithinTheExportersOwn)
{
    const struct {
        std::optional<double> scrapeSeconds;
        int timeoutMs;
        int boundMs;
    } cases[] = {
        {std::nullopt, 10000, 10000}, {10, 10000, 9500}, {4, 10000, 3500},
        {60, 10000, 10000},           {1, 10000, 500},   {0.2, 10000, 100},
        {0.0001, 10000, 1},           {2.5, 1500, 1500},
    };
    // -1 in the message stands for no header.
    for (const auto& c : cases)
        EXPECT_EQ(cli::ProbeBoundMs(c.scrapeSeconds, c.timeoutMs), c.boundMs)
            << c.scrapeSeconds.value_or(-1) << " s, " << c.timeoutMs << " ms";
}

TEST_F(CliExporterTest, OwnMetricsAndProbesPassPromtool)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // The test fails rather than skips when promtool is not on PATH.
    ASSERT_FALSE(promtool.isEmpty()) << "no promtool: scripts/setup installs it (Debian package prometheus)";
    const QString ready = AddPrinter([](sim::PrinterSim& p) { p.state.language = "KOREAN"; });
    Start();
    const QByteArray probed = Probe(ready, QStringLiteral("&module=identify"));
    // Adds a 404 under path "other", so the own metrics checked below hold more than one requests
    // series.
    Get(QStringLiteral("/nothing"));
    const Reply own = Get(QStringLiteral("/metrics"));
    EXPECT_TRUE(own.body.contains("talo_exporter_requests_total{path=\"/probe\",code=\"200\"} 1\n"));
    EXPECT_TRUE(own.body.contains("talo_exporter_probes_running 0\n"));
    EXPECT_TRUE(own.body.contains("talo_exporter_build_info{version=\"")) << own.body.toStdString();
    // Each body is checked on its own by `promtool check metrics`, which reads standard input. On
    // failure, the body and both of promtool's outputs are shown.
    for (const QByteArray& metrics : {probed, own.body}) {
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        ASSERT_TRUE(check.waitForStarted(kWaitMs));
        check.write(metrics);
        // Closing standard input ends promtool's read, so it can finish.
        check.closeWriteChannel();
        ASSERT_TRUE(check.waitForFinished(kWaitMs));
        EXPECT_EQ(check.exitCode(), 0) << metrics.toStdString() << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString();
    }
}

TEST_F(CliExporterTest, CommandLineListensOnLoopbackOnlyUnlessAllowedAndRefusesWrongOptions)
{
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{"exporter"}, "needs --listen"},
        {{"exporter", "--listen", "0.0.0.0:0"}, "refusing to listen on 0.0.0.0, which is not a loopback address"},
        {{"exporter", "--listen", "[::]:0"}, "refusing to listen on ::, which is not a loopback address"},
        {{"exporter", "--listen", "192.168.1.20:9180"}, "not a loopback address (give --allow-any"},
        {{"exporter", "--listen", "127.0.0.1"}, "--listen wants ADDR:PORT"},
        {{"exporter", "--listen", "127.0.0.1:65536"}, "port from 0 to 65535"},
        {{"exporter", "--listen", "printer.example:9180"}, "numeric address or localhost"},
        {{"exporter", "--listen", "127.0.0.1:0", "--max-probes", "0"}, "--max-probes wants"},
        {{"exporter", "--listen", "127.0.0.1:0", "--timeout", "0.01"}, "--timeout wants"},
        {{"exporter", "--listen", "127.0.0.1:0", "--host", "127.0.0.1"}, "Unknown option 'host'"},
        {{"exporter", "--listen", "127.0.0.1:0", "extra"}, "takes no arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Each refusal is a usage error with nothing on standard output, and the reason goes to
        // standard error.
        EXPECT_EQ(Run(c.arguments), cli::kExitUsage);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }

    // A port taken is a failure to listen, told with its cause.
    QTcpServer taken;
    // Holds a loopback port for the rest of the test, so the exporter's listen on it fails with
    // kExitFailed.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(Run({"exporter", "--listen", QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())}), cli::kExitFailed);
    EXPECT_NE(err.str().find("cannot listen on 127.0.0.1:"), std::string::npos) << err.str();

    // Its help, and the general help's line for it.
    EXPECT_EQ(Run({"exporter", "--help"}), cli::kExitOk);
    for (const char* text : {"--listen ADDR:PORT", "--allow-any", "--max-probes N", "--timeout SECONDS",
                             "X-Prometheus-Scrape-Timeout-Seconds", "module=identify", "Exit status: 128"})
        EXPECT_NE(out.str().find(text), std::string::npos) << text;
    EXPECT_EQ(Run({"--help"}), cli::kExitOk);
    EXPECT_NE(out.str().find("  exporter --listen ADDR:PORT\n"), std::string::npos) << out.str();
}
