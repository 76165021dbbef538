#pragma once
#include "fakes/LoopbackPrinters.h"
#include "fakes/OwnTestBackEnds.h"
#include "fakes/TestPlatform.h"
#include "fleet/BackEnds.h"
#include "printers/CPrintersDlg.h"
#include "sim/TcpPrinterServer.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A text in a failed expectation's message, as text.
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << text.toStdString();
}

// The printers window over simulated network printers on loopback, driven as a user does.
class PrintersTest : public ::testing::Test {
protected:
    PrintersTest()
    {
        dlg = std::make_unique<CPrintersDlg>(tp.platform, [](Notifier& prompter) -> std::unique_ptr<BackEnds> {
            return std::make_unique<OwnTestBackEnds>(prompter);
        });
        dlg->show();
    }

    ~PrintersTest() override { dlg.reset(); }

    // A simulated printer, set up by arrange; gives the address that reaches it.
    std::string AddPrinter(const std::function<void(sim::PrinterSim&)>& arrange = {}) { return printers.Add(arrange); }

    // Writes a hosts file of these addresses and opens it with the window's button.
    void OpenHosts(const std::vector<std::string>& addresses)
    {
        const QString path = dir.filePath(QStringLiteral("hosts.txt"));
        {
            std::ofstream file(path.toStdString());
            file << "# the shop's printers\n";
            for (const std::string& address : addresses)
                file << address << "\n";
        }
        tp.prompter.fileAnswers.push_back(path);
        Click("openHosts");
    }

    // Writes a file of this name with these bytes; gives its path.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        std::ofstream file(path.toStdString(), std::ios::binary);
        file.write(bytes.constData(), bytes.size());
        return path;
    }

    template <class T = QWidget>
    T* Control(const char* name) const
    {
        T* widget = dlg->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Clicks a button as a user can: only when it is shown and enabled.
    void Click(const char* name)
    {
        auto* button = Control<QPushButton>(name);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name << " cannot be clicked";
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QTableView* Table() const { return Control<QTableView>("printers"); }

    // A cell as a screen reader reads it, by the row's place in the table as shown. The offscreen
    // platform has no accessibility bridge, so nothing keeps a tree built earlier up to date: the
    // table's is built afresh for each read, as for a screen reader that starts then.
    QString Cell(int row, int column) const
    {
        if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(Table()))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(Table());
        if (!table || !table->tableInterface())
            return QStringLiteral("(no accessible table)");
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
    }

    // The row shown for an address, or -1.
    int RowOf(const std::string& address) const
    {
        for (int row = 0; row < Table()->model()->rowCount(); ++row)
            if (Cell(row, CPrintersDlg::kAddress).toStdString() == address)
                return row;
        return -1;
    }

    QString CellOf(const std::string& address, int column) const { return Cell(RowOf(address), column); }

    // Waits, within a bound, until the condition holds, the window taking events meanwhile.
    static ::testing::AssertionResult WaitUntil(const std::function<bool()>& condition, const char* what,
                                                int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < timeoutMs)
            QTest::qWait(10);
        if (!condition())
            return ::testing::AssertionFailure() << "not within " << timeoutMs << " ms: " << what;
        return ::testing::AssertionSuccess();
    }

    // Waits, within a bound, until no round runs.
    ::testing::AssertionResult WaitForRound(int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (dlg->RoundRunning() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        if (dlg->RoundRunning())
            return ::testing::AssertionFailure() << "the round still runs after " << timeoutMs << " ms";
        return ::testing::AssertionSuccess();
    }

    TestPlatform tp;
    QTemporaryDir dir;
    LoopbackPrinters printers;
    std::vector<std::unique_ptr<sim::TcpPrinterServer>>& servers = printers.servers;
    std::unique_ptr<CPrintersDlg> dlg;
};
