// Figures for the simulated printer and the Ethernet link on loopback: how fast the printer
// decodes a large font image and print data, how long one identification round trip takes,
// and how fast the link moves a font image when its pauses are taken on virtual time.
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "protocol/CommandBytes.h"
#include "sim/PrinterSim.h"
#include "sim/TcpPrinterServer.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The largest font image: a 15-byte header and 4007 blocks of 256 bytes.
std::vector<uint8_t> FontImage()
{
    // The block count goes into header bytes 6 and 7, low byte first: 4007 is 0x0FA7, stored as
    // 0xA7 then 0x0F; the whole image is 15 + 4007 * 256 = 1,025,807 bytes.
    const int blocks = 4007;
    std::vector<uint8_t> image = {0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06, blocks & 0xFF, blocks >> 8,
                                  0,    0,    0,    0,    0,    0x40, 0xFF};
    for (int i = 0; i < blocks * 256; ++i)
        image.push_back(static_cast<uint8_t>(i * 31 + (i >> 9)));
    return image;
}

void DecodeFigures(const std::vector<uint8_t>& font)
{
    // One MiB of letters cycling A to Z stands in for plain print data.
    std::vector<uint8_t> letters(1 << 20);
    for (size_t i = 0; i < letters.size(); ++i)
        letters[i] = static_cast<uint8_t>('A' + i % 26);
    const std::vector<uint8_t>& text = letters;
    // Pointers in the pairs let both inputs go through the same loop without copying them; each
    // gets its own fresh simulated printer.
    for (const auto& [name, data] : {std::pair{"font image", &font}, std::pair{"print data", &text}}) {
        sim::PrinterSim printer;
        const auto start = Clock::now();
        // The last piece is shorter: the font image makes 250 full pieces of 4096 bytes and one of
        // 1807.
        for (size_t at = 0; at < data->size(); at += 4096)
            printer.Receive(data->data() + at, std::min<size_t>(4096, data->size() - at));
        const double s = Seconds(start);
        std::printf("printer decodes %-10s %8zu bytes in 4096-byte pieces: %7.2f ms (%7.1f MB/s)\n", name, data->size(),
                    s * 1e3, data->size() / s / 1e6);
    }
}

void LinkFigures(const std::vector<uint8_t>& font)
{
    sim::TcpPrinterServer server;
    if (!server.Start("127.0.0.1", 0)) {
        std::printf("cannot start the simulated printer\n");
        return;
    }
    // The port runs on the test platform's clock, so its pauses are recorded instead of slept,
    // while the socket to the server is real.
    TestPlatform test;
    CPrinterPort port(test.platform);
    PortSettings settings;
    settings.portName = "127.0.0.1";
    settings.tcpPort = server.Port();
    if (port.Configure(settings) != 1 || port.Open() == 0) {
        std::printf("cannot connect to the simulated printer\n");
        return;
    }

    const int rounds = 2000;
    uint8_t reply[16];
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        // The reply is not checked; the loop times only the write and the read of up to 1000 ms.
        port.Write(protocol::kGsPrinterId, 3);
        port.ReadWithin(reply, sizeof reply, 1000);
    }
    std::printf("identification round trip (GS I 3 -> 'c'): %7.1f us\n", Seconds(start) / rounds * 1e6);

    start = Clock::now();
    const int written = port.Write(font.data(), static_cast<int32_t>(font.size()));
    const double sendSeconds = Seconds(start);
    // The server has already taken 3 bytes from each of the 2000 round trips, so the total to wait
    // for is 6000 plus the image, with up to 30000 ms to get there.
    server.WaitForReceived(rounds * 3 + font.size(), 30000);
    const double allSeconds = Seconds(start);
    // Each recorded pause counts as 500 ms when it is turned into real-clock seconds.
    std::printf("font image %d bytes through the link: written in %7.2f ms, stored after %7.2f ms "
                "(%6.1f MB/s); %zu pauses of 500 ms on virtual time (%.1f s on a real clock)\n",
                written, sendSeconds * 1e3, allSeconds * 1e3, font.size() / allSeconds / 1e6,
                test.clock.Sleeps().size(), test.clock.Sleeps().size() * 0.5);
    port.Close();
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is forced here whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<uint8_t> font = FontImage();
    DecodeFigures(font);
    LinkFigures(font);
    return 0;
}
