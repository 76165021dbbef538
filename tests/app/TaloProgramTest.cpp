// The talo program itself, started as a user starts it: its command line before any window, and
// what it prints on standard error where there is no desktop login.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kWaitMs = 30000;

// No screen of any kind and no desktop login: as in a CI job, or over ssh without X.
QProcessEnvironment WithoutScreenOrLogin()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

struct Finished {
    int status = -1;
    QString out;
    QString err;
};

Finished RunTalo(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TALO_PROGRAM), arguments);
    Finished finished;
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "talo did not finish";
        return finished;
    }
    finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

} // namespace

// --help and --version are answered on standard output without a screen and without opening a
// window (which, with no screen, would end the program with Qt's complaint instead).
TEST(TaloProgram, HelpAndVersionAnswerWithoutAScreen)
{
    const QProcessEnvironment environment = WithoutScreenOrLogin();
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Finished help = RunTalo({QString::fromLatin1(option)}, environment);
        EXPECT_EQ(help.status, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("Usage: talo [NAME]\n")) << help.out.toStdString();
        for (const char* named : {"--printers FILE", "Custom_KVT-610RX", "--version"})
            EXPECT_TRUE(help.out.contains(QString::fromLatin1(named))) << named;
        EXPECT_EQ(help.err, QString());
    }
    const Finished version = RunTalo({"--version"}, environment);
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("talo " TALO_PROJECT_VERSION "\n"));
    EXPECT_EQ(version.err, QString());
}

// Without a desktop login the window still starts, and Qt's notice about the runtime folder is
// not on standard error. The program is known to be up, its window system started, when it asks
// the print scheduler (here a socket of the test's own, named by CUPS_SERVER) for its queues.
TEST(TaloProgram, WithoutARuntimeFolderStandardErrorHoldsNothingOfQts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray socketPath = folder.filePath("cups.sock").toLocal8Bit();
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);

    QProcessEnvironment environment = WithoutScreenOrLogin();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("CUPS_SERVER"), QString::fromLocal8Bit(socketPath));
    environment.insert(QStringLiteral("TALO_STATE_DIR"), folder.filePath("state"));
    environment.insert(QStringLiteral("TALO_REGISTRY_DIR"), folder.filePath("registry"));
    QProcess talo;
    talo.setProcessEnvironment(environment);
    // A printer name makes it look the printers up as it starts.
    talo.start(QStringLiteral(TALO_PROGRAM), {"Receipt"});
    ASSERT_TRUE(talo.waitForStarted(kWaitMs));

    pollfd asked{listening, POLLIN, 0};
    const bool reached = ::poll(&asked, 1, kWaitMs) == 1;
    if (reached)
        ::close(::accept(listening, nullptr, nullptr));
    // Asked again, the scheduler is not running: the window then opens.
    ::close(listening);
    talo.terminate();
    const bool ended = talo.waitForFinished(kWaitMs);
    if (!ended) {
        talo.kill();
        talo.waitForFinished();
    }
    ASSERT_TRUE(reached) << "talo never asked for the print queues: "
                         << QString::fromUtf8(talo.readAllStandardError()).toStdString();
    EXPECT_TRUE(ended);
    const QString err = QString::fromUtf8(talo.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("QStandardPaths"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << err.toStdString();
}
