#include "startup/QtNotices.h"

#include <QString>
#include <QtGlobal>

namespace {

// The handler installed before ours: Qt gives its default one back when none was.
QtMessageHandler g_next = nullptr;

void PassOnAllButTheNotice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    g_next(type, context, message);
}

} // namespace

void QuietenRuntimeDirNotice()
{
    if (!g_next)
        g_next = qInstallMessageHandler(PassOnAllButTheNotice);
}
