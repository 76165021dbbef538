/*
 * Tests CIpAddressCtrl, an IPv4 address control of four fields, through its word and field
 * setters, keys typed into it and a clipboard paste. SetUp shows the control, makes it the active
 * window and focuses and selects the first field, so key clicks reach it. Shown joins the four
 * field values with dots.
 */
#include "app/CIpAddressCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

class IpAddressCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctrl.show();
        QApplication::setActiveWindow(&ctrl);
        ctrl.Field(0)->setFocus();
        ctrl.Field(0)->selectAll();
    }
    QString Shown() const
    {
        const auto f = ctrl.Fields();
        return QStringLiteral("%1.%2.%3.%4").arg(f[0]).arg(f[1]).arg(f[2]).arg(f[3]);
    }
    CIpAddressCtrl ctrl;
};

TEST_F(IpAddressCtrlTest, AddressIsOneWordWithTheFirstFieldOnTop)
{
    // The word's bytes from the top down, C0, A8, 01 and 64, are 192, 168, 1 and 100.
    ctrl.SetAddress(0xC0A80164u);
    EXPECT_EQ(Shown(), "192.168.1.100");
    ctrl.SetAddress(10, 0, 0, 255);
    EXPECT_EQ(ctrl.Address(), 0x0A0000FFu);
}

TEST_F(IpAddressCtrlTest, TypingADottedAddressFillsTheFields)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"192.168.1.5", "192.168.1.5"}, // full fields move on by themselves
        {"10.0.0.7", "10.0.0.7"},       // the dot moves on
        {"127.0.0.1", "127.0.0.1"},
    };
    for (const auto& [typed, shown] : cases) {
        for (int i = 0; i < 4; ++i)
            ctrl.Field(i)->clear();
        ctrl.Field(0)->setFocus();
        // Each key goes to whichever field has focus at that moment, so the test follows the
        // control's own moves from field to field.
        for (QChar ch : typed)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        EXPECT_EQ(Shown(), shown) << typed.toStdString();
    }
}

TEST_F(IpAddressCtrlTest, FieldsRefuseValuesAbove255AndPasteFillsAll)
{
    ctrl.Field(0)->clear();
    // The third 9 would make 299, which is above 255, so that key is refused and 29 stays.
    QTest::keyClicks(ctrl.Field(0), QStringLiteral("299"));
    EXPECT_EQ(ctrl.Field(0)->text(), "29");

    QApplication::clipboard()->setText(QStringLiteral("172.16.5.9"));
    ctrl.Field(1)->setFocus();
    QTest::keySequence(ctrl.Field(1), QKeySequence::Paste);
    EXPECT_EQ(Shown(), "172.16.5.9");
}
