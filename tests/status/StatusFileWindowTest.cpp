#include "StatusDlgFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>

using namespace statustest;

namespace {

const std::vector<bool> kAllOn(8, true);

class StatusFileWindowTest : public StatusDlgTest {
public:
    void ReadStatus()
    {
        ASSERT_TRUE(folder.isValid());
        OpenChecked();
        Click(CStatusDlg::kGetStatusId);
        ASSERT_EQ(Buttons(), kAllOn);
        prompter.Clear();
        printer.received.clear();
    }
    QString PathOf(const QString& name) const { return QDir(folder.path()).filePath(name); }
    void Save(const QString& path)
    {
        prompter.fileAnswers.push_back(path);
        Click(CStatusDlg::kSaveStatusId);
    }
    void Load(const QString& path)
    {
        prompter.fileAnswers.push_back(path);
        Click(CStatusDlg::kLoadStatusId);
    }
    // The list positions the memory switch page shows for pins 1 to 8.
    std::array<int, 8> ShownPins()
    {
        std::array<int, 8> pins{};
        for (size_t i = 0; i < pins.size(); ++i)
            pins[i] = controls::Find<QComboBox>(SwitchPage(), CMemorySwitchPage::kPinListIds[i])->currentIndex();
        return pins;
    }

    QTemporaryDir folder;
};

TEST_F(StatusFileWindowTest, ALoadBringsBackSwitchesOneTwoElevenAndTwelveOnly)
{
    ReadStatus();
    const PrinterStatus read = dlg->Status();
    const std::array<int, 8> shownRead = ShownPins();
    Save(PathOf("kept.sts"));
    ASSERT_EQ(prompter.fileRequests.size(), 1u);
    const FileDialogRequest& save = prompter.fileRequests[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save current status");
    EXPECT_EQ(save.initialName, "Noname.sts");
    EXPECT_EQ(save.filter, "Status Files (*.sts)|*.sts|");
    EXPECT_TRUE(save.defaultExtension.isEmpty());
    EXPECT_TRUE(save.overwritePrompt);
    EXPECT_EQ(QFileInfo(PathOf("kept.sts")).size(), 292);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(printer.received.empty()) << "a save talks to no printer";

    // Every switch off, then the file loaded.
    Click(CStatusDlg::kInitializeStatusId);
    ASSERT_NE(ShownPins(), shownRead);
    for (int id : {CStatusDlg::kSetStatusId, CStatusDlg::kSaveStatusId, CStatusDlg::kPrintStatusId})
        controls::Find(dlg.get(), id)->setEnabled(false);
    Load(PathOf("kept.sts"));
    ASSERT_EQ(prompter.fileRequests.size(), 2u);
    const FileDialogRequest& load = prompter.fileRequests[1];
    EXPECT_FALSE(load.save);
    EXPECT_EQ(load.title, "Load saved status");
    EXPECT_EQ(load.initialName, "*.sts");
    EXPECT_EQ(load.filter, "Status Files (*.sts)|*.sts|");
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(printer.received.empty());

    const PrinterStatus& loaded = dlg->Status();
    for (size_t row : {0u, 1u, 6u, 7u})
        EXPECT_EQ(loaded.switches[row], read.switches[row]) << "row " << row;
    for (size_t row = 2; row <= 5; ++row)
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(loaded.switches[row].pin[static_cast<size_t>(k)], Off) << "row " << row << " pin " << k;
    EXPECT_EQ(loaded.doubleByteFont, read.doubleByteFont);
    // The memory switch page shows switch 1 as read again, and the status actions are back.
    EXPECT_EQ(ShownPins(), shownRead);
    EXPECT_EQ(Buttons(), kAllOn);
}

TEST_F(StatusFileWindowTest, ABareNameIsSavedWithTheExtensionAndLoadsAgain)
{
    ReadStatus();
    Save(PathOf("bare"));
    EXPECT_FALSE(QFileInfo::exists(PathOf("bare")));
    ASSERT_TRUE(QFileInfo::exists(PathOf("bare.sts")));
    Load(PathOf("bare.sts"));
    EXPECT_TRUE(prompter.messages.empty());

    // The dialog asked about "bare", not about "bare.sts": the window asks before replacing it.
    QFile existing(PathOf("bare.sts"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
    existing.write("keep");
    existing.close();
    prompter.questionAnswers = {false};
    Save(PathOf("bare"));
    EXPECT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(QFileInfo(PathOf("bare.sts")).size(), 4) << "kept as it was";
    prompter.questionAnswers = {true};
    Save(PathOf("bare"));
    EXPECT_EQ(QFileInfo(PathOf("bare.sts")).size(), 292);
}

TEST_F(StatusFileWindowTest, RefusedLoadsAndSavesLeaveTheRecordAsItWas)
{
    ReadStatus();
    Save(PathOf("upper.sts"));
    ASSERT_TRUE(QFile::copy(PathOf("upper.sts"), PathOf("upper.STS")));
    QFile saved(PathOf("upper.sts"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray image = saved.readAll();
    QFile shortFile(PathOf("short.sts"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write(image.left(291));
    shortFile.close();
    ASSERT_TRUE(QFile::copy(PathOf("upper.sts"), PathOf("locked.sts")));
    ASSERT_TRUE(QFile::setPermissions(PathOf("locked.sts"), QFile::ReadOwner | QFile::ReadGroup));
    Click(CStatusDlg::kInitializeStatusId);
    const PrinterStatus before = dlg->Status();

    const struct {
        const char* name;
        bool save;
        std::optional<QString> answer;
        QString message; // empty: none; "*": a message of the implementation's wording
    } cases[] = {
        {"load cancelled", false, std::nullopt, ""},
        {"capital extension", false, PathOf("upper.STS"), "Wrong format files loaded."},
        {"no such file", false, PathOf("gone.sts"), "*"},
        {"save cancelled", true, std::nullopt, ""},
        {"save into a missing folder", true, PathOf("missing/new.sts"), "*"},
        {"short file", false, PathOf("short.sts"),
         "Can't load the status file " + PathOf("short.sts") +
             ":\nit is not a status file: it has 291 bytes, and a status file has 292"},
        {"save over a read-only file", true, PathOf("locked.sts"),
         "Can't save the status file " + PathOf("locked.sts") + ":\nthe file is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.Clear();
        prompter.fileAnswers.push_back(c.answer);
        Click(c.save ? CStatusDlg::kSaveStatusId : CStatusDlg::kLoadStatusId);
        EXPECT_EQ(prompter.fileRequests.size(), 1u);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompter.messages.empty());
        } else {
            ASSERT_EQ(prompter.messages.size(), 1u);
            if (c.message != "*") {
                EXPECT_EQ(prompter.messages[0].text, c.message);
            }
            EXPECT_FALSE(prompter.messages[0].text.isEmpty());
            EXPECT_EQ(prompter.messages[0].title, "Warning");
            EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
        }
        EXPECT_EQ(dlg->Status(), before);
    }
    EXPECT_FALSE(QFileInfo::exists(PathOf("missing/new.sts")));
    QFile locked(PathOf("locked.sts"));
    ASSERT_TRUE(locked.open(QIODevice::ReadOnly));
    EXPECT_EQ(locked.readAll(), image);
}

} // namespace
