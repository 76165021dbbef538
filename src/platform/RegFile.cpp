/*
 * Reads text registry export files into a MemoryRegistry. Parse handles a UTF-16LE or UTF-8
 * byte-order mark and requires a version header. After it, Parser::Key handles bracketed lines,
 * which pick or delete a key. Parser::Value handles other lines, which set or delete values and
 * may use continuation lines of hex data. A line not understood is noted by its 1-based number and
 * reading goes on. LoadFolders applies the .reg files of each folder in name order, folders in the
 * order given, and gathers readable problem reports.
 */
#include "platform/RegFile.h"

#include "platform/Files.h"
#include "text/HexText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <optional>

namespace regfile {

namespace {

constexpr size_t kMaxFileBytes = 8u << 20; // far more than any driver's keys

bool IsBlank(char c)
{
    // '\r' counts as blank, so lines from CRLF files trim cleanly.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds only ASCII letters.
bool EqualsFolded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool StartsFolded(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualsFolded(s.substr(0, prefix.size()), prefix);
}

// 1 to 8 hex digits, the whole text.
std::optional<uint32_t> HexNumber(std::string_view s)
{
    // More than eight digits would not fit in 32 bits; for example "0000ffff" gives 65535.
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    uint32_t n = 0;
    for (char c : s) {
        const int d = hextext::DigitValue(c);
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | static_cast<uint32_t>(d);
    }
    return n;
}

// A quoted text at the start of s with \\ and \" escapes; s is moved past the closing quote.
std::optional<std::string> Quoted(std::string_view& s)
{
    // A backslash takes the next character as it is, so the text "a\"b" reads as a"b. A backslash
    // at the very end leaves the quote unclosed.
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (s[i] == '\\' && i + 1 < s.size())
            ++i;
        out.push_back(s[i]);
    }
    return std::nullopt; // no closing quote
}

std::optional<RegRoot> RootNamed(std::string_view name)
{
    // Names match case-insensitively, in full or short form.
    if (EqualsFolded(name, "HKEY_LOCAL_MACHINE") || EqualsFolded(name, "HKLM"))
        return RegRoot::LocalMachine;
    if (EqualsFolded(name, "HKEY_CURRENT_USER") || EqualsFolded(name, "HKCU"))
        return RegRoot::CurrentUser;
    return std::nullopt;
}

// Encodes by range. For example, U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The lines of the text; a line continued with a final backslash (hex data) is read by the caller.
std::vector<std::string_view> Lines(std::string_view text)
{
    // A final "\n" adds no empty last line, and lines keep any '\r'. An empty text has no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct Parser {
    MemoryRegistry& registry;
    bool unicode = false; // a version 5 file: hex(1), hex(2) and hex(7) data is UTF-16LE
    // Stays false until a key under a known root is chosen, so values before any key or under an
    // unknown root are parsed but not stored.
    bool haveKey = false;
    RegRoot root = RegRoot::LocalMachine;
    std::string key;

    // False only when the line is not closed by ']'; any other bracketed line counts as
    // understood.
    bool Key(std::string_view line)
    {
        if (line.size() < 2 || line.back() != ']')
            return false;
        std::string_view path = line.substr(1, line.size() - 2);
        const bool remove = !path.empty() && path.front() == '-';
        if (remove)
            path.remove_prefix(1);
        const size_t slash = path.find('\\');
        const std::optional<RegRoot> r = RootNamed(path.substr(0, slash));
        // Reset first, so values after an unknown root or a deleted key do not land in the earlier
        // key.
        haveKey = false;
        if (!r)
            return true; // a root the program never reads: its values are passed over
        // For example, "[HKLM\Software\X]" gives LocalMachine and "Software\X"; a bare "[HKLM]"
        // gives an empty key.
        const std::string rest(slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1));
        if (remove) {
            registry.DeleteKey(*r, rest);
            return true;
        }
        root = *r;
        key = rest;
        haveKey = true;
        // Creates the key even when no values follow.
        registry.CreateKey(root, key);
        return true;
    }

    // hex bytes "12,ab, 00" up to the end of the line; a final backslash continues on the next
    // line. Moves index past the lines it used.
    bool HexBytes(std::string_view data, const std::vector<std::string_view>& lines, size_t& index,
                  std::vector<uint8_t>& out)
    {
        for (;;) {
            data = TrimBlanks(data);
            bool more = false;
            if (!data.empty() && data.back() == '\\') {
                more = true;
                data.remove_suffix(1);
            }
            while (!data.empty()) {
                data = TrimBlanks(data);
                const size_t comma = data.find(',');
                const std::string_view item = TrimBlanks(data.substr(0, comma));
                if (item.empty() && comma == std::string_view::npos)
                    break; // a trailing comma before the continuation
                // Every byte is exactly two hex digits; "1", "123" or an empty item between commas
                // fails the whole value.
                if (item.size() != 2 || hextext::DigitValue(item[0]) < 0 || hextext::DigitValue(item[1]) < 0)
                    return false;
                // For example, "ab" gives 10*16+11 = 171.
                out.push_back(static_cast<uint8_t>(hextext::DigitValue(item[0]) * 16 + hextext::DigitValue(item[1])));
                if (comma == std::string_view::npos)
                    break;
                data.remove_prefix(comma + 1);
            }
            if (!more)
                return true;
            if (index + 1 >= lines.size())
                return false; // continued past the end of the file
            // Advances the caller's index, so Parse resumes after the lines used here.
            data = lines[++index];
        }
    }

    // Expects a trimmed, non-empty line, as Parse gives it. False for any form it does not know,
    // and Parse then notes the line.
    bool Value(std::string_view line, const std::vector<std::string_view>& lines, size_t& index)
    {
        std::string name;
        // '@' is the unnamed default value, kept with an empty name.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else {
            std::optional<std::string> quoted = Quoted(line);
            if (!quoted)
                return false;
            name = std::move(*quoted);
        }
        line = TrimBlanks(line);
        if (line.empty() || line.front() != '=')
            return false;
        line = TrimBlanks(line.substr(1));

        uint32_t type = kRegNone;
        std::vector<uint8_t> data;
        // "-" deletes the value and stores nothing.
        if (line == "-") {
            if (haveKey)
                registry.DeleteValue(root, key, name);
            return true;
        }
        if (!line.empty() && line.front() == '"') {
            std::optional<std::string> text = Quoted(line);
            // Anything after the closing quote rejects the line.
            if (!text || !TrimBlanks(line).empty())
                return false;
            type = kRegSz;
            data.assign(text->begin(), text->end());
            // The stored text ends with a NUL byte.
            data.push_back(0);
        } else if (StartsFolded(line, "dword:")) {
            const std::optional<uint32_t> n = HexNumber(line.substr(6));
            if (!n)
                return false;
            type = kRegDword;
            // Low byte first: dword:00000102 gives 02 01 00 00.
            data = {static_cast<uint8_t>(*n), static_cast<uint8_t>(*n >> 8), static_cast<uint8_t>(*n >> 16),
                    static_cast<uint8_t>(*n >> 24)};
        } else if (StartsFolded(line, "hex")) {
            line.remove_prefix(3);
            type = kRegBinary;
            // "hex(2):" takes its type number from the hex digits in the brackets; a plain "hex:"
            // keeps kRegBinary.
            if (!line.empty() && line.front() == '(') {
                const size_t close = line.find(')');
                if (close == std::string_view::npos)
                    return false;
                const std::optional<uint32_t> n = HexNumber(line.substr(1, close - 1));
                if (!n)
                    return false;
                type = *n;
                line.remove_prefix(close + 1);
            }
            if (line.empty() || line.front() != ':')
                return false;
            if (!HexBytes(line.substr(1), lines, index, data))
                return false;
            // Only version 5 files convert these types.
            if (unicode && (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz)) {
                // Texts are handed out as UTF-8, as the quoted ones are.
                const std::string text =
                    Utf16leToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
                data.assign(text.begin(), text.end());
            }
        } else {
            return false;
        }
        // A value with no current key is still parsed, so its line counts as understood.
        if (haveKey)
            registry.SetValue(root, key, name, type, std::move(data));
        return true;
    }
};

} // namespace

// Reads two bytes per unit, low byte first, and drops an odd last byte. A high and low surrogate
// pair joins: D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600. A lone surrogate becomes
// U+FFFD.
std::string Utf16leToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

ParseResult Parse(std::string_view bytes, MemoryRegistry& registry)
{
    ParseResult result;
    std::string converted;
    // After FF FE, bytes points into converted, which must outlive the line views taken from it
    // below.
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        converted = Utf16leToUtf8(bytes.substr(2));
        bytes = converted;
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }

    const std::vector<std::string_view> lines = Lines(bytes);
    Parser parser{registry, false, false, RegRoot::LocalMachine, {}};
    size_t index = 0;
    while (index < lines.size() && TrimBlanks(lines[index]).empty())
        ++index;
    const std::string_view header = index < lines.size() ? TrimBlanks(lines[index]) : std::string_view{};
    // The header must match exactly, case included, after trimming; blank lines before it are
    // allowed.
    if (header == "Windows Registry Editor Version 5.00") {
        parser.unicode = true;
    } else if (header != "REGEDIT4") {
        result.reason = "it does not begin with \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";
        return result;
    }

    for (++index; index < lines.size(); ++index) {
        // Value may move index across continuation lines, so the line where the value starts is
        // kept for the report.
        const size_t first = index;
        const std::string_view line = TrimBlanks(lines[index]);
        if (line.empty() || line.front() == ';')
            continue;
        const bool understood = line.front() == '[' ? parser.Key(line) : parser.Value(line, lines, index);
        if (!understood)
            result.skippedLines.push_back(static_cast<int>(first + 1));
    }
    // ok even when lines were passed over; the caller reports them.
    result.ok = true;
    return result;
}

std::vector<std::string> DefaultFolders()
{
    // The folder from TALO_REGISTRY_DIR comes last, so its files are applied after those of the
    // fixed folders.
    std::vector<std::string> folders = {"/usr/share/talo/registry.d", "/usr/local/share/talo/registry.d",
                                        "/etc/talo/registry.d"};
    if (const char* dir = std::getenv("TALO_REGISTRY_DIR"); dir && *dir)
        folders.emplace_back(dir);
    return folders;
}

std::vector<std::string> LoadFolders(const std::vector<std::string>& folders, MemoryRegistry& registry)
{
    std::vector<std::string> problems;
    for (const std::string& folder : folders) {
        DIR* dir = ::opendir(folder.c_str());
        // A folder that is missing or cannot be opened is passed over without a report.
        if (!dir)
            continue;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Hidden files are left out, as are names that do not end in ".reg" in any case or are
            // only ".reg".
            if (name.size() > 4 && name[0] != '.' &&
                EqualsFolded(std::string_view(name).substr(name.size() - 4), ".reg"))
                names.push_back(name);
        }
        ::closedir(dir);
        // readdir order is unspecified; sorting gives byte order, so "10-a.reg" comes before
        // "9-b.reg".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            const files::LoadResult file = files::Load(path, kMaxFileBytes);
            if (!file.ok) {
                problems.push_back(path + ": " + file.reason);
                continue;
            }
            const ParseResult parsed =
                Parse(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()), registry);
            // A file with no valid header is reported and applies nothing.
            if (!parsed.ok) {
                problems.push_back(path + ": " + parsed.reason);
                continue;
            }
            if (!parsed.skippedLines.empty()) {
                std::string lines;
                // Lists at most ten numbers; 13 skipped lines show the first ten and "and 3 more".
                const size_t shown = std::min<size_t>(parsed.skippedLines.size(), 10);
                for (size_t i = 0; i < shown; ++i)
                    lines += (lines.empty() ? "" : ", ") + std::to_string(parsed.skippedLines[i]);
                if (shown < parsed.skippedLines.size())
                    lines += " and " + std::to_string(parsed.skippedLines.size() - shown) + " more";
                problems.push_back(path + ": lines not understood and passed over: " + lines);
            }
        }
    }
    // Empty when every file read and parsed in full.
    return problems;
}

} // namespace regfile
