#pragma once
#include "ui/Prompter.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// Records every message box and answers file dialogs and modal runs from a script.
class RecordingPrompter : public Prompter {
public:
    struct Message {
        QWidget* owner;
        QString title;
        QString text;
        MsgIcon icon;
    };

    void MessageBox(QWidget* owner, const QString& text, const QString& title, MsgIcon icon) override;
    // Recorded in questions (icon field unused) and answered from questionAnswers; No when
    // none is left.
    bool Question(QWidget* owner, const QString& text, const QString& title) override;
    std::optional<ChosenFile> ChooseFile(QWidget* owner, const FileDialogRequest& request) override;
    int RunModal(QDialog& dialog) override;

    // Answers, used in order. A file dialog with no answer left is cancelled; a modal run with
    // no handler left ends with IDCANCEL.
    std::deque<std::optional<QString>> fileAnswers;
    // The file type chosen with each answer that is not a cancel, in order; the first type (the
    // one a dialog starts with) when none is left.
    std::deque<int> fileTypeAnswers;
    std::deque<std::function<int(QDialog&)>> modalHandlers;
    std::deque<bool> questionAnswers;

    std::vector<Message> messages;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<QString> modalTitles; // window titles of the dialogs run modally
    std::vector<Message> questions;
    // Runs while a question is asked, before it is answered (to see what the program does meanwhile).
    std::function<void()> onQuestion;

    QStringList Texts() const;
    void Clear();
};
