#pragma once
#include <QString>

#include <string>
#include <vector>

class CupsSpooler;
class MemoryRegistry;
class Prompter;
class QueueJournal;

// What the program does with the system before its main window opens.

// Gives back the print queues that a run which did not end normally left pointed away from
// their devices, unless another run still holds them. Queues that cannot be given back are
// named in a warning; they stay in the journal for the next start.
void RestoreLeftQueues(QueueJournal& journal, CupsSpooler& spooler, Prompter& prompter);

// Fills the registry with the system's print queues as printers and then with the registry
// files of the folders, which may add to them or replace them. Problems with the files come
// back in words, one a line.
std::vector<std::string> LoadSystemRegistry(CupsSpooler& spooler, MemoryRegistry& registry,
                                             const std::vector<std::string>& folders);
