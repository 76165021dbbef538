/*
 * Keeps message and question texts in order instead of showing them; every question is answered
 * false.
 */
#include "fleet/CollectingPrompter.h"

void CollectingPrompter::MessageBox(QWidget*, const QString& text, const QString&, MsgIcon)
{
    m_messages.push_back(text.toStdString());
}

bool CollectingPrompter::Question(QWidget*, const QString& text, const QString&)
{
    m_messages.push_back(text.toStdString());
    return false;
}

std::vector<std::string> CollectingPrompter::TakeMessages()
{
    std::vector<std::string> taken;
    // The swap leaves the collector empty for the messages that follow.
    taken.swap(m_messages);
    return taken;
}
