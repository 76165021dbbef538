/*
 * Turns a status record into a fixed 292-byte image and back, and checks whether a file's bytes
 * could be such an image. Save encodes the record and hands the image to the file layer. Load and
 * Read both go through LoadChecked, which reads the file, runs Check, and only then copies values
 * into the record. Load takes just the rows a load keeps; Read takes every row. The two name
 * helpers deal only with the ".sts" ending.
 */
#include "settings/StatusFile.h"

#include "platform/Files.h"
#include "settings/PrinterSettings.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace statusfile {

namespace {

// Bytes per row: nine four-byte slots. Slot 0 is a spare and slots 1 to 8 hold pins 1 to 8. Eight
// rows take 288 bytes and the font choice 4 more, which gives kSize of 292.
constexpr size_t kRowSize = 9 * 4;
// Rows a load takes from a file: switches 1, 2, 11 and 12.
constexpr size_t kLoadedRows[] = {0, 1, 6, 7};
// A status file is 292 bytes; anything much larger is no status file, and is not read whole.
constexpr size_t kMaxRead = 1 << 20;

// Writes the low byte first. Going through uint32_t keeps the shifts defined for negative values:
// -1 becomes FF FF FF FF, and 1 becomes 01 00 00 00.
void PutInt(uint8_t* at, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The inverse of PutInt: bytes FE FF FF FF give back -2.
int32_t GetInt(const uint8_t* at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

} // namespace

// The image starts zeroed, so any byte not written stays 0. The font choice goes at byte 288, just
// after the eighth row.
std::array<uint8_t, kSize> Encode(const PrinterStatus& status)
{
    std::array<uint8_t, kSize> image{};
    for (size_t row = 0; row < status.switches.size(); ++row)
        for (size_t slot = 0; slot < 9; ++slot)
            PutInt(image.data() + row * kRowSize + slot * 4, status.switches[row].pin[slot]);
    PutInt(image.data() + 8 * kRowSize, status.doubleByteFont);
    return image;
}

// The image is zeroed before the copy, so short input reads as zeros. With 100 bytes, rows 0 and 1
// (bytes 0 to 71) come from the input, while rows 6 and 7 and the font choice read as 0.
void Apply(const uint8_t* bytes, size_t size, PrinterStatus& status)
{
    std::array<uint8_t, kSize> image{};
    std::memcpy(image.data(), bytes, std::min(size, kSize));
    for (size_t row : kLoadedRows)
        for (size_t slot = 0; slot < 9; ++slot)
            status.switches[row].pin[slot] = GetInt(image.data() + row * kRowSize + slot * 4);
    status.doubleByteFont = GetInt(image.data() + 8 * kRowSize);
}

// Returns at the first value that fails, naming it. A pin holding 5 gives "... memory switch N pin
// k holds 5, where a status file holds 0, 1, 2 or -1". The size test comes first, so the later
// reads stay inside the bytes.
std::string Check(const uint8_t* bytes, size_t size)
{
    if (size < kSize)
        return "it is not a status file: it has " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
               ", and a status file has " + std::to_string(kSize);
    const auto notStatus = [](const std::string& what, int32_t value, const std::string& held) {
        return "it is not a status file: " + what + " holds " + std::to_string(value) + ", where a status file holds " +
               held;
    };
    for (size_t row = 0; row < kSwitchNumbers.size(); ++row) {
        const std::string name = "memory switch " + std::to_string(kSwitchNumbers[row]);
        for (size_t slot = 0; slot < 9; ++slot) {
            const int32_t value = GetInt(bytes + row * kRowSize + slot * 4);
            if (slot == 0 && value != 0)
                return notStatus("the spare value of " + name, value, "0");
            if (slot > 0 && (value < -1 || value > Off))
                return notStatus(name + " pin " + std::to_string(slot), value, "0, 1, 2 or -1");
        }
    }
    const int32_t font = GetInt(bytes + 8 * kRowSize);
    if (font < -1 || font >= static_cast<int32_t>(printersettings::kDoubleByteFonts.size()))
        return notStatus("the double-byte font choice", font,
                         "-1 to " + std::to_string(printersettings::kDoubleByteFonts.size() - 1));
    return {};
}

bool HasStatusExtension(const std::string& path)
{
    // A name shorter than the three letters cannot end in them.
    return path.size() >= 3 && path.compare(path.size() - 3, 3, "sts") == 0;
}

// Only the part after the last '/' is looked at, so a dot in a folder name does not count. "a.b/c"
// becomes "a.b/c.sts", ".hidden" becomes ".hidden.sts", "x.txt" stays as it is, and a path ending
// in '/' is returned unchanged.
std::string WithStatusExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot makes a hidden name, not an extension.
    const size_t dot = name.find_last_of('.');
    if (name.empty() || (dot != std::string::npos && dot > 0))
        return path;
    return path + ".sts";
}

// Passes the file layer's outcome through; fileSize stays 0 for a save.
Result Save(const std::string& path, const PrinterStatus& status)
{
    const std::array<uint8_t, kSize> image = Encode(status);
    const files::SaveResult saved = files::Save(path, image);
    return {saved.ok, saved.reason};
}

namespace {

// take runs only after Check has passed, so a refused or unreadable file leaves the record
// untouched. A refusal still reports the file's size, while a failed read reports 0.
Result LoadChecked(const std::string& path, const std::function<void(const uint8_t*)>& take)
{
    const files::LoadResult loaded = files::Load(path, kMaxRead);
    if (!loaded.ok)
        return {false, loaded.reason};
    if (std::string refused = Check(loaded.bytes.data(), loaded.bytes.size()); !refused.empty())
        return {false, std::move(refused), loaded.bytes.size()};
    take(loaded.bytes.data());
    return {true, {}, loaded.bytes.size()};
}

} // namespace

Result Load(const std::string& path, PrinterStatus& status)
{
    // Passes kSize rather than the file's size: Check has already required at least that many
    // bytes, so Apply takes exactly the image and ignores any extra.
    return LoadChecked(path, [&status](const uint8_t* bytes) { Apply(bytes, kSize, status); });
}

Result Read(const std::string& path, PrinterStatus& record)
{
    // Reads straight from the file's bytes without Apply's zero-filled copy, because Check has
    // already required at least kSize of them.
    return LoadChecked(path, [&record](const uint8_t* bytes) {
        for (size_t row = 0; row < record.switches.size(); ++row)
            for (size_t slot = 0; slot < 9; ++slot)
                record.switches[row].pin[slot] = GetInt(bytes + row * kRowSize + slot * 4);
        record.doubleByteFont = GetInt(bytes + 8 * kRowSize);
    });
}

} // namespace statusfile
