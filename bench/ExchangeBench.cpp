// How long the printer exchanges take over Ethernet against the waits they impose themselves,
// with a simulated printer on loopback that answers at once. The ratio shows what the link and
// the reads add to the exchange's own pauses.
//
// Identification: 200 ms before the ID reply, one 100 ms quiet gap after it, 200 ms before each
// name and 500 ms after the maker name.
// Get Status (printer identified before): 100 ms before the version byte, 200 ms before each of
// the eight switch replies, 100 + 200 ms before the power-save reply.
// Font download of image 141: 250 full chunks, each after the run's 10 ms pause between steps and followed
// by a 10 ms pause, then the rest after one more timer; the image is copied once.
#include "exchange/FontDownload.h"
#include "exchange/Identification.h"
#include "exchange/SetStatusRun.h"
#include "exchange/StatusReading.h"
#include "fakes/RecordingReport.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/PosixNet.h"
#include "settings/FontImages.h"
#include "sim/TcpPrinterServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

// Runs the exchange a few times on fresh connections and prints its time against imposedMs.
bool Measure(const char* name, double imposedMs, const Platform& platform, uint16_t port,
             const std::function<bool(CPrinterPort&, Clock&)>& exchange)
{
    const int rounds = 5;
    double worst = 0;
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        CPrinterPort printer(platform);
        PortSettings settings;
        settings.portName = "127.0.0.1";
        settings.tcpPort = port;
        if (printer.Configure(settings) != 1 || printer.Open() == 0) {
            std::printf("cannot connect to the simulated printer\n");
            return false;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool ok = exchange(printer, platform.clock);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        printer.Close();
        if (!ok) {
            std::printf("%s: the simulated printer did not answer as expected\n", name);
            return false;
        }
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("%s over loopback: mean %.1f ms, worst %.1f ms of %d; waits the exchange imposes %.0f ms; "
                "ratio mean %.3f, worst %.3f\n",
                name, total / rounds, worst, rounds, imposedMs, total / rounds / imposedMs, worst / imposedMs);
    return true;
}

} // namespace

int main()
{
    sim::TcpPrinterServer server;
    if (!server.Start("127.0.0.1", 0)) {
        std::printf("cannot start the simulated printer\n");
        return 1;
    }
    TestPlatform test; // prompts and the rest; time and sockets are real below
    RealClock clock;
    PosixNetSystem net(&clock);
    Platform platform{clock, test.prompter, test.serial, test.parallel, net, test.spooler, test.usb};

    const bool identified = Measure("Ethernet identification", 200 + 100 + 200 + 500 + 200, platform, server.Port(),
                                    [](CPrinterPort& port, Clock& c) {
                                        return IdentifyPrinter(port, c, Ethernet).result == IdentifyResult::Connected;
                                    });
    const bool read = Measure(
        "Ethernet Get Status", 100 + 8 * 200 + 100 + 200, platform, server.Port(), [](CPrinterPort& port, Clock& c) {
            RecordingReport report;
            StatusReading reading(port, c, Ethernet, report);
            PrinterTexts texts;
            texts.firmwareVersion = "1.00"; // identified when the window opened
            PrinterStatus status;
            if (!reading.CheckPrinterReady(texts))
                return false;
            return reading.ReadStatus(status) && report.messages.empty() && status.switches[0].pin[1] != NoChange;
        });
    const fontimages::ImageInfo& info = *fontimages::ForResourceId(141);
    const bool downloaded = Measure("Ethernet font download of image 141", (250 * 2 + 1) * 10.0, platform,
                                    server.Port(), [&](CPrinterPort& port, Clock& c) {
                                        RecordingReport report;
                                        FontDownload download(port, c, report, fontimages::MakeTestImage(info));
                                        download.Start();
                                        for (;;) {
                                            c.Sleep(SetStatusRun::kTickMs); // the pause between two steps of the run
                                            const FontDownload::Tick tick = download.Next();
                                            if (tick == FontDownload::Tick::Done)
                                                return true;
                                            if (tick != FontDownload::Tick::More)
                                                return false;
                                        }
                                    });
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of this process: %.1f MiB (each font image is %.1f MiB)\n", usage.ru_maxrss / 1024.0,
                fontimages::ImageSize(info) / 1048576.0);
    return identified && read && downloaded ? 0 : 1;
}
