#pragma once
#include "platform/Notifier.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QDialog;
class QFileDialog;
class QWidget;

// Return codes of modal runs, as the dialogs of the program use them.
enum DialogResult { IDOK = 1, IDCANCEL = 2 };

struct FileDialogRequest {
    bool save = false;
    QString title;            // the platform's own when empty
    QString initialName;      // "command.bin", "*.bin"
    QString filter;           // "Binary files(*.bin)|*.bin|All files(*.*)|*.*||"
    QString defaultExtension; // "bin"
    bool hideReadOnly = true;
    bool overwritePrompt = false;
};

// What the user chose in a file dialog: the file, and the file type selected in the dialog's
// list with it (its position in the request's filter; 0, the first, is selected at the start).
struct ChosenFile {
    QString path;
    int type = 0;
};

// Everything the windows ask the user modally: the notifier's message boxes and questions,
// file dialogs, and the modal run of the program's own dialogs. Only the real implementation
// touches QMessageBox, QFileDialog or QDialog::exec.
class Prompter : public Notifier {
public:
    // The chosen path, or nothing when the user cancelled.
    std::optional<QString> FileDialog(QWidget* owner, const FileDialogRequest& request);
    // The chosen path and file type, or nothing when the user cancelled.
    virtual std::optional<ChosenFile> ChooseFile(QWidget* owner, const FileDialogRequest& request) = 0;
    // Runs the dialog modally and gives IDOK, IDCANCEL or whatever the dialog ended with.
    virtual int RunModal(QDialog& dialog) = 0;
    // The program is ending (asked to by a signal): every modal run still going ends as if
    // cancelled, innermost first, and from now on nothing is asked any more: message boxes go
    // to standard error, questions are answered No, file dialogs and modal runs are cancelled
    // without showing. A prompter that runs nothing modally has nothing to end.
    virtual void EndModalRuns() {}
};

class RealPrompter : public Prompter {
public:
    void MessageBox(QWidget* owner, const QString& text, const QString& title, MsgIcon icon) override;
    bool Question(QWidget* owner, const QString& text, const QString& title) override;
    std::optional<ChosenFile> ChooseFile(QWidget* owner, const FileDialogRequest& request) override;
    int RunModal(QDialog& dialog) override;
    void EndModalRuns() override;

private:
    bool m_ending = false;
};

// One entry of a file dialog's list of file types: the text shown, exactly as written, and the
// name patterns it lets through.
struct FileType {
    QString shown;
    QStringList patterns;
    bool operator==(const FileType&) const = default;
};

// Reads a filter of the form "Binary files(*.bin)|*.bin|All files(*.*)|*.*||": pairs of shown
// text and patterns (separated by ';'), up to the first empty text. "*.*" means every file
// there; here it would only let through names with a dot, so it becomes "*".
std::vector<FileType> FileTypesFromMfc(const QString& mfcFilter);

// Prepares Qt's file dialog as RealPrompter shows it for the request.
void SetUpFileDialog(QFileDialog& dialog, const FileDialogRequest& request);
