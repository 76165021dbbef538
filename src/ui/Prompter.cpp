#include "ui/Prompter.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>

void RealPrompter::MessageBox(QWidget* owner, const QString& text, const QString& title, MsgIcon icon)
{
    if (m_ending) {
        std::fprintf(stderr, "talo: %s: %s\n", qPrintable(title), qPrintable(text));
        return;
    }
    QMessageBox::Icon qicon = QMessageBox::Warning;
    if (icon == MsgIcon::Information)
        qicon = QMessageBox::Information;
    else if (icon == MsgIcon::Error)
        qicon = QMessageBox::Critical;
    QMessageBox box(qicon, title, text, QMessageBox::Ok, owner);
    box.exec();
}

bool RealPrompter::Question(QWidget* owner, const QString& text, const QString& title)
{
    if (m_ending)
        return false;
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::vector<FileType> FileTypesFromMfc(const QString& mfcFilter)
{
    const QStringList parts = mfcFilter.split('|');
    std::vector<FileType> types;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        FileType type{parts[i], {}};
        for (const QString& piece : parts[i + 1].split(';')) {
            const QString pattern = piece.trimmed();
            if (pattern.isEmpty())
                continue;
            type.patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
        }
        types.push_back(type);
    }
    return types;
}

void SetUpFileDialog(QFileDialog& dialog, const FileDialogRequest& request)
{
    // Qt's own dialog on every desktop, so the file types read as written and their patterns
    // work as below; a desktop's own dialog may show and read them its own way.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Each type goes to Qt as "shown (patterns)", Qt's only way to give patterns other than
    // those in the text; without the details Qt shows just the text as written.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    for (const FileType& type : FileTypesFromMfc(request.filter))
        filters << QStringLiteral("%1 (%2)").arg(type.shown, type.patterns.join(' '));
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (request.hideReadOnly)
        dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.initialName.isEmpty() && !request.initialName.contains('*'))
        dialog.selectFile(request.initialName);
}

std::optional<QString> Prompter::FileDialog(QWidget* owner, const FileDialogRequest& request)
{
    std::optional<ChosenFile> chosen = ChooseFile(owner, request);
    if (!chosen)
        return std::nullopt;
    return std::move(chosen->path);
}

std::optional<ChosenFile> RealPrompter::ChooseFile(QWidget* owner, const FileDialogRequest& request)
{
    if (m_ending)
        return std::nullopt;
    QFileDialog dialog(owner);
    SetUpFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The types are given in the filter's order, so a type's place in the list is its position.
    // With the patterns hidden, Qt names the selected type by its text alone.
    const QString selected = dialog.selectedNameFilter();
    const std::vector<FileType> types = FileTypesFromMfc(request.filter);
    int type = 0;
    for (size_t i = 0; i < types.size(); ++i)
        if (selected == types[i].shown || selected == dialog.nameFilters().value(static_cast<qsizetype>(i))) {
            type = static_cast<int>(i);
            break;
        }
    return ChosenFile{dialog.selectedFiles().first(), type};
}

int RealPrompter::RunModal(QDialog& dialog)
{
    if (m_ending)
        return IDCANCEL;
    // reject() and the close box end a run with 0: that is a cancel.
    const int result = dialog.exec();
    return result == QDialog::Rejected ? IDCANCEL : result;
}

void RealPrompter::EndModalRuns()
{
    m_ending = true;
    // Hiding the innermost modal window makes the one below it the innermost. Each run ends
    // once the runs above it have returned.
    for (int guard = 0; guard < 100; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->hide();
    }
}
