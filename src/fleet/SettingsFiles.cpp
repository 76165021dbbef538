/*
 * Wraps the profile loaders so that a failure comes back as one text prefixed with the file name
 * as the user gave it, and success as no text.
 */
#include "fleet/SettingsFiles.h"

#include "settings/ProfileFile.h"

#include <QFile>

namespace fleet {

std::optional<QString> LoadSettingsFile(const QString& name, profile::Profile& loaded)
{
    QString error;
    // encodeName gives the name in the file system's encoding.
    if (!profile::LoadSettingsFile(QFile::encodeName(name).toStdString(), loaded, error))
        return QStringLiteral("%1: %2").arg(name, error);
    return std::nullopt;
}

std::optional<QString> LoadProfileFile(const QString& name, profile::Profile& loaded)
{
    QString error;
    if (!profile::Load(QFile::encodeName(name).toStdString(), loaded, error))
        return QStringLiteral("%1: %2").arg(name, error);
    return std::nullopt;
}

} // namespace fleet
