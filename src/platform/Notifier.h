#pragma once
#include <QString>

class QWidget;

enum class MsgIcon { Warning, Information, Error };

// Tells the user something, or asks a yes-or-no question: what the links and the exchanges may
// need of whoever runs them. The windows show message boxes; the command line keeps the texts
// for its report and answers no.
class Notifier {
public:
    virtual ~Notifier() = default;
    // owner: the window the message belongs to, or none.
    virtual void MessageBox(QWidget* owner, const QString& text, const QString& title, MsgIcon icon) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Question(QWidget* owner, const QString& text, const QString& title) = 0;
};
