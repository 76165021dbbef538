#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

struct PrinterState;

// The sheets the printer prints of itself.
enum class Sheet { SelfTest, Status, CodePage };

// Where the printer's printing goes when someone watches it: the bytes that reach the paper
// (text and the commands that shape it, in order), each cut, and the sheets it prints of itself.
// The printer calls it on its transport's thread, while it holds the printer; the printer itself
// stays free of any picture library.
class Paper {
public:
    virtual ~Paper() = default;
    virtual void Print(const uint8_t* bytes, size_t count) = 0;
    virtual void Cut() = 0;
    virtual void PrintSheet(Sheet sheet, const PrinterState& state) = 0;
    // The printer's settings changed (its memory switches, a font): ESC @ starts from these from
    // now on, and with restart so does the paper at once, as after the printer restarted.
    virtual void Settings(const PrinterState& state, bool restart)
    {
        (void)state;
        (void)restart;
    }
};

// Where the printer tells what it does, in order, for a developer's scripts: each command it
// decodes, the text it prints, and its drawer kicks. The printer calls it on its transport's
// thread while it holds the printer, as it does its paper.
class Events {
public:
    virtual ~Events() = default;
    // A command by name ("ESC !", "GS ( L", "LF"), with the bytes that follow its name.
    virtual void Command(const std::string& name, const uint8_t* params, size_t count) = 0;
    // Text bytes printed between two commands, in the code page the printer is set to.
    virtual void Text(const uint8_t* bytes, size_t count) = 0;
    // A pulse on the drawer connector's pin 2 or 5, on and off for these milliseconds.
    virtual void Drawer(const std::string& command, int pin, int onMs, int offMs) = 0;
    // The sensors changed; in the words of the simulator's control lines ("paper out").
    virtual void Sensors(const std::string& words) = 0;
    // As Paper::Settings: what ESC @ (and with restart, the printer at once) starts from.
    virtual void Settings(const PrinterState& state, bool restart) = 0;
};

} // namespace sim
