#pragma once
#include <string>
#include <string_view>

// The supported USB printers: the parts of a device path that name them, and the prefix their
// port list entries carry ("610RX:" and the path). Discovery writes the prefixes and the link
// takes them off again, both from this one table.
struct UsbPrinterModel {
    const char* productPart; // "pid_001f"
    const char* prefix;      // "610RX:": the model's name and a colon

    // The model's name alone, as it is looked for in a port name: "610RX".
    constexpr std::string_view Model() const { return std::string_view(prefix, std::char_traits<char>::length(prefix) - 1); }
};

inline constexpr const char* kUsbVendorPart = "vid_7e2a";

// In the order a path is matched against them: the first that fits names it.
inline constexpr UsbPrinterModel kUsbPrinterModels[] = {
    {"pid_001d", "610turboX:"},
    {"pid_001e", "612turboX:"},
    {"pid_001f", "610RX:"},
};

// The model a port list entry names: the first of the table whose name it contains anywhere,
// exactly as written. Null for none.
inline const UsbPrinterModel* UsbModelNamedIn(std::string_view name)
{
    for (const UsbPrinterModel& model : kUsbPrinterModels)
        if (name.find(model.Model()) != std::string_view::npos)
            return &model;
    return nullptr;
}
