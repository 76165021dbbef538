/*
 * Connects profile files to the JSON parser and writer and to the status file reader. Load reads
 * bytes under a size cap and parses them. Save serializes the profile and hands the bytes to the
 * file layer. LoadSettingsFile chooses by extension and turns a status record into a profile.
 */
#include "settings/ProfileFile.h"

#include "platform/Files.h"
#include "settings/ProfileJson.h"
#include "settings/StatusFile.h"

#include <QByteArray>

#include <cstdint>
#include <span>

namespace profile {

bool Load(const std::string& path, Profile& profile, QString& error)
{
    const files::LoadResult file = files::Load(path, kMaxFileBytes);
    if (!file.ok) {
        error = QString::fromStdString(file.reason);
        return false;
    }
    const QByteArray json(reinterpret_cast<const char*>(file.bytes.data()), static_cast<qsizetype>(file.bytes.size()));
    // Parse fills a separate profile and assigns it only on success, so a failed load leaves the
    // caller's profile untouched.
    return Parse(json, profile, error);
}

bool Save(const std::string& path, const Profile& profile, QString& error)
{
    const QByteArray json = ToJson(profile);
    const files::SaveResult saved = files::Save(
        path, std::span(reinterpret_cast<const uint8_t*>(json.constData()), static_cast<size_t>(json.size())));
    if (!saved.ok)
        error = QString::fromStdString(saved.reason);
    return saved.ok;
}

bool LoadSettingsFile(const std::string& path, Profile& profile, QString& error)
{
    // The profile extension is checked first; a status file only passes if the name does not end
    // like a profile.
    if (HasProfileExtension(path))
        return Load(path, profile, error);
    if (!statusfile::HasStatusExtension(path)) {
        error = QStringLiteral("not a status file (*.sts) or a profile (*.talo.json)");
        return false;
    }
    PrinterStatus record;
    if (const statusfile::Result read = statusfile::Read(path, record); !read.ok) {
        error = QString::fromStdString(read.reason);
        return false;
    }
    // profile is replaced only after the status read succeeds.
    profile = FromStatusRecord(record);
    return true;
}

} // namespace profile
