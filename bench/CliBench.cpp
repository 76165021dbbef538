// How the command line's wall time grows with the number of printers: "status set --from" to one
// simulated network printer and to 32 of them on loopback, all on the machine's own clock and
// sockets. The exchanges are mostly waits (the identification's, Get Status's and Set Status's
// own pauses), which overlap when the printers are handled at once; the ratio of the two wall
// times shows what does not overlap.
#include "cli/Cli.h"
#include "fleet/BackEnds.h"
#include "settings/StatusFile.h"
#include "sim/TcpPrinterServer.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFleet = 32;

// Runs the command line once and gives its wall time in seconds, or a negative value when a
// printer did not take the settings.
double TimeStatusSet(const QString& file, const std::vector<QString>& hosts, const QString& jobs)
{
    QStringList arguments{"status", "set", "--from", file, "--json", "--jobs", jobs};
    for (const QString& host : hosts)
        arguments << "--host" << host;
    std::ostringstream out;
    std::ostringstream err;
    const cli::Streams streams{out, err, false};
    const auto start = std::chrono::steady_clock::now();
    const int status = cli::Run(arguments, streams, MakeSystemBackEnds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != cli::kExitOk) {
        std::printf("talo-cli ended with %d:\n%s", status, err.str().c_str());
        return -1;
    }
    return seconds;
}

} // namespace

int main()
{
    std::vector<std::unique_ptr<sim::TcpPrinterServer>> servers;
    std::vector<QString> hosts;
    for (int i = 0; i < kFleet; ++i) {
        auto server = std::make_unique<sim::TcpPrinterServer>();
        if (!server->Start("127.0.0.1", 0)) {
            std::printf("cannot start simulated printer %d\n", i + 1);
            return 1;
        }
        hosts.push_back(QStringLiteral("127.0.0.1:%1").arg(server->Port()));
        servers.push_back(std::move(server));
    }

    QTemporaryDir dir;
    PrinterStatus status;
    for (auto& row : status.switches)
        for (size_t pin = 1; pin < row.pin.size(); ++pin)
            row.pin[pin] = pin % 3 == 0 ? On : Off;
    const QString file = dir.path() + QStringLiteral("/fleet.sts");
    if (!statusfile::Save(file.toStdString(), status).ok) {
        std::printf("cannot write the status file\n");
        return 1;
    }

    const double one = TimeStatusSet(file, {hosts.front()}, QStringLiteral("1"));
    const double fleet = TimeStatusSet(file, hosts, QString::number(kFleet));
    const double rounds = TimeStatusSet(file, hosts, QString::number(cli::kDefaultJobs));
    if (one <= 0 || fleet <= 0 || rounds <= 0)
        return 1;
    std::printf("talo-cli status set --from to 1 printer: %.2f s\n", one);
    std::printf("talo-cli status set --from to %d printers (--jobs %d): %.2f s; ratio %.3f (goal at most 1.5)\n",
                kFleet, kFleet, fleet, fleet / one);
    std::printf("talo-cli status set --from to %d printers (default --jobs %d, one round): %.2f s; ratio %.3f\n",
                kFleet, cli::kDefaultJobs, rounds, rounds / one);
    return 0;
}
