/*
 * Tests saving and loading status files and settings profiles through the status dialog's buttons.
 * The fixture first reads a status so that every button is on. It then queues paths and type
 * choices in the recording prompter, so each Save or Load click gets its answer without a real
 * file dialog. Files live in a temporary folder that goes away with the fixture. The checks cover
 * the file request the dialog makes, file sizes, what a load restores, refused inputs and the
 * messages they give, and that none of it talks to the printer.
 */
#include "StatusDlgFixture.h"
#include "settings/ProfileJson.h"
#include "settings/SettingsProfile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <array>

using namespace statustest;

namespace {

// kFilter lists two pipe-separated types. kStatusType and kProfileType are their indexes, given to
// the prompter as the type the user picked.
const std::vector<bool> kAllOn(8, true);
// Status files first, the type both dialogs start with; profiles also keep the power save.
const QString kFilter = QStringLiteral("Status Files (*.sts)|*.sts|Settings Profiles (*.talo.json)|*.talo.json|");
constexpr int kStatusType = 0;
constexpr int kProfileType = 1;

class StatusFileWindowTest : public StatusDlgTest {
public:
    // After the read, the prompter and the printer log are cleared, so later checks see only what
    // a save or load did.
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
    // The path and the type are queued before the click, and the prompter hands them to the next
    // file request.
    void Save(const QString& path, int type = kStatusType)
    {
        prompter.fileAnswers.push_back(path);
        prompter.fileTypeAnswers.push_back(type);
        Click(CStatusDlg::kSaveStatusId);
    }
    // Only a path is queued, since Load needs no type answer.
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

    // The power save as the printer setting page shows it.
    struct PowerSave {
        bool enable;
        bool disable;
        QString time;
        bool operator==(const PowerSave&) const = default;
    };
    PowerSave ShownPowerSave()
    {
        return {controls::Find<QRadioButton>(SettingPage(), CPrinterSettingPage::kPowerSaveEnableId)->isChecked(),
                controls::Find<QRadioButton>(SettingPage(), CPrinterSettingPage::kPowerSaveDisableId)->isChecked(),
                controls::Find<QLineEdit>(SettingPage(), CPrinterSettingPage::kPowerSaveTimeId)->text()};
    }
    // Chooses the power save on the page as a user does.
    void ChoosePowerSave(bool enable, const QString& time)
    {
        // The radio is clicked, but the time is set with setText, so the page has to read the
        // field's text when it saves.
        QTest::mouseClick(controls::Find(SettingPage(), enable ? CPrinterSettingPage::kPowerSaveEnableId
                                                               : CPrinterSettingPage::kPowerSaveDisableId),
                          Qt::LeftButton);
        controls::Find<QLineEdit>(SettingPage(), CPrinterSettingPage::kPowerSaveTimeId)->setText(time);
    }
    QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        // Returns an empty array when the file cannot be opened, so Parse then fails with its own
        // error.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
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
    EXPECT_EQ(save.filter, kFilter);
    EXPECT_TRUE(save.defaultExtension.isEmpty());
    EXPECT_TRUE(save.overwritePrompt);
    // A status file is always 292 bytes long.
    EXPECT_EQ(QFileInfo(PathOf("kept.sts")).size(), 292);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(printer.received.empty()) << "a save talks to no printer";

    // Every switch off, then the file loaded.
    Click(CStatusDlg::kInitializeStatusId);
    ASSERT_NE(ShownPins(), shownRead);
    // These three buttons are switched off by hand, so seeing them on after the load shows that
    // the load turns them back on.
    for (int id : {CStatusDlg::kSetStatusId, CStatusDlg::kSaveStatusId, CStatusDlg::kPrintStatusId})
        controls::Find(dlg.get(), id)->setEnabled(false);
    Load(PathOf("kept.sts"));
    ASSERT_EQ(prompter.fileRequests.size(), 2u);
    const FileDialogRequest& load = prompter.fileRequests[1];
    EXPECT_FALSE(load.save);
    EXPECT_EQ(load.title, "Load saved status");
    EXPECT_EQ(load.initialName, "*.sts");
    EXPECT_EQ(load.filter, kFilter);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(printer.received.empty());

    const PrinterStatus& loaded = dlg->Status();
    // Rows 0, 1, 6 and 7 are switches 1, 2, 11 and 12, and they come back as read. Rows 2 to 5
    // keep the Off that Initialize Status gave them.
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
    // The file is written as bare.sts, never as bare.
    EXPECT_FALSE(QFileInfo::exists(PathOf("bare")));
    ASSERT_TRUE(QFileInfo::exists(PathOf("bare.sts")));
    Load(PathOf("bare.sts"));
    EXPECT_TRUE(prompter.messages.empty());

    // The dialog asked about "bare", not about "bare.sts": the window asks before replacing it.
    QFile existing(PathOf("bare.sts"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
    existing.write("keep");
    existing.close();
    // Answering no keeps the old four bytes; answering yes replaces them with a full 292-byte
    // status.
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
    // The copy has the same bytes and differs only in the case of its extension, so it is refused
    // for the name alone.
    ASSERT_TRUE(QFile::copy(PathOf("upper.sts"), PathOf("upper.STS")));
    QFile saved(PathOf("upper.sts"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray image = saved.readAll();
    QFile shortFile(PathOf("short.sts"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    // One byte short of a status file, 291 bytes.
    shortFile.write(image.left(291));
    shortFile.close();
    ASSERT_TRUE(QFile::copy(PathOf("upper.sts"), PathOf("locked.sts")));
    // The owner and group may only read the file, so a save over it must fail.
    ASSERT_TRUE(QFile::setPermissions(PathOf("locked.sts"), QFile::ReadOwner | QFile::ReadGroup));
    // Initialize gives a known record, and every refused case must leave it unchanged.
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
        // A nullopt answer stands for the user cancelling the file dialog.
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
    // The failed save created no folder, and the read-only file keeps its old bytes.
    EXPECT_FALSE(QFileInfo::exists(PathOf("missing/new.sts")));
    QFile locked(PathOf("locked.sts"));
    ASSERT_TRUE(locked.open(QIODevice::ReadOnly));
    EXPECT_EQ(locked.readAll(), image);
}

TEST_F(StatusFileWindowTest, AProfileKeepsThePowerSaveAndFillsBothPagesAgain)
{
    ReadStatus();
    // Shows the settings page, so that ChoosePowerSave acts on controls that are visible.
    Tabs()->setCurrentIndex(1);
    ChoosePowerSave(true, QStringLiteral("77"));
    const PrinterStatus read = dlg->Status();
    const std::array<int, 8> shownRead = ShownPins();
    const PowerSave shownSave = ShownPowerSave();
    ASSERT_EQ(shownSave, (PowerSave{true, false, QStringLiteral("77")}));

    // The profile type chosen in the dialog, and a name without extension: a profile is saved
    // under the profile extension.
    Save(PathOf("shop"), kProfileType);
    ASSERT_EQ(prompter.fileRequests.size(), 1u);
    // FileTypesFromMfc parses the filter back into its types, so index 1 is checked to really be
    // the profile pattern.
    const std::vector<FileType> types = FileTypesFromMfc(prompter.fileRequests[0].filter);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[kStatusType].patterns, QStringList{"*.sts"});
    EXPECT_EQ(types[kProfileType].patterns, QStringList{"*.talo.json"});
    EXPECT_TRUE(prompter.messages.empty()) << prompter.Texts().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(PathOf("shop")));
    profile::Profile saved;
    QString error;
    ASSERT_TRUE(profile::Parse(Bytes(PathOf("shop.talo.json")), saved, error)) << error.toStdString();
    // The chosen Enable is stored as 1, and the time as 77.
    EXPECT_EQ(saved.settings.powerSave, 1);
    EXPECT_EQ(saved.settings.powerSaveTime, 77);
    EXPECT_TRUE(printer.received.empty()) << "a save talks to no printer";

    // A name's own extension says what it holds, whichever type is chosen.
    Save(PathOf("named.sts"), kProfileType);
    EXPECT_EQ(QFileInfo(PathOf("named.sts")).size(), 292);
    Save(PathOf("named.talo.json"), kStatusType);
    EXPECT_TRUE(profile::Parse(Bytes(PathOf("named.talo.json")), saved, error)) << error.toStdString();

    // Everything else changed, then the profile loaded: both pages show what was saved.
    Click(CStatusDlg::kInitializeStatusId);
    ChoosePowerSave(false, QStringLiteral("30"));
    ASSERT_NE(ShownPins(), shownRead);
    for (int id : {CStatusDlg::kSetStatusId, CStatusDlg::kSaveStatusId, CStatusDlg::kPrintStatusId})
        controls::Find(dlg.get(), id)->setEnabled(false);
    prompter.Clear();
    Load(PathOf("shop.talo.json"));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.Texts().join('\n').toStdString();
    EXPECT_EQ(dlg->Status().switches, read.switches);
    EXPECT_EQ(ShownPins(), shownRead);
    EXPECT_EQ(ShownPowerSave(), shownSave);
    EXPECT_EQ(Buttons(), kAllOn);
    EXPECT_TRUE(printer.received.empty());

    // A time Set Status would refuse is not saved either.
    for (const char* time : {"soon", "5"}) {
        SCOPED_TRACE(time);
        prompter.Clear();
        ChoosePowerSave(true, QString::fromLatin1(time));
        Save(PathOf("late"), kProfileType);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
        EXPECT_FALSE(QFileInfo::exists(PathOf("late.talo.json")));
    }
}

TEST_F(StatusFileWindowTest, AProfileThatCannotBeLoadedIsToldAndChangesNothing)
{
    ReadStatus();
    Tabs()->setCurrentIndex(1);
    ChoosePowerSave(false, QStringLiteral("40"));
    // The lambda writes the given text and returns the file's path. A failed open is reported but
    // does not stop the case list.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(PathOf(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return PathOf(QString::fromLatin1(name));
    };
    const struct {
        const char* name;
        QString path;
        const char* said;
    } cases[] = {
        {"missing", PathOf("gone.talo.json"), ""},
        {"not JSON", write("broken.talo.json", R"({"version": 1, "settings": {"powerSave": "on")"), "not JSON"},
        {"a key twice",
         write("twice.talo.json", R"({"version": 1, "settings": {"powerSave": "on", "powerSave": "off"}})"),
         "given twice"},
        {"an unknown setting",
         write("colour.talo.json", R"({"version": 1, "settings": {"powerSave": "on", "colour": "red"}})"),
         "no such setting"},
        {"a code page the profile's switch 12 forbids",
         write("page.talo.json", R"({"version": 1, "settings": {"codePage": "PC858", "powerSave": "on"},
              "switches": {"12": {"1": "bit1", "2": "bit0", "3": "bit0", "4": "bit0", "5": "bit0", "6": "bit0", "7": "bit0",
              "8": "bit0"}}})"),
         "double-byte font"},
    };
    // Snapshots of the record, the pins and the power save; every failed load must leave all three
    // as they are.
    const PrinterStatus before = dlg->Status();
    const std::array<int, 8> shownBefore = ShownPins();
    const PowerSave saveBefore = ShownPowerSave();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.Clear();
        Load(c.path);
        ASSERT_EQ(prompter.messages.size(), 1u);
        // Each message begins with "Can't load the profile", the path and a colon, then a line
        // break before its reason.
        EXPECT_TRUE(prompter.messages[0].text.startsWith(QStringLiteral("Can't load the profile ") + c.path + ":\n"))
            << prompter.messages[0].text.toStdString();
        EXPECT_TRUE(prompter.messages[0].text.contains(QString::fromLatin1(c.said)))
            << prompter.messages[0].text.toStdString();
        EXPECT_EQ(prompter.messages[0].title, "Warning");
        EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
        EXPECT_EQ(dlg->Status(), before);
        EXPECT_EQ(ShownPins(), shownBefore);
        EXPECT_EQ(ShownPowerSave(), saveBefore);
    }
}

} // namespace
