/*
 * Shows Qt message boxes and file dialogs for RealPrompter and runs modal dialogs. It turns a
 * filter written as "label|patterns|label|patterns" into Qt's name-filter form, and reports a
 * rejected dialog as IDCANCEL.
 */
#include "platform/Prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

void RealPrompter::MessageBox(QWidget* owner, const QString& text, const QString& title, MsgIcon icon)
{
    // Any icon other than Information or Error gets the warning icon.
    QMessageBox::Icon qicon = QMessageBox::Warning;
    if (icon == MsgIcon::Information)
        qicon = QMessageBox::Information;
    else if (icon == MsgIcon::Error)
        qicon = QMessageBox::Critical;
    QMessageBox box(qicon, title, text, QMessageBox::Ok, owner);
    box.exec();
}

QString QtFilterFromMfc(const QString& mfcFilter)
{
    QStringList parts = mfcFilter.split('|');
    QStringList out;
    // Walks the pieces in label and pattern pairs; an unpaired last piece is dropped. For example,
    // "Text (*.txt)|*.txt;*.log||" gives "Text (*.txt) (*.txt *.log)", and the empty label ends
    // the loop.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}

std::optional<QString> RealPrompter::FileDialog(QWidget* owner, const FileDialogRequest& request)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QtFilterFromMfc(request.filter));
    dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (request.hideReadOnly)
        dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.initialName.isEmpty() && !request.initialName.contains('*'))
        dialog.selectFile(request.initialName);
    // A cancelled dialog or one with no selection gives no name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

int RealPrompter::RunModal(QDialog& dialog)
{
    // reject() and the close box end a run with 0: that is a cancel.
    const int result = dialog.exec();
    // Other results, Accepted (1) or a code passed to done(), are returned unchanged.
    return result == QDialog::Rejected ? IDCANCEL : result;
}
