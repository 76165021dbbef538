/*
 * Builds a frameless, always-on-top wait box sized in dialog units and centres it over its owner
 * or the primary screen. It refuses every close request, so only its owner can hide it.
 */
#include "status/CWaitDlg.h"

#include "ui/DialogBuilder.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

CWaitDlg::CWaitDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    DialogBuilder b(this, QString(), 190, 35);
    // Without a caption the window system draws no frame: the box draws its own border.
    auto* border = b.Place(new QFrame, -1, 0, 0, 190, 35, QStringLiteral("Border"));
    border->setFrameShape(QFrame::Box);
    auto* text = b.Place(new QLabel(QStringLiteral("Please wait...... During Initializing")), -1, 10, 13, 170, 9);
    text->setAlignment(Qt::AlignCenter);
}

void CWaitDlg::ShowCentred()
{
    QRect area;
    // An owner that is not yet visible gives no useful area, so the screen's work area is used
    // instead; with neither, the box is shown where it already is.
    if (parentWidget() && parentWidget()->isVisible())
        area = parentWidget()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - rect().center());
    show();
    activateWindow();
    setFocus();
}

void CWaitDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
}
