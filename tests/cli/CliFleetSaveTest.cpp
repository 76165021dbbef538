// status save --dir: a fleet's settings backed up in one command, each printer's own file named
// by its hosts-file name or its address, and refused before any printer is reached when the
// files could not all be written.
#include "fakes/Loopback.h"
#include "tests/cli/CliFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CliFleetSaveTest : public CliTest {
protected:
    CliFleetSaveTest()
    {
        QDir(dir.path()).mkdir("backup");
        // Set apart, so each printer's file can be told from the others'.
        till = AddPrinter([](sim::PrinterSim& p) { p.state.memorySwitches[1] = 0b00000001; });
        office = AddPrinter([](sim::PrinterSim& p) { p.state.powerSaveSeconds = 45; });
        silent = AddPrinter([](sim::PrinterSim& p) { p.faults.silent = true; });
        closed = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
    }

    QString Hosts(const QStringList& lines, const QString& name = QStringLiteral("shops.txt"))
    {
        const QString path = dir.filePath(name);
        std::ofstream(path.toStdString()) << lines.join(u'\n').toStdString() << '\n';
        return path;
    }
    QString Backup(const QString& name = {}) const
    {
        return name.isEmpty() ? dir.filePath("backup") : dir.filePath("backup/" + name);
    }
    QStringList Saved() const
    {
        return QDir(Backup()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // What status save FILE writes for one printer, the reference each fleet file is held to.
    QByteArray SavedAlone(const QString& host, const char* name)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_EQ(Run({"status", "save", path, "--host", host}), cli::kExitOk) << err.str();
        return FileBytes(path);
    }
    // The address as a file name: ':' made '_'.
    static QString FileOf(const QString& host) { return QString(host).replace(u':', u'_'); }

    QTemporaryDir dir;
    QString till;
    QString office;
    QString silent;
    QString closed;
};

} // namespace

// Every printer that answers gets its file, whole, the same bytes a single save writes; one that
// does not gets none and fails as usual.
TEST_F(CliFleetSaveTest, EachPrinterIsSavedToItsOwnFileNamedByItsNameOrAddress)
{
    const QString hosts = Hosts({till + " shop-12-till-1", office, silent + " shop-12-silent", closed});
    EXPECT_EQ(Run({"status", "save", "--hosts", hosts, "--dir", Backup(), "--json"}), cli::kExitUnreachable)
        << err.str();
    const QString tillFile = "shop-12-till-1.talo.json";
    const QString officeFile = FileOf(office) + ".talo.json";
    EXPECT_EQ(Saved(), QStringList({FileOf(office) + ".talo.json", tillFile})) << out.str();
    EXPECT_EQ(ResultOf(till)["file"].toString(), Backup(tillFile));
    EXPECT_EQ(ResultOf(office)["file"].toString(), Backup(officeFile));
    for (const QString& failed : {silent, closed}) {
        EXPECT_FALSE(ResultOf(failed)["ok"].toBool());
        EXPECT_FALSE(ResultOf(failed).contains("file"));
    }
    EXPECT_EQ(ResultOf(silent)["errorKind"].toString(), "no-answer");
    EXPECT_EQ(FileBytes(Backup(tillFile)), SavedAlone(till, "till.talo.json"));
    EXPECT_EQ(FileBytes(Backup(officeFile)), SavedAlone(office, "office.talo.json"));
    EXPECT_TRUE(FileBytes(Backup(officeFile)).contains("\"powerSaveTime\": 45"));

    // Status files when the one word is their extension, in any case as a file's name takes it;
    // a save again replaces each file whole.
    EXPECT_EQ(Run({"status", "save", ".STS", "--host", till, "--host", office, "--dir", Backup() + "/"}), cli::kExitOk)
        << err.str();
    EXPECT_NE(out.str().find(("  saved to          " + Backup(FileOf(till) + ".STS") + "\n").toStdString()),
              std::string::npos)
        << out.str();
    EXPECT_EQ(FileBytes(Backup(FileOf(till) + ".STS")), SavedAlone(till, "till.sts"));
    EXPECT_EQ(FileBytes(Backup(FileOf(office) + ".STS")).size(), 292);
    std::ofstream(Backup(tillFile).toStdString()) << "old";
    EXPECT_EQ(Run({"status", "save", ".talo.json", "--hosts", Hosts({till + " shop-12-till-1"}), "--dir", Backup()}),
              cli::kExitOk);
    EXPECT_EQ(FileBytes(Backup(tillFile)), SavedAlone(till, "till.talo.json"));
}

// A printer whose file cannot be written fails on this side; the others are saved all the same.
TEST_F(CliFleetSaveTest, APrinterWhoseFileCannotBeWrittenFailsAlone)
{
    ASSERT_TRUE(QDir(Backup()).mkdir("shop-12-till-1.talo.json"));
    EXPECT_EQ(
        Run({"status", "save", "--hosts", Hosts({till + " shop-12-till-1", office}), "--dir", Backup(), "--json"}),
        cli::kExitFailed);
    EXPECT_EQ(ResultOf(till)["errorKind"].toString(), "local");
    EXPECT_TRUE(ResultOf(till)["error"].toString().startsWith(Backup("shop-12-till-1.talo.json: "))) << out.str();
    EXPECT_TRUE(ResultOf(office)["ok"].toBool());
    EXPECT_EQ(Saved(), QStringList({FileOf(office) + ".talo.json", "shop-12-till-1.talo.json"}));
    EXPECT_TRUE(QFileInfo(Backup("shop-12-till-1.talo.json")).isDir()) << "a folder in the way is left as it was";
}

// What would keep the files from being written as asked is refused before any printer is
// reached and before anything is written.
TEST_F(CliFleetSaveTest, WhatCannotBeSavedWholeIsRefusedBeforeAnyPrinterIsReached)
{
    std::ofstream(dir.filePath("a-file").toStdString()) << "x";
    const QString colliding = Hosts({till + " till", office + " TILL"});
    const QString byAddress = Hosts({till, office + " " + FileOf(till)}, "by-address.txt");
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        QString said;
    } cases[] = {
        {"two printers of one name",
         {"--hosts", colliding, "--dir", Backup()},
         cli::kExitUsage,
         till + " and " + office + " would both be saved as " + Backup("till.talo.json")},
        {"a name that is another's address",
         {"--hosts", byAddress, "--dir", Backup()},
         cli::kExitUsage,
         "would both be saved as " + Backup(FileOf(till) + ".talo.json")},
        {"no such folder",
         {"--host", till, "--dir", dir.filePath("none")},
         cli::kExitFailed,
         "status save --dir " + dir.filePath("none") + ": no such folder"},
        {"a file for a folder",
         {"--host", till, "--dir", dir.filePath("a-file")},
         cli::kExitFailed,
         "status save --dir " + dir.filePath("a-file") + ": not a folder"},
        {"an extension of no settings file",
         {".json", "--host", till, "--dir", Backup()},
         cli::kExitUsage,
         "takes the files' extension, .talo.json (the default) or .sts, not \".json\""},
        {"a file's name",
         {"all.talo.json", "--host", till, "--dir", Backup()},
         cli::kExitUsage,
         "not \"all.talo.json\""},
        {"a fleet without --dir, as before",
         {"all.talo.json", "--host", till, "--host", office},
         cli::kExitUsage,
         "status save writes one file: name one printer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(QStringList{"status", "save"} + c.arguments), c.status) << err.str();
        EXPECT_NE(err.str().find(c.said.toStdString()), std::string::npos) << err.str();
    }
    EXPECT_TRUE(Saved().isEmpty());
    EXPECT_EQ(servers[0]->Connections(), 0);
    EXPECT_EQ(servers[1]->Connections(), 0);
}
