#pragma once
#include "app/CMainDlg.h"
#include "fakes/Controls.h"
#include "fakes/TestPlatform.h"
#include "ui/DialogBuilder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// What Check Communication sends, in order, on every link.
inline const std::vector<uint8_t> kIdentificationBytes = {
    0x1B, 0x40,       // ESC @
    0x1B, 0x3D, 0x01, // ESC = 1
    0x1D, 0x61, 0x00, // GS a 0
    0x1D, 0x49, 0x03, // GS I 3
    0x1D, 0x49, 0x42, // GS I 66
    0x1D, 0x49, 0x43, // GS I 67
};

// The six lists of the communication settings, in the window's order: port, baud rate, data
// bits, parity, stop bits, flow control.
inline constexpr int kSettingLists[] = {CMainDlg::kPortId,   CMainDlg::kBaudRateId, CMainDlg::kDataBitsId,
                                        CMainDlg::kParityId, CMainDlg::kStopBitsId, CMainDlg::kFlowControlId};

// A main window on the test platform, with a supported printer on COM1.
class MainDlgTest : public ::testing::Test {
public:
    void SetUp() override { printer = &tp.serial.Attach("COM1"); }

    CMainDlg& Dlg()
    {
        if (!dlg) {
            dlg = std::make_unique<CMainDlg>(tp.platform, QString());
            dlg->SetUsbTrialLog([this](const std::string& line) { usbTrialLines.push_back(line); });
        }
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
    // Chooses "USB"; the lines the USB search tells go to usbTrialLines.
    void ChooseUsb() { Click(CMainDlg::kUsbId); }
    // Enabled state of Check Communication, Self Test, Run Manager, Command Test Editor.
    std::vector<bool> ButtonStates()
    {
        return {Ctl(CMainDlg::kCheckCommunicationId)->isEnabled(), Ctl(CMainDlg::kSelfTestId)->isEnabled(),
                Ctl(CMainDlg::kRunManagerId)->isEnabled(), Ctl(CMainDlg::kCommandTestEditorId)->isEnabled()};
    }
    static std::vector<bool> NotConnected() { return {true, false, false, false}; }
    static std::vector<bool> ConnectedState() { return {false, true, true, true}; }

    TestPlatform tp;
    sim::PrinterSim* printer = nullptr;
    std::unique_ptr<CMainDlg> dlg;
    std::vector<std::string> usbTrialLines;
};
