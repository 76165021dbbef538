#pragma once
#include <cstddef>
#include <cstdint>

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
};

} // namespace sim
