#pragma once
#include "link/PortSettings.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CupsSpooler;
class MemoryRegistry;
struct Platform;

// How a printer is attached, as the main window shows it. For a network printer portName is
// its address.
struct PortChoice {
    InterfaceKind kind = Serial;
    QString portName;
    int baudRate = 0;
    int dataBits = 0;
    int parity = 0;
    int stopBits = 0;
    int flowControl = 0;
    // The TCP port the settings give, when they give one: the network printer's, and the maker
    // driver keeps one for every kind but serial.
    std::optional<int> tcpPort;
};

// What an import of a printer's settings found.
struct PrinterImport {
    QString key;        // where the settings were looked for
    bool found = false; // the port names an interface: the window shows the choice
    PortChoice choice;  // the values read, over the ones the import started from
};

// The settings of the printer named on the command line (its whole text): the maker driver's
// custom settings for one of its own names (exactly so), otherwise the system printer of that
// name. Every value that is missing keeps the one in start; a port of another kind (a file)
// imports nothing more than its name.
PrinterImport ImportPrinter(const Platform& platform, const QString& commandLine, const PortChoice& start);

// The two imports on their own, over the key the settings are under.
PrinterImport ImportDriverSettings(const Platform& platform, const QString& key, const PortChoice& start);
PrinterImport ImportWindowsPrinter(const Platform& platform, const QString& key, const PortChoice& start);

// Fills the registry with the system's print queues as printers and then with the registry
// files of the folders, which may add to them or replace them. Problems with the files come
// back in words, one a line.
std::vector<std::string> LoadSystemRegistry(CupsSpooler& spooler, MemoryRegistry& registry,
                                            const std::vector<std::string>& folders);
