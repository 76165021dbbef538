// talo-printer-sim --paper, run as a program on each of its transports: what it prints arrives
// as numbered pictures, a new one at each cut.
#include "PaperReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One bound shared by every wait in these tests, 20 seconds: process start, each awaited log line
// and the process's end.
constexpr int kWaitMs = 20000;

// Reads the program's standard output until a line contains what, within the bound.
bool WaitForLine(QProcess& process, QString& seen, const QString& what)
{
    // Output keeps adding to seen, so a later call finds text that an earlier call already read.
    // Text already in seen returns true before anything is read.
    QElapsedTimer timer;
    timer.start();
    while (!seen.contains(what)) {
        const qint64 left = kWaitMs - timer.elapsed();
        if (left <= 0 || process.state() != QProcess::Running)
            return false;
        // Each read waits at most 500 ms, so the running-state check comes round at least twice a
        // second; with 19800 ms gone it waits only the remaining 200.
        process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 500)));
        seen += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

// A short write resumes at done; a return of zero or below ends with false, so the caller sees
// either the whole stream written or a failure.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Opens the printer's line: a loopback connection, or the pseudo-terminal in raw mode.
int OpenLine(bool pty, const QString& firstLine)
{
    // The first log line ends with the line to open: a device path for the pseudo-terminal, or
    // host:port, of which the part after the last ':' is the port (":45123" gives 45123).
    const QString last = firstLine.trimmed().section(QLatin1Char(' '), -1);
    if (pty) {
        // Opening with O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling
        // terminal. Raw mode stops the line discipline from changing command bytes, such as '\n'
        // into CR LF or 0x11 read as XON. If tcgetattr fails, the descriptor is returned without
        // raw mode.
        const int fd = ::open(last.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (fd >= 0 && ::tcgetattr(fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(fd, TCSANOW, &raw);
        }
        return fd;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(last.section(QLatin1Char(':'), -1).toUInt()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect gives -1 after closing; a failed socket() returns its -1 unchanged.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The parameter chooses the transport: true for the pseudo-terminal, false for TCP.
class SimPaper : public ::testing::TestWithParam<bool> {};

TEST_P(SimPaper, EachCutIsAPictureOfItsOwn)
{
    const bool pty = GetParam();
    QTemporaryDir dir;
    const QString paperDir = dir.filePath(QStringLiteral("paper"));
    QProcess sim;
    QStringList arguments{QStringLiteral("--model"), QStringLiteral("KVT-612turboX"), QStringLiteral("--paper"),
                          paperDir};
    arguments << (pty ? QStringList{QStringLiteral("--pty")}
                      : QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    sim.start(QStringLiteral(TALO_SIM_PROGRAM), arguments);
    ASSERT_TRUE(sim.waitForStarted(kWaitMs)) << sim.errorString().toStdString();
    QString seen;
    // Waiting for the first newline waits for the whole first line, which names where to connect.
    ASSERT_TRUE(WaitForLine(sim, seen, QStringLiteral("\n"))) << "the simulator did not start: " << seen.toStdString();
    const int fd = OpenLine(pty, seen.section(QLatin1Char('\n'), 0, 0));
    ASSERT_GE(fd, 0) << seen.toStdString();

    // Two receipts, each ending in a cut; the self test cuts its own page; then a line that the
    // printer leaves on the paper until it has been idle for a second.
    const auto receipts = paper::Join({{0x1B, 0x40, 0x1D, 0x21, 0x11},
                                       paper::Bytes("FIRST\n"),
                                       {0x1D, 0x56, 0x42, 0x00},
                                       paper::Bytes("SECOND\n"),
                                       {0x1D, 0x56, 0x00},
                                       {0x1D, 0x28, 0x41, 0x02, 0x00, 0x01, 0x02},
                                       paper::Bytes("LAST\n")});
    EXPECT_TRUE(WriteAll(fd, receipts));
    // The awaited line is the fourth picture, written because the printer went idle after LAST,
    // which ends with no cut.
    const bool idle = WaitForLine(sim, seen, QStringLiteral("paper-0004.png (printer idle"));
    ::close(fd);
    // Output read after the process finishes catches what it logged while stopping. The assert
    // comes only after cleanup, so the simulator is stopped even when the wait failed.
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(kWaitMs));
    seen += QString::fromUtf8(sim.readAllStandardOutput());
    ASSERT_TRUE(idle) << seen.toStdString();

    // Exactly four pictures: two receipts, the self-test page and the idle line.
    EXPECT_EQ(QDir(paperDir).entryList(QDir::Files),
              (QStringList{QStringLiteral("paper-0001.png"), QStringLiteral("paper-0002.png"),
                           QStringLiteral("paper-0003.png"), QStringLiteral("paper-0004.png")}));
    // The name is padded to four digits, so 3 gives "paper-0003.png".
    const auto read = [&](int n) {
        return paper::ReadText(
            QImage(QDir(paperDir).filePath(QStringLiteral("paper-%1.png").arg(n, 4, 10, QLatin1Char('0')))));
    };
    // The checks look for lower-case words, although the stream prints FIRST, SECOND and LAST in
    // upper case.
    const QString first = read(1), second = read(2), selfTest = read(3), last = read(4);
    EXPECT_TRUE(first.contains(QStringLiteral("first")) && !first.contains(QStringLiteral("second")))
        << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("second")) && !second.contains(QStringLiteral("first")))
        << second.toStdString();
    // The model name from the arguments must appear on the self-test page.
    EXPECT_TRUE(selfTest.contains(QStringLiteral("kvt-612turbox"))) << selfTest.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("last"))) << last.toStdString();
}

// The instances are named Tcp and Pty.
INSTANTIATE_TEST_SUITE_P(Transports, SimPaper, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Pty" : "Tcp"; });

// A picture the simulator cannot write whole (a full disk; here a limit on the size of files) is
// told in its log as lost, never as written, and leaves nothing under its name.
TEST(SimPaperFolder, APictureNotWrittenWholeIsToldAsLost)
{
    QTemporaryDir dir;
    QProcess sim;
    // This runs in the child before the program starts. With SIGXFSZ ignored, a write past the
    // 512-byte file limit fails with "File too large" instead of killing the process. A picture
    // over 512 bytes then cannot be written whole.
    sim.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    sim.start(QStringLiteral(TALO_SIM_PROGRAM),
              {QStringLiteral("--paper"), dir.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs)) << sim.errorString().toStdString();
    QString seen;
    ASSERT_TRUE(WaitForLine(sim, seen, QStringLiteral("\n"))) << "the simulator did not start: " << seen.toStdString();
    const int fd = OpenLine(false, seen.section(QLatin1Char('\n'), 0, 0));
    ASSERT_GE(fd, 0) << seen.toStdString();

    EXPECT_TRUE(WriteAll(fd, paper::Join({{0x1D, 0x21, 0x11}, paper::Bytes("LOST RECEIPT\n"), {0x1D, 0x56, 0x00}})));
    // The first word of the paper about the picture, whatever it says.
    bool told = false;
    // At most kWaitMs / 500 = 40 rounds of 500 ms. The loop stops early if the process exits.
    for (int waited = 0; !told && waited < kWaitMs / 500 && sim.state() == QProcess::Running; ++waited) {
        sim.waitForReadyRead(500);
        seen += QString::fromUtf8(sim.readAllStandardOutput());
        // Either the lost-page message or a written-picture line ending in " dots)" ends the wait.
        // The checks below then require the lost message.
        told = seen.contains(QStringLiteral("this page is lost\n")) || seen.contains(QStringLiteral(" dots)\n"));
    }
    ::close(fd);
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(kWaitMs));
    seen += QString::fromUtf8(sim.readAllStandardOutput());
    ASSERT_TRUE(told) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("paper: cannot write %1: File too large; this page is lost")
                                  .arg(QDir(dir.path()).filePath(QStringLiteral("paper-0001.png")))))
        << seen.toStdString();
    // No "(cut" line means no picture was logged as written at the cut.
    EXPECT_FALSE(seen.contains(QStringLiteral("(cut"))) << seen.toStdString();
    // Hidden files count too, so no partial or temporary file may remain. An empty list joins to
    // "".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(QStringLiteral(", ")).toStdString(), "");
}

// What a developer's script uses: a link to the pseudo-terminal that stays put, the events file,
// cuts as the only picture breaks, and the old spelling of the paper sensor still taken.
TEST(SimPaperScripts, EventsAStableLinkAndPicturesOnlyAtCuts)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("printer"));
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    const QString paperDir = dir.filePath(QStringLiteral("paper"));
    QProcess sim;
    // --idle-cut 0 and the second --paper near-end are the options under test. The stderr check
    // below expects the program to name --paper-sensor near-end.
    sim.start(QStringLiteral(TALO_SIM_PROGRAM),
              {QStringLiteral("--pty"), QStringLiteral("--pty-link"), link, QStringLiteral("--events"), events,
               QStringLiteral("--paper"), paperDir, QStringLiteral("--idle-cut"), QStringLiteral("0"),
               QStringLiteral("--paper"), QStringLiteral("near-end")});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs)) << sim.errorString().toStdString();
    QString seen;
    ASSERT_TRUE(WaitForLine(sim, seen, QStringLiteral("\n"))) << "the simulator did not start: " << seen.toStdString();
    // The pseudo-terminal's path is the first line's last word, and the link must point at it.
    const QString pty = seen.section(QLatin1Char('\n'), 0, 0).trimmed().section(QLatin1Char(' '), -1);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), pty);
    // The program opens the link as it would a serial port.
    const int fd = OpenLine(true, QStringLiteral("on ") + link);
    ASSERT_GE(fd, 0) << seen.toStdString();

    // ESC p gives pin 0 with 0x32 and 0xFA. The events file below must show pin 2, on_ms 100 and
    // off_ms 500: 50 × 2 and 250 × 2.
    EXPECT_TRUE(WriteAll(fd, paper::Join({{0x1B, 0x40, 0x1D, 0x21, 0x11},
                                          paper::Bytes("HELLO\n"),
                                          {0x1B, 0x70, 0x00, 0x32, 0xFA},
                                          {0x1D, 0x56, 0x00},
                                          paper::Bytes("NO CUT YET\n")})));
    // With --idle-cut 0, the text after the cut stays on the paper; only the cut's picture is
    // awaited.
    const bool cut = WaitForLine(sim, seen, QStringLiteral("paper-0001.png (cut"));
    ::close(fd);
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(kWaitMs));
    seen += QString::fromUtf8(sim.readAllStandardOutput());
    ASSERT_TRUE(cut) << seen.toStdString();
    // The paper after the cut became a picture only as the simulator stopped.
    EXPECT_TRUE(seen.contains(QStringLiteral("paper-0002.png (stopped"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("printer idle"))) << seen.toStdString();
    // exists() follows the link and is false for a dangling one, so isSymLink() is checked as
    // well.
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink()) << "the link outlived the simulator";
    EXPECT_TRUE(QString::fromUtf8(sim.readAllStandardError()).contains(QStringLiteral("--paper-sensor near-end")));

    QFile file(events);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One JSON object per line; empty lines are dropped.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Gives the index of the first line containing part, or -1.
    const auto at = [&](const QString& part) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(part))
                return i;
        return -1;
    };
    const int hello = at(QStringLiteral("{\"event\":\"text\",\"text\":\"HELLO\"}"));
    const int drawer =
        at(QStringLiteral("{\"event\":\"drawer\",\"command\":\"ESC p\",\"pin\":2,\"on_ms\":100,\"off_ms\":500}"));
    const int first = at(QStringLiteral("\"path\":\"%1\",\"why\":\"cut\"")
                             .arg(QDir(paperDir).filePath(QStringLiteral("paper-0001.png"))));
    const int last = at(QStringLiteral("paper-0002.png\",\"why\":\"stopped\""));
    // Any missing event is -1, which breaks the ordering chain. So this checks both presence and
    // order: text, drawer, cut picture, stopped picture.
    EXPECT_TRUE(hello >= 0 && drawer > hello && first > drawer && last > first)
        << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
