/*
 * Answers each Prompter call from queues a test fills and records what was asked. Each answer is
 * taken from the front of its deque and removed, so answers are used once and in order. An empty
 * deque gives the default: false for a question, no file for a file dialog, IDCANCEL for a modal
 * run. Clear empties the records but leaves unused answers and handlers in place.
 */
#include "fakes/RecordingPrompter.h"

#include <QDialog>
#include <QStringList>

void RecordingPrompter::MessageBox(QWidget* owner, const QString& text, const QString& title, MsgIcon icon)
{
    messages.push_back({owner, title, text, icon});
}

bool RecordingPrompter::Question(QWidget* owner, const QString& text, const QString& title)
{
    // onQuestion runs before the answer is taken, so it can still push to questionAnswers for this
    // very question.
    questions.push_back({owner, title, text, MsgIcon::Information});
    if (onQuestion)
        onQuestion();
    if (questionAnswers.empty())
        return false;
    const bool answer = questionAnswers.front();
    questionAnswers.pop_front();
    return answer;
}

std::optional<ChosenFile> RecordingPrompter::ChooseFile(QWidget*, const FileDialogRequest& request)
{
    fileRequests.push_back(request);
    if (fileAnswers.empty())
        return std::nullopt;
    // Swapped out, not copied: a copy of the optional makes GCC warn of a QString it wrongly
    // thinks may be uninitialised.
    std::optional<QString> answer;
    answer.swap(fileAnswers.front());
    fileAnswers.pop_front();
    // A nullopt entry is a cancelled dialog and uses up no file type. An answered one takes type 0
    // when no type is queued.
    if (!answer)
        return std::nullopt;
    int type = 0;
    if (!fileTypeAnswers.empty()) {
        type = fileTypeAnswers.front();
        fileTypeAnswers.pop_front();
    }
    return ChosenFile{std::move(*answer), type};
}

int RecordingPrompter::RunModal(QDialog& dialog)
{
    modalTitles.push_back(dialog.windowTitle());
    if (modalHandlers.empty())
        return IDCANCEL;
    // The handler is moved out and popped before it runs, so a handler that itself runs a modal
    // dialog gets the next handler.
    auto handler = std::move(modalHandlers.front());
    modalHandlers.pop_front();
    return handler(dialog);
}

QStringList RecordingPrompter::Texts() const
{
    QStringList out;
    for (const auto& m : messages)
        out << m.text;
    return out;
}

void RecordingPrompter::Clear()
{
    messages.clear();
    fileRequests.clear();
    modalTitles.clear();
    questions.clear();
}
