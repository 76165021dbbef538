// The status window, the printers window and talo-cli take a settings file by one rule: a profile
// by its extension in any case, a status file by its name ending in "sts" exactly.
#include "CliFixture.h"
#include "printers/CPrintersDlg.h"
#include "status/StatusDlgFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

using namespace statustest;

namespace {

class SettingsFileParityTest : public StatusDlgTest {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder.path()).filePath(name);
        std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
        file.write(bytes.constData(), bytes.size());
        return path;
    }

    QTemporaryDir folder;
};

TEST_F(SettingsFileParityTest, EveryFrontEndTakesAndRefusesTheSameNames)
{
    ASSERT_TRUE(folder.isValid());
    const QByteArray record(292, '\0');
    const QByteArray profile = R"({"version": 1})";
    const QString reference = Write(QStringLiteral("reference.sts"), record);
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"shop.sts", true},       {"SHOP.STS", false},      {"Shop.Sts", false},  {"shop.talo.json", true},
        {"SHOP.TALO.JSON", true}, {"Shop.Talo.Json", true}, {"shop.json", false}, {"shop.txt", false},
    };
    // The status window loads a file once it has read the printer's status.
    OpenChecked();
    Click(CStatusDlg::kGetStatusId);
    ASSERT_EQ(Buttons(), std::vector<bool>(8, true));
    CPrintersDlg printers(platform, [](Notifier& notifier) -> std::unique_ptr<BackEnds> {
        return std::make_unique<OwnTestBackEnds>(notifier);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // Each file holds what its kind holds, so that only its name can have it refused.
        const QString path = Write(name, name.endsWith(QStringLiteral(".sts"), Qt::CaseInsensitive) ? record : profile);

        prompter.Clear();
        prompter.fileAnswers.push_back(path);
        Click(CStatusDlg::kLoadStatusId);
        EXPECT_EQ(prompter.messages.empty(), c.taken) << "the status window";

        prompter.Clear();
        EXPECT_EQ(printers.LoadProfile(path), c.taken) << "the printers window";

        std::ostringstream out;
        std::ostringstream err;
        const int status = cli::Run({"status", "diff", path, reference}, cli::Streams{out, err}, {});
        EXPECT_EQ(status != cli::kExitFailed, c.taken) << "talo-cli: " << err.str();
        if (!c.taken) {
            EXPECT_NE(err.str().find(c.name), std::string::npos) << err.str();
        }
    }
}

} // namespace
