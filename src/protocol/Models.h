#pragma once
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

// The supported printers, one row each, for every place that names one: the identification
// (which model names are ours), USB discovery and the USB link (the product part of a device
// path, and the prefix the port list puts before it), the driver import (the command-line name
// the maker's driver starts the program with, and the registry key of its settings) and the
// help texts. The table's order is the order a USB path is matched in (the first row whose
// product part it holds names it); the texts a person reads list the models by name.
namespace protocol {

struct PrinterModel {
    const char* name;        // "KVT-610RX", as the printer reports it
    const char* productPart; // "pid_001f" in a USB device path
    const char* prefix;      // "610RX:": the short name and a colon, before a USB port list entry
    const char* driverName;  // "Custom_KVT-610RX": the maker driver's name for it
    const char* driverKey;   // where that driver keeps its custom settings

    // The short name alone, as it is looked for in a port name: "610RX".
    constexpr std::string_view Model() const
    {
        return std::string_view(prefix, std::char_traits<char>::length(prefix) - 1);
    }
};

inline constexpr PrinterModel kPrinterModels[] = {
    {"KVT-610turboX", "pid_001d", "610turboX:", "Custom_KVT-610turboX",
     "SOFTWARE\\QUELDOR\\KVT-610turboX\\ZUX\\Custom"},
    {"KVT-612turboX", "pid_001e", "612turboX:", "Custom_KVT-612turboX",
     "SOFTWARE\\QUELDOR\\KVT-612turboX\\ZUX\\Custom"},
    {"KVT-610RX", "pid_001f", "610RX:", "Custom_KVT-610RX", "SOFTWARE\\QUELDOR\\KVT-610RX\\ZUX\\Custom"},
};

// The printers' maker, as GS I B reports it, and the part every model name of ours carries
// (anything else is another maker's printer).
inline constexpr char kMakerName[] = "QUELDOR";
inline constexpr char kModelFamily[] = "KVT-";
// The vendor part of every supported USB device path.
inline constexpr const char* kUsbVendorPart = "vid_7e2a";

// The model a USB port list entry names: the first of the table whose short name it contains
// anywhere, exactly as written. Null for none.
inline const PrinterModel* UsbModelNamedIn(std::string_view name)
{
    for (const PrinterModel& model : kPrinterModels)
        if (name.find(model.Model()) != std::string_view::npos)
            return &model;
    return nullptr;
}

// The model whose full name is exactly this; null for none.
inline const PrinterModel* ModelNamed(std::string_view name)
{
    for (const PrinterModel& model : kPrinterModels)
        if (name == model.name)
            return &model;
    return nullptr;
}

// The models in the order a person reads them, by name: KVT-610RX, KVT-610turboX, KVT-612turboX.
inline std::array<const PrinterModel*, std::size(kPrinterModels)> ModelsByName()
{
    std::array<const PrinterModel*, std::size(kPrinterModels)> models{};
    for (size_t i = 0; i < models.size(); ++i)
        models[i] = &kPrinterModels[i];
    std::sort(models.begin(), models.end(),
              [](const PrinterModel* a, const PrinterModel* b) { return std::string_view(a->name) < b->name; });
    return models;
}

// The models' names for a help text, by name, with `separator` between them.
inline std::string ModelNameList(std::string_view separator)
{
    std::string list;
    for (const PrinterModel* model : ModelsByName()) {
        if (!list.empty())
            list += separator;
        list += model->name;
    }
    return list;
}

} // namespace protocol
