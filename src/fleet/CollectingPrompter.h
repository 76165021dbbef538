#pragma once
#include "platform/Notifier.h"

#include <string>
#include <vector>

// The prompts of one printer's job in a round of printers: nobody is there to answer each
// printer, so the messages a link would show are kept for the printer's result, questions are
// answered no, and no window is asked anything.
class CollectingPrompter : public Notifier {
public:
    void MessageBox(QWidget* owner, const QString& text, const QString& title, MsgIcon icon) override;
    bool Question(QWidget* owner, const QString& text, const QString& title) override;

    // The texts of the messages, in order; taken away by the call.
    std::vector<std::string> TakeMessages();

private:
    std::vector<std::string> m_messages;
};
