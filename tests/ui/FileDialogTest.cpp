#include "ui/Prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kCommandFilter = QStringLiteral("Binary files(*.bin)|*.bin|All files(*.*)|*.*||");

// The names the dialog lists in its folder now, sorted.
QStringList Listed(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view)
        return {QStringLiteral("<no list>")};
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

} // namespace

// Readable failures: the text and the patterns.
void PrintTo(const FileType& type, std::ostream* out)
{
    *out << '"' << type.shown.toStdString() << "\" {" << type.patterns.join(QStringLiteral(", ")).toStdString() << '}';
}

TEST(FileTypesFromMfc, ShowTheTextAsWrittenAndLetEveryFileThroughForStarDotStar)
{
    struct Case {
        const char* filter;
        std::vector<FileType> types;
    };
    const Case cases[] = {
        {"Binary files(*.bin)|*.bin|All files(*.*)|*.*||",
         {{"Binary files(*.bin)", {"*.bin"}}, {"All files(*.*)", {"*"}}}},
        {"Status files(*.sts)|*.sts||", {{"Status files(*.sts)", {"*.sts"}}}},
        // Several patterns; blanks around them do not count.
        {"Images|*.bmp; *.png;*.jpg||", {{"Images", {"*.bmp", "*.png", "*.jpg"}}}},
        // "*.*" stands for every file only as a whole pattern.
        {"Any|*.*;*.bin||", {{"Any", {"*", "*.bin"}}}},
        {"Dotted|*.*.bak||", {{"Dotted", {"*.*.bak"}}}},
        // The list ends at the first empty text; a text without patterns is kept.
        {"One|*.a||Two|*.b||", {{"One", {"*.a"}}}},
        {"Bare||", {{"Bare", {}}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypesFromMfc(QString::fromLatin1(c.filter)), c.types) << c.filter;
}

TEST(FileDialog, ShowsTheCommandFileTypesAsWrittenAndAllFilesListsNamesWithoutADot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"a.bin", "b.txt", "README", "c.bin.old"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "load");
        QFileDialog dialog;
        FileDialogRequest request;
        request.save = save;
        request.initialName = save ? QStringLiteral("command.bin") : QStringLiteral("*.bin");
        request.filter = kCommandFilter;
        request.defaultExtension = QStringLiteral("bin");
        SetUpFileDialog(dialog, request);
        dialog.setDirectory(dir.path());
        dialog.show();

        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 2);
        EXPECT_EQ(types->itemText(0).toStdString(), "Binary files(*.bin)");
        EXPECT_EQ(types->itemText(1).toStdString(), "All files(*.*)");

        const QStringList binaries{"a.bin"};
        EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog) == binaries; }, 5000))
            << Listed(dialog).join(' ').toStdString();

        // The user picks the second type from the list.
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        EXPECT_EQ(types->currentIndex(), 1);
        const QStringList all{"README", "a.bin", "b.txt", "c.bin.old"};
        EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog) == all; }, 5000))
            << Listed(dialog).join(' ').toStdString();
        if (save) {
            // The typed name keeps its extension when the type changes.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text().toStdString(), "command.bin");
        }
    }
}

TEST(FileDialog, TellsTheFileTypeChosenWithTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RealPrompter prompter;
    FileDialogRequest request;
    request.save = true;
    request.filter = QStringLiteral("Status Files (*.sts)|*.sts|Settings Profiles (*.talo.json)|*.talo.json|");
    for (int type : {1, 0}) {
        SCOPED_TRACE(type);
        // The user picks the type and a name, then presses Save; should the dialog not be found,
        // it is closed after a while, so the test fails rather than waits.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialog->setDirectory(dir.path());
                dialog->selectNameFilter(dialog->nameFilters().value(type));
                dialog->selectFile(QStringLiteral("shop"));
                static_cast<QDialog*>(dialog)->accept(); // as the Save button does
            }
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        guard.start(5000);
        const std::optional<ChosenFile> chosen = prompter.ChooseFile(nullptr, request);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->type, type);
        EXPECT_EQ(QFileInfo(chosen->path).fileName(), QStringLiteral("shop"));
    }
}
