#pragma once
#include "app/CMainDlg.h"
#include "fakes/Controls.h"
#include "fakes/TestPlatform.h"
#include "res/DialogBuilder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>

// A main window on the test platform, with a supported printer on COM1.
class MainDlgTest : public ::testing::Test {
public:
    void SetUp() override { printer = &tp.serial.Attach("COM1"); }

    CMainDlg& Dlg()
    {
        if (!dlg)
            dlg = std::make_unique<CMainDlg>(tp.platform, QString());
        return *dlg;
    }
    QWidget* Ctl(int id)
    {
        QWidget* w = FindControl(&Dlg(), id);
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(Ctl(id)); }
    QComboBox* List(int id) { return qobject_cast<QComboBox*>(Ctl(id)); }
    // As a user clicks: a hidden or disabled control fails the test.
    void Click(int id) { controls::Click(&Dlg(), id); }
    // Enabled state of Check Communication, Self Test, Run Manager, Command Test Editor.
    std::vector<bool> ButtonStates()
    {
        return {Ctl(1001)->isEnabled(), Ctl(1023)->isEnabled(), Ctl(1030)->isEnabled(), Ctl(1033)->isEnabled()};
    }
    static std::vector<bool> NotConnected() { return {true, false, false, false}; }
    static std::vector<bool> ConnectedState() { return {false, true, true, true}; }

    TestPlatform tp;
    sim::PrinterSim* printer = nullptr;
    std::unique_ptr<CMainDlg> dlg;
};
