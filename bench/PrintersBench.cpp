// How the printers window's Refresh grows with the number of printers: one simulated network
// printer against 64 on loopback, through the window's own code (its rounds, its worker pool,
// its rows filling in on the user-interface thread), on the machine's own clock and sockets.
// Each printer's reading is mostly waits (the real-time status, the identification's pauses),
// which overlap when the printers are read at once; the ratio shows what does not overlap.
#include "fakes/TestPlatform.h"
#include "fleet/BackEnds.h"
#include "printers/CPrintersDlg.h"
#include "sim/TcpPrinterServer.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFleet = 64;
constexpr int kRuns = 3;
constexpr int kBoundMs = 120000;

// Refreshes every printer of a fresh window and gives the wall time in seconds, or a negative
// value when a printer was not read as ready.
double TimeRefresh(const UiPlatform& platform, const std::vector<std::string>& addresses)
{
    CPrintersDlg window(platform, MakeSystemBackEnds);
    window.show();
    for (const std::string& address : addresses)
        window.AddAddress(QString::fromStdString(address), QStringLiteral("bench"));
    QElapsedTimer timer;
    timer.start();
    window.OnRefresh();
    while (window.RoundRunning() && timer.elapsed() < kBoundMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const QAbstractItemModel* rows = window.findChild<QTableView*>(QStringLiteral("printers"))->model();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->index(row, CPrintersDlg::kHealth).data().toString() != QLatin1String("ready")) {
            std::printf("%s: %s\n", qPrintable(rows->index(row, CPrintersDlg::kAddress).data().toString()),
                        qPrintable(rows->index(row, CPrintersDlg::kHealth).data().toString()));
            return -1;
        }
    return seconds;
}

double Best(const UiPlatform& platform, const std::vector<std::string>& addresses)
{
    double best = -1;
    for (int run = 0; run < kRuns; ++run) {
        const double seconds = TimeRefresh(platform, addresses);
        if (seconds < 0)
            return -1;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestPlatform tp; // the window's own prompts; the printers get the machine's back ends

    std::vector<std::unique_ptr<sim::TcpPrinterServer>> servers;
    std::vector<std::string> addresses;
    for (int i = 0; i < kFleet; ++i) {
        auto server = std::make_unique<sim::TcpPrinterServer>();
        if (!server->Start("127.0.0.1", 0)) {
            std::printf("cannot start simulated printer %d\n", i + 1);
            return 1;
        }
        addresses.push_back("127.0.0.1:" + std::to_string(server->Port()));
        servers.push_back(std::move(server));
    }

    const double one = Best(tp.platform, {addresses.front()});
    const double all = Best(tp.platform, addresses);
    if (one < 0 || all < 0)
        return 1;
    std::printf("printers window Refresh, best of %d, wall time:\n", kRuns);
    std::printf("  1 printer:   %.3f s\n", one);
    std::printf("  %d printers: %.3f s\n", kFleet, all);
    std::printf("  ratio: %.2f (goal: at most 1.5)\n", all / one);
    return 0;
}
