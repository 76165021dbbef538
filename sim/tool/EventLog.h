#pragma once
#include "render/CodeTables.h"
#include "sim/Paper.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The simulator's events for a developer's scripts (--events): one JSON object a line, in the
// order things happened, whichever thread they happened on:
//   {"event":"command","name":"ESC !","params":"08"}   the bytes after the name, in hex
//   {"event":"text","text":"TOTAL 3.40"}               text printed, in Unicode
//   {"event":"drawer","command":"ESC p","pin":2,"on_ms":100,"off_ms":500}
//   {"event":"sensors","sensors":"paper out"}
//   {"event":"picture","path":"out/paper-0001.png","why":"cut","height":812}
// Text is read in the code page the printer is set to as it prints it: ESC t changes it, ESC @
// and a restart go back to the one the memory switches hold.
class EventLog : public sim::Events {
public:
    // write gets each line, without its line end.
    EventLog(const sim::PrinterState& printer, std::function<void(const std::string&)> write);

    void Command(const std::string& name, const uint8_t* params, size_t count) override;
    void Text(const uint8_t* bytes, size_t count) override;
    void Drawer(const std::string& command, int pin, int onMs, int offMs) override;
    void Settings(const sim::PrinterState& state, bool restart) override;
    void Sensors(const std::string& words) override;
    void Picture(const std::string& path, const std::string& why, int height);

    // Parameters shown in hex up to this many bytes; longer ones end in "..." and give their length.
    static constexpr size_t kShownParams = 64;

private:
    const render::CodeTable& Table();

    std::mutex m_mutex;
    std::function<void(const std::string&)> m_write;
    int m_defaultCodePage;
    int m_codePage;
    std::optional<render::CodeTable> m_table; // of m_codePage
};
