#pragma once
#include <QFont>
#include <QRect>
#include <QString>

class QWidget;
class QDialog;

// Lays out controls at positions given in dialog units, which follow the font: one horizontal
// unit is a quarter of the font's average character width, one vertical unit an eighth of its
// height.
class DialogBuilder {
public:
    // Gives the dialog its caption, font and client size (in dialog units).
    DialogBuilder(QDialog* dialog, const QString& caption, int width, int height,
                  const QString& fontFamily = QStringLiteral("MS Sans Serif"), int pointSize = 8);

    QRect Rect(int x, int y, int width, int height) const;
    // Places a control and tags it with its identifier (the dynamic property controlId, -1 for
    // static texts and group boxes). name is the accessible name of a control that shows no
    // text of its own (an edit field, a progress bar); controls with a text keep Qt's name,
    // which follows the text.
    template <class T>
    T* Place(T* widget, int id, int x, int y, int width, int height, const QString& name = {})
    {
        PlaceWidget(widget, id, x, y, width, height, name);
        return widget;
    }

private:
    void PlaceWidget(QWidget* widget, int id, int x, int y, int width, int height, const QString& name);

    QDialog* m_dialog;
    double m_unitX = 1.5;
    double m_unitY = 1.625;
};

// The control with this identifier under root, or null.
QWidget* FindControl(QWidget* root, int id);

template <class T>
T* Control(QWidget* root, int id)
{
    return qobject_cast<T*>(FindControl(root, id));
}

// The application icon, drawn rather than shipped as an image.
class QIcon;
QIcon AppIcon();
