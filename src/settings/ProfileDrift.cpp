/*
 * Turns a profile into a list of readable entries and compares two profiles through those lists.
 * Entries gives each held setting, pin and status-file choice a JSON-style key, a name and a value
 * in words. Drift looks up each entry of the expected profile in the found one. Diff compares only
 * what both sides hold. When a pin is named on one side only, FindEntry falls back to the other
 * profile's source map, so a pin can still be compared with what that side's source had there.
 */
#include "settings/ProfileDrift.h"

#include "settings/ProfileRules.h"

#include <QStringList>

#include <algorithm>

namespace profile {

using namespace rules;

std::vector<Entry> Entries(const Profile& profile)
{
    std::vector<Entry> entries;
    for (const NamedSetting& setting : NamedSettings())
        if (const std::optional<int32_t>& position = profile.settings.*(setting.field))
            entries.push_back(
                {QLatin1String(setting.key), QLatin1String(setting.name), EntryText(setting.list, *position)});
    if (profile.settings.doubleByteFont)
        entries.push_back({QLatin1String(kDoubleByteKey), QStringLiteral("double-byte font"),
                           EntryText(SettingList::DoubleByteFont, *profile.settings.doubleByteFont)});
    if (profile.settings.powerSave)
        entries.push_back(
            {QLatin1String(kPowerSaveKey), QStringLiteral("power save"), PowerSaveText(*profile.settings.powerSave)});
    if (profile.settings.powerSaveTime)
        entries.push_back({QLatin1String(kPowerSaveTimeKey), QStringLiteral("entrance time (s)"),
                           QString::number(*profile.settings.powerSaveTime)});
    // Keys take the form "switches.11.6", which FindEntry splits on '.' to get the switch and pin
    // numbers back.
    for (const auto& [key, setting] : profile.pins)
        entries.push_back({QStringLiteral("switches.%1.%2").arg(key.first).arg(key.second),
                           QStringLiteral("switch %1 pin %2").arg(key.first).arg(key.second),
                           PinValueWord(key, setting)});
    if (profile.statusFileDoubleByteFont)
        entries.push_back({QLatin1String(kStatusFileFontKey), QStringLiteral("status file's double-byte choice"),
                           EntryText(SettingList::DoubleByteFont, *profile.statusFileDoubleByteFont)});
    return entries;
}

namespace {

bool IsPinKey(const QString& key)
{
    return key.startsWith(u"switches.");
}

// The entry the profile holds under key, or for a pin the profile does not name, what its
// source had there.
std::optional<Entry> FindEntry(const Profile& profile, const std::vector<Entry>& entries, const Entry& wanted)
{
    // Looks first among the side's own entries, matching by key only.
    for (const Entry& entry : entries)
        if (entry.key == wanted.key)
            return entry;
    if (IsPinKey(wanted.key)) {
        // Example: "switches.11.6" splits into "switches", "11" and "6", giving key {11, 6}. The
        // returned entry keeps the wanted key and name but carries the word for the source's
        // value.
        const QStringList parts = wanted.key.split(u'.');
        const PinKey key{parts[1].toInt(), parts[2].toInt()};
        if (const auto found = profile.source.find(key); found != profile.source.end())
            return Entry{wanted.key, wanted.name, PinValueWord(key, found->second)};
    }
    return std::nullopt;
}

// A pin to keep, or a list left without a selection, asks nothing of the printer.
bool LeftToThePrinter(const Entry& entry)
{
    // Only pin entries qualify; a named setting whose text happened to be "keep" would still be
    // compared.
    return IsPinKey(entry.key) && (entry.value == u"keep" || entry.value == u"null");
}

bool Same(const Profile& a, const Profile& b, const Entry& entry, const std::optional<Entry>& other)
{
    // A missing counterpart always counts as a difference.
    if (!other)
        return false;
    // Positions are compared rather than texts, so the two Chinese fonts match. Both optionals
    // hold a value here only because entry came from a's entries and other was found among b's by
    // this same key.
    if (entry.key == QLatin1String(kDoubleByteKey))
        return SameDoubleByteFont(*a.settings.doubleByteFont, *b.settings.doubleByteFont);
    return entry.value == other->value;
}

} // namespace

std::vector<Difference> Drift(const Profile& expected, const Profile& found)
{
    std::vector<Difference> differences;
    // found's entries are built once, not once per expected entry.
    const std::vector<Entry> foundEntries = Entries(found);
    for (const Entry& entry : Entries(expected)) {
        // Pins that expected leaves to the printer ask for nothing, so whatever found has there is
        // accepted.
        if (LeftToThePrinter(entry))
            continue;
        const std::optional<Entry> other = FindEntry(found, foundEntries, entry);
        if (!Same(expected, found, entry, other))
            differences.push_back({entry.key, entry.name, entry.value, other ? other->value : QString()});
    }
    return differences;
}

std::vector<Difference> Diff(const Profile& a, const Profile& b)
{
    std::vector<Difference> differences;
    const std::vector<Entry> aEntries = Entries(a);
    const std::vector<Entry> bEntries = Entries(b);
    for (const Entry& entry : aEntries) {
        // Entries only a holds are not differences here, unlike Drift; a pin is still matched
        // through b's source.
        const std::optional<Entry> other = FindEntry(b, bEntries, entry);
        if (other && !LeftToThePrinter(entry) && !LeftToThePrinter(*other) && !Same(a, b, entry, other))
            differences.push_back({entry.key, entry.name, entry.value, other->value});
    }
    // A pin only b names, compared with what a's source had there.
    for (const Entry& entry : bEntries) {
        // Skips named settings and pins that a names itself, because the first loop has already
        // compared those.
        if (!IsPinKey(entry.key) ||
            std::any_of(aEntries.begin(), aEntries.end(), [&](const Entry& e) { return e.key == entry.key; }))
            continue;
        const std::optional<Entry> other = FindEntry(a, aEntries, entry);
        if (other && !LeftToThePrinter(entry) && !LeftToThePrinter(*other) && other->value != entry.value)
            differences.push_back({entry.key, entry.name, other->value, entry.value});
    }
    return differences;
}

} // namespace profile
