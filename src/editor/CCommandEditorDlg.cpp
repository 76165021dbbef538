#include "editor/CCommandEditorDlg.h"

// Placeholder until the editor lands.
CCommandEditorDlg::CCommandEditorDlg(const Platform& platform, QWidget* parent)
    : QDialog(parent), m_platform(platform)
{
    setWindowTitle(QStringLiteral("Command Test Editor"));
}
