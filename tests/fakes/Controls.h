#pragma once
#include "ui/DialogBuilder.h"

#include <QAbstractButton>
#include <QWidget>
#include <gtest/gtest.h>

// Finding and using a window's controls by identifier, as a user would: a control that is
// missing, hidden or disabled cannot be clicked, and trying fails the test.
namespace controls {

template <class T = QWidget>
T* Find(QWidget* root, int id)
{
    T* control = Control<T>(root, id);
    EXPECT_NE(control, nullptr) << "no control " << id << " of the expected kind";
    return control;
}

// Whether a user could reach the control now: it exists, is shown and is enabled.
inline ::testing::AssertionResult Usable(QWidget* root, int id)
{
    QWidget* w = FindControl(root, id);
    if (!w)
        return ::testing::AssertionFailure() << "no control " << id;
    if (!w->isEnabled())
        return ::testing::AssertionFailure() << "control " << id << " is disabled";
    if (root->isVisible() && !w->isVisible())
        return ::testing::AssertionFailure() << "control " << id << " is hidden";
    if (!root->isVisible() && w->isHidden())
        return ::testing::AssertionFailure() << "control " << id << " is hidden";
    return ::testing::AssertionSuccess();
}

// Clicks a button, check box or radio button; fails the test if a user could not.
inline void Click(QWidget* root, int id)
{
    ASSERT_TRUE(Usable(root, id));
    auto* button = Control<QAbstractButton>(root, id);
    ASSERT_NE(button, nullptr) << "control " << id << " is not a button";
    button->click();
}

} // namespace controls
