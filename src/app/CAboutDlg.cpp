/*
 * Builds the about box with DialogBuilder: the program icon at 32 by 32 pixels, a plain-text label
 * with only an accessible name, a version line, and a default OK button that closes the dialog
 * with result 1.
 */
#include "app/CAboutDlg.h"

#include "ui/DialogBuilder.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    DialogBuilder b(this, QStringLiteral("About TALO"), 235, 55);
    auto* icon = b.Place(new QLabel, -1, 11, 17, 21, 20, QStringLiteral("TALO icon"));
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* blank = b.Place(new QLabel, -1, 40, 10, 119, 8, QStringLiteral("Program name"));
    blank->setTextFormat(Qt::PlainText);
    b.Place(new QLabel(QStringLiteral("TALO Version 1.0")), -1, 40, 25, 119, 8);
    auto* ok = b.Place(new QPushButton(QStringLiteral("OK")), 1, 178, 7, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}
