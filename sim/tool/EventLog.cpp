/*
 * Writes the printer's events as one-line JSON objects through a write callback, each write made
 * under one mutex so lines from different threads stay whole. Json escapes quotes, backslashes and
 * control bytes, and Hex shows parameter bytes. Text is decoded through a table built lazily for
 * the current code page, which Command and Settings track, dropping the cached table on each
 * change.
 */
#include "sim/tool/EventLog.h"

#include "render/Sheets.h"
#include "sim/PrinterSim.h"

#include <QString>

#include <cstdio>

namespace {

// One JSON object on one line, its members in the order given ("event" first, for a reader's eye).
class Json {
public:
    // Adding "event" in the constructor makes it lead every object.
    explicit Json(const char* event) { Add("event", std::string(event)); }
    Json& Add(const char* key, const std::string& text)
    {
        Key(key);
        m_text += '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                m_text += '\\';
                m_text += c;
            } else if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                m_text += escaped;
            } else {
                m_text += c; // UTF-8 as it is
            }
        }
        m_text += '"';
        return *this;
    }
    Json& Add(const char* key, long long number)
    {
        Key(key);
        m_text += std::to_string(number);
        return *this;
    }
    // The closing brace is added only to the copy returned, so m_text stays open for more Add
    // calls.
    std::string Text() const { return m_text + "}"; }

private:
    void Key(const char* key)
    {
        // The first key opens the object, and each later one is preceded by a comma.
        m_text += m_text.empty() ? "{\"" : ",\"";
        m_text += key;
        m_text += "\":";
    }
    std::string m_text;
};

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char two[4];
    for (size_t i = 0; i < count; ++i) {
        // Bytes are separated by spaces, with none before the first; e.g. {0x1B, 0x40} gives "1b
        // 40".
        std::snprintf(two, sizeof two, i ? " %02x" : "%02x", bytes[i]);
        text += two;
    }
    return text;
}

} // namespace

EventLog::EventLog(const sim::PrinterState& printer, std::function<void(const std::string&)> write)
    : m_write(std::move(write)), m_defaultCodePage(render::CodePageOfSwitches(printer.memorySwitches)),
      m_codePage(m_defaultCodePage)
{}

const render::CodeTable& EventLog::Table()
{
    // Rebuilt at first use after the page changes; callers hold m_mutex.
    if (!m_table)
        m_table = render::BuildCodeTable(m_codePage);
    return *m_table;
}

void EventLog::Command(const std::string& name, const uint8_t* params, size_t count)
{
    Json event("command");
    event.Add("name", name);
    if (count > 0) {
        // E.g. 100 parameter bytes: the first 64 are shown followed by " ...", and "length":100 is
        // added.
        const size_t shown = std::min(count, kShownParams);
        event.Add("params", Hex(params, shown) + (count > shown ? " ..." : ""));
        if (count > shown)
            event.Add("length", static_cast<long long>(count));
    }
    // Building the JSON needs no lock; only the code page state and the write are guarded.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The code page the text after this command is read in.
    int codePage = m_codePage;
    // ESC t with one parameter byte moves to the page that byte maps to, and stays on the current
    // page when CodePagePositionOf returns a negative value.
    if (name == "ESC t" && count == 1)
        codePage = render::CodePagePositionOf(params[0]) >= 0 ? render::CodePagePositionOf(params[0]) : codePage;
    else if (name == "ESC @")
        codePage = m_defaultCodePage;
    if (codePage != m_codePage) {
        m_codePage = codePage;
        // Dropping the table makes the next Text rebuild it for the new page.
        m_table.reset();
    }
    m_write(event.Text());
}

void EventLog::Text(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const render::CodeTable& table = Table();
    std::u32string text;
    for (size_t i = 0; i < count; ++i) {
        // A byte the table has no character for is shown as the replacement character.
        const char32_t c = table[bytes[i]];
        text += c ? c : U'\uFFFD';
    }
    m_write(Json("text")
                .Add("text", QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString())
                .Text());
}

void EventLog::Drawer(const std::string& command, int pin, int onMs, int offMs)
{
    Json event("drawer");
    event.Add("command", command).Add("pin", pin).Add("on_ms", onMs).Add("off_ms", offMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write(event.Text());
}

void EventLog::Settings(const sim::PrinterState& state, bool restart)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultCodePage = render::CodePageOfSwitches(state.memorySwitches);
    // Without a restart only the default moves; the page in use changes back at the next ESC @.
    if (restart && m_codePage != m_defaultCodePage) {
        m_codePage = m_defaultCodePage;
        m_table.reset();
    }
}

void EventLog::Sensors(const std::string& words)
{
    Json event("sensors");
    event.Add("sensors", words);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write(event.Text());
}

void EventLog::Picture(const std::string& path, const std::string& why, int height)
{
    Json event("picture");
    event.Add("path", path).Add("why", why).Add("height", height);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write(event.Text());
}
