/*
 * Runs the printer servers with paper attached. It sets up Qt with a window or offscreen, makes a
 * PaperOutput for the folder, plugs it into the printer options and hands serve a wait function.
 * That wait runs the Qt event loop until stopFd becomes readable, ticking every 100 ms to end idle
 * pages and move new pieces to the window. Once serve returns, Close writes the last page.
 */
#include "sim/tool/PaperRun.h"

#include "sim/tool/PaperOutput.h"
#include "sim/tool/PaperWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

int ServeWithPaper(int argc, char** argv, sim::SimOptions& options, int stopFd,
                   const std::function<void(const std::string&)>& say, EventLog* events,
                   const std::function<int(const std::function<void()>& wait)>& serve)
{
    std::unique_ptr<QGuiApplication> app;
    // Without a screen Qt would stop the program with its own words; these name the option.
    if (options.show && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "talo-printer-sim: --show needs a screen, and neither DISPLAY nor WAYLAND_DISPLAY is set "
                             "(--paper DIR writes the paper without one)\n");
        return 1;
    }
    if (options.show) {
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        // Pictures alone need fonts and painting, not a screen.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Pieces are kept only when a window will show them.
    PaperOutput output(options.printer.state, options.paperDir, options.show, say);
    output.SetIdleBreak(std::chrono::milliseconds(options.idleCutMs));
    if (events)
        output.SetPictureHandler(
            [events](const std::string& path, const char* why, int height) { events->Picture(path, why, height); });
    std::string error;
    if (!output.Prepare(error)) {
        std::fprintf(stderr, "talo-printer-sim: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<PaperWindow> window;
    if (options.show) {
        window = std::make_unique<PaperWindow>(
            QStringLiteral("talo-printer-sim: paper of %1").arg(QString::fromStdString(options.printer.state.model)));
        window->show();
    }
    // The output is a local of this function, so it outlives serve, which returns before it.
    options.printer.paper = &output;

    const auto wait = [&] {
        // Made inside wait, so the notifier and timer exist only for the length of one exec.
        QSocketNotifier stop(stopFd, QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, app.get(), [&] { QCoreApplication::quit(); });
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, app.get(), [&] {
            output.Idle(std::chrono::steady_clock::now());
            if (window)
                window->Append(output.TakePieces());
        });
        tick.start(100);
        QCoreApplication::exec();
    };
    const int status = serve(wait);
    // The servers have stopped: nothing prints any more, and what is left is written out.
    output.Close();
    return status;
}
