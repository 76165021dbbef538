// talo-cli exporter: printer health for Prometheus, one printer a scrape, served until stopped.
#include "cli/Command.h"
#include "cli/Exporter.h"
#include "cli/HelpText.h"
#include "fleet/Pool.h"
#include "platform/StopSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <optional>

namespace cli {

namespace {

// The %1 to %4 come from the constants, so the help follows them; the timeouts go by integer
// division (10000 ms gives 10, 300000 ms gives 300).
QString ExporterHelp()
{
    return QStringLiteral("Usage: talo-cli exporter --listen ADDR:PORT [options]\n") +
           Wrapped(QStringLiteral(
               "Serves printer health to Prometheus over HTTP, one printer a scrape: each scrape of "
               "/probe?target=HOST[:PORT] asks that network printer its real-time status (DLE EOT 1 "
               "to 4, which disturbs no printer in use) and answers talo_probe_success, "
               "talo_probe_duration_seconds, talo_printer_ready and talo_printer_condition{condition=\"...\"} "
               "(one series for each condition: off-line, cover-open, paper-near-end, paper-out, "
               "feed-button-held, cutter-error, unrecoverable-error, recoverable-error), without a label that "
               "names the printer: Prometheus's relabelling names it. With &module=identify the printer is also "
               "identified, which initialises it, and talo_printer_info{maker,model,firmware,language} is 1. "
               "/metrics answers the exporter's own: its requests by path and status code, the probes running, "
               "the probes answered at their bound, and its version. A probe ends within its bound: Prometheus's "
               "scrape timeout (its X-Prometheus-Scrape-Timeout-Seconds header) less half a second, and never "
               "more than --timeout; a printer that has not answered by then has talo_probe_success 0, and its "
               "round goes on to its own end, still counted as running. A target that is no address is answered "
               "400 with the reason, a probe beyond --max-probes 503, any other page 404. A printer that fails "
               "is told on standard error, once for each change. Runs until interrupted (SIGINT or SIGTERM).")) +
           QStringLiteral("\nOptions:\n"
                          "  --listen ADDR:PORT   where to serve: 127.0.0.1:9180, [::1]:9180, localhost:9180;\n"
                          "                       port 0 lets the system choose. The address served on is\n"
                          "                       printed on standard output\n"
                          "  --allow-any          allow an address other than loopback (0.0.0.0:9180 serves\n"
                          "                       every network of the machine): anyone who reaches it can\n"
                          "                       make the exporter reach any printer\n"
                          "  --max-probes N       probes whose printers are asked at once (default %1, at most\n"
                          "                       %2, and no more than the limit of open files allows); one\n"
                          "                       more is answered 503 at once, not queued\n"
                          "  --timeout SECONDS    a probe's bound when Prometheus gives no scrape timeout, and\n"
                          "                       its longest (default %3, from 0.1 to %4)\n"
                          "  -h, --help           this text\n"
                          "\n"
                          "Exit status: 128 + the signal's number when stopped by one (130 for SIGINT, 143 for\n"
                          "SIGTERM), its usual end; 1 when it cannot listen on the address; 2 for a wrong command\n"
                          "line.\n"
                          "\n"
                          "Example: talo-cli exporter --listen 127.0.0.1:9180, and in Prometheus's scrape\n"
                          "configuration metrics_path: /probe, the printers as targets, each relabelled to\n"
                          "__param_target and instance, and __address__ set to 127.0.0.1:9180.\n")
               .arg(kDefaultJobs)
               .arg(kMaxJobs)
               .arg(kDefaultProbeTimeoutMs / 1000)
               .arg(kLongestProbeTimeoutMs / 1000);
}

// Returns kExitUsage, so each check in RunExporter can return its result directly.
int Usage(const Streams& streams, const QString& text)
{
    streams.err << "talo-cli: exporter: " << text.toStdString() << "\nTry \"talo-cli exporter --help\".\n";
    streams.err.flush();
    return kExitUsage;
}

// "127.0.0.1:9180", "[::1]:9180", "localhost:9180": a numeric address (or localhost) and a port,
// 0 letting the system choose. False with the reason in error.
bool ListenAddress(const QString& text, QHostAddress& address, quint16& port, QString& error)
{
    QString host;
    QString portText;
    // For "[::1]:9180" close is 4, host is "::1" and the port is "9180". A ':' must follow the ']'
    // at once, or the text is refused.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || text.mid(close + 1, 1) != u":") {
            error = QStringLiteral("--listen wants [IPv6]:PORT, not \"%1\"").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(u':');
        // Exactly one colon is allowed, so an IPv6 address without brackets such as "::1:9180" is
        // refused rather than split at a guess.
        if (colon < 0 || text.indexOf(u':') != colon) {
            error = QStringLiteral("--listen wants ADDR:PORT (IPv6 as [::1]:PORT), not \"%1\"").arg(text);
            return false;
        }
        host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    bool ok = false;
    // An empty port ("localhost:") fails toUInt and is refused; 0 passes and lets the system
    // choose.
    const uint number = portText.toUInt(&ok);
    if (!ok || number > 65535) {
        error = QStringLiteral("--listen wants a port from 0 to 65535, not \"%1\"").arg(portText);
        return false;
    }
    port = static_cast<quint16>(number);
    // localhost becomes the IPv4 loopback without any lookup, and no other name is resolved.
    if (host == u"localhost") {
        address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    // setAddress takes only numeric forms, so a host name other than localhost fails here.
    if (host.isEmpty() || !address.setAddress(host)) {
        error = QStringLiteral("--listen wants a numeric address or localhost, not \"%1\"").arg(host);
        return false;
    }
    return true;
}

QString Shown(const QHostAddress& address, quint16 port)
{
    // The brackets keep an IPv6 address's colons apart from the port's, as --listen expects them.
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
               : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// Every usage check comes before anything is opened, so a wrong command line leaves no socket or
// thread behind.
int RunExporter(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds)
{
    QCommandLineParser parser;
    // Lets -listen mean the same as --listen.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption listen(QStringLiteral("listen"), QString(), QStringLiteral("ADDR:PORT"));
    const QCommandLineOption allowAny(QStringLiteral("allow-any"));
    const QCommandLineOption maxProbes(QStringLiteral("max-probes"), QString(), QStringLiteral("N"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({listen, allowAny, maxProbes, timeout, help});
    // Qt's parser wants the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("talo-cli exporter")} + arguments))
        return Usage(streams, parser.errorText());
    if (parser.isSet(help)) {
        streams.out << ExporterHelp().toStdString();
        streams.out.flush();
        // Returns 1 when writing the help to standard output failed.
        return streams.out ? kExitOk : kExitFailed;
    }
    if (!parser.positionalArguments().isEmpty())
        return Usage(
            streams,
            QStringLiteral("exporter takes no arguments, not \"%1\"").arg(parser.positionalArguments().join(u' ')));
    if (!parser.isSet(listen))
        return Usage(streams, QStringLiteral("exporter needs --listen ADDR:PORT (such as 127.0.0.1:9180)"));
    QHostAddress address;
    quint16 port = 0;
    QString error;
    if (!ListenAddress(parser.value(listen), address, port, error))
        return Usage(streams, error);
    // It makes this machine reach any printer it is asked to, so by default only this machine may ask.
    if (!parser.isSet(allowAny) && !address.isLoopback())
        return Usage(streams, QStringLiteral("refusing to listen on %1, which is not a loopback address (give "
                                             "--allow-any to do it anyway)")
                                  .arg(address.toString()));

    ExporterLimits limits;
    if (parser.isSet(maxProbes)) {
        bool ok = false;
        limits.maxProbes = parser.value(maxProbes).toInt(&ok);
        // Anything outside 1 to kMaxJobs is refused, including text that is not a number.
        if (!ok || limits.maxProbes < 1 || limits.maxProbes > kMaxJobs)
            return Usage(streams, QStringLiteral("--max-probes wants a number from 1 to %1, not \"%2\"")
                                      .arg(kMaxJobs)
                                      .arg(parser.value(maxProbes)));
    }
    if (parser.isSet(timeout)) {
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        // Written as !(seconds >= 0.1) so NaN is also refused. Seconds become rounded
        // milliseconds: "2.5" gives 2500 and "0.1234" gives 123.
        if (!ok || !(seconds >= 0.1) || seconds * 1000 > kLongestProbeTimeoutMs)
            return Usage(streams, QStringLiteral("--timeout wants seconds from 0.1 to %1, not \"%2\"")
                                      .arg(kLongestProbeTimeoutMs / 1000)
                                      .arg(parser.value(timeout)));
        limits.timeoutMs = static_cast<int>(seconds * 1000 + 0.5);
    }
    // Each probe holds a few descriptors while its printer is asked.
    if (const size_t most = fleet::PrintersTheFileLimitAllows(); static_cast<size_t>(limits.maxProbes) > most) {
        streams.err << "talo-cli: exporter: " << most << " probes at a time, not " << limits.maxProbes
                    << ": the limit of open files allows no more\n";
        // A --max-probes above the limit of open files is lowered with a warning rather than
        // refused.
        limits.maxProbes = static_cast<int>(most);
    }
    // Timers, sockets and the posts back from pool threads all need a running Qt application.
    if (!QCoreApplication::instance())
        return Usage(streams, QStringLiteral("the exporter needs the program's event loop, which did not start"));

    // Set up before serving, so a signal during setup is still seen by the check before the loop
    // runs.
    StopSignals stop;
    Exporter exporter(limits, makeBackEnds, streams.err);
    // Owned by the exporter and deleted with it.
    auto* server = new QTcpServer(&exporter);
    // Prometheus scrapes every target that falls due at once: the connections of a whole fleet
    // wait to be taken, rather than being dropped and tried again a second later.
    server->setListenBacklogSize(std::max(kDefaultJobs, limits.maxProbes));
    if (!server->listen(address, port)) {
        streams.err << "talo-cli: exporter: cannot listen on " << Shown(address, port).toStdString() << ": "
                    << server->errorString().toStdString() << '\n';
        streams.err.flush();
        return kExitFailed;
    }
    // From here the exporter's handleRequest answers this server's connections.
    exporter.bind(server);
    // serverPort gives the port actually bound, which is the system's choice when 0 was asked.
    streams.out << "talo-cli exporter: listening on " << Shown(address, server->serverPort()).toStdString() << '\n';
    streams.out.flush();

    QEventLoop loop;
    std::optional<QSocketNotifier> woken;
    QTimer poll;
    // A readable wake descriptor means a signal came, and it ends the loop.
    if (stop.WakeFd() >= 0) {
        woken.emplace(stop.WakeFd(), QSocketNotifier::Read);
        QObject::connect(&*woken, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    } else {
        // No descriptor to wake the loop: the signal is looked for now and then.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stop.Received())
                loop.quit();
        });
        poll.start(100);
    }
    // A signal that came before this point ends the command without entering the loop.
    if (!stop.Received())
        loop.exec();
    const int signal = stop.Received();
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : nullptr;
    streams.err << "talo-cli: exporter stopped by " << (name ? name : "signal " + std::to_string(signal));
    // Those rounds are waited for by the Exporter's destructor when this function returns.
    if (const int running = exporter.ProbesRunning())
        streams.err << "; waiting for the " << running << " printer rounds still running";
    streams.err << '\n';
    streams.err.flush();
    // For example SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    return kExitSignalBase + signal;
}

class ExporterCommand final : public Command {
public:
    ExporterCommand()
        : Command({.name = "exporter",
                   .usage = "exporter --listen ADDR:PORT",
                   .summary = "serve printer health to Prometheus: /probe?target=HOST[:PORT] and /metrics"})
    {}

    // Its own help is whole, with its own options: see ExporterHelp.
    QString About() const override { return {}; }

    // It has its own options and none of the printers': Prometheus names them, one a scrape.
    bool ReadsItsOwnLine() const override { return true; }
    // Takes the whole command line, since its options are its own and not the printers'.
    int RunAlone(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds) override
    {
        return RunExporter(arguments, streams, makeBackEnds);
    }
};

} // namespace

// The factory named by the Exporter line in TALO_CLI_COMMANDS.
std::unique_ptr<Command> MakeExporterCommand()
{
    return std::make_unique<ExporterCommand>();
}

} // namespace cli
