/*
 * Converts dialog units to pixels from the font's metrics, places controls on a dialog tagged with
 * an id, finds them again by that tag, and paints the application icon. The constructor must run
 * before Place, because it sets the units that Rect and the dialog's fixed size use.
 */
#include "ui/DialogBuilder.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

DialogBuilder::DialogBuilder(QDialog* dialog, const QString& caption, int width, int height, const QString& fontFamily,
                             int pointSize)
    : m_dialog(dialog)
{
    QFont font(fontFamily, pointSize);
    // DejaVu Sans is a fallback for when the first family is not installed.
    font.setFamilies({fontFamily, QStringLiteral("DejaVu Sans")});
    dialog->setFont(font);
    dialog->setWindowTitle(caption);
    QFontMetricsF metrics(font);
    // The average is taken over all 52 letters: a 6.5-pixel average gives a horizontal unit of
    // 1.625 pixels. A zero metric keeps the default unit.
    const double average =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    if (average > 0)
        m_unitX = average / 4.0;
    if (metrics.height() > 0)
        m_unitY = metrics.height() / 8.0;
    dialog->setFixedSize(Rect(0, 0, width, height).size());
}

QRect DialogBuilder::Rect(int x, int y, int width, int height) const
{
    // Each edge is rounded on its own: with unitX 1.5, x 3 and width 10 give left 5 (4.5 rounded
    // up) and width 15.
    return QRect(qRound(x * m_unitX), qRound(y * m_unitY), qRound(width * m_unitX), qRound(height * m_unitY));
}

void DialogBuilder::PlaceWidget(QWidget* widget, int id, int x, int y, int width, int height, const QString& name)
{
    widget->setParent(m_dialog);
    widget->setGeometry(Rect(x, y, width, height));
    widget->setProperty("controlId", id);
    // Only a control without a text of its own is given a name. Labels, buttons and group boxes
    // keep Qt's own, which follows their text as it changes; a fixed copy would go on
    // announcing the first text.
    if (!name.isEmpty())
        widget->setAccessibleName(name);
    // Only positive ids are named control<id>, so -1 static texts get no object name.
    if (id > 0)
        widget->setObjectName(QStringLiteral("control%1").arg(id));
}

QWidget* FindControl(QWidget* root, int id)
{
    if (!root)
        return nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // The ok flag keeps a widget without the property from matching an id of 0.
        bool ok = false;
        if (w->property("controlId").toInt(&ok) == id && ok)
            return w;
    }
    return nullptr;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // u scales a 16-unit drawing grid to each size: 1, 2 or 3 pixels per unit.
        const double u = size / 16.0;
        // A receipt coming out of a small printer.
        p.setBrush(QColor(245, 245, 240));
        p.setPen(QPen(QColor(90, 90, 90), u * 0.6));
        p.drawRect(QRectF(4 * u, 1 * u, 8 * u, 7 * u));
        p.setPen(QPen(QColor(140, 140, 140), u * 0.5));
        for (int line = 0; line < 3; ++line)
            p.drawLine(QPointF(5.5 * u, (3 + 1.6 * line) * u), QPointF(10.5 * u, (3 + 1.6 * line) * u));
        p.setPen(QPen(QColor(40, 40, 60), u * 0.6));
        p.setBrush(QColor(52, 84, 140));
        p.drawRoundedRect(QRectF(1 * u, 7 * u, 14 * u, 8 * u), 1.5 * u, 1.5 * u);
        p.setBrush(QColor(120, 220, 120));
        p.drawEllipse(QPointF(12.5 * u, 12.5 * u), 0.9 * u, 0.9 * u);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
