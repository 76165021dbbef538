/*
 * Keeps print queues as a list of name and port records and hands out integer handles for them, so
 * code written against the Spooler interface runs without a real spooler. OpenPrinter maps a fresh
 * handle to a queue name. QueryInfoSize, GetPrinter and SetPrinter look that name up through the
 * handle and then act on the list, and ClosePrinter drops the mapping. EnumLocalPrinters,
 * OpenPrinter, QueryInfoSize, GetPrinter, SetPrinter and QueueDevices each reset or set the last
 * error, so LastError reports only the latest of them. Name lists set by a test make a chosen call
 * fail for a chosen queue.
 */
#include "fakes/MemorySpooler.h"

#include <algorithm>

namespace {
bool Contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}
} // namespace

std::vector<PrinterInfo2> MemorySpooler::EnumLocalPrinters()
{
    m_lastError.clear();
    return m_printers;
}

int MemorySpooler::OpenPrinter(const std::string& name)
{
    m_lastError.clear();
    auto it = std::find_if(m_printers.begin(), m_printers.end(),
                           [&](const PrinterInfo2& p) { return p.printerName == name; });
    // A name not among the queues and one listed in refuseOpen both give 0, so 0 is the failed
    // handle; real handles start at 1 and are never reused.
    if (it == m_printers.end() || Contains(refuseOpen, name))
        return 0;
    int handle = m_nextHandle++;
    m_handles[handle] = name;
    ++openHandles;
    return handle;
}

int MemorySpooler::QueryInfoSize(int handle)
{
    m_lastError.clear();
    auto h = m_handles.find(handle);
    if (h == m_handles.end() || Contains(failSizeQuery, h->second))
        return -1;
    // The size is the record's size plus the name's length plus 64: a 7-character name gives
    // sizeof(PrinterInfo2) + 71. -1 marks an unknown handle or a queue in failSizeQuery.
    return static_cast<int>(sizeof(PrinterInfo2) + h->second.size() + 64);
}

bool MemorySpooler::GetPrinter(int handle, PrinterInfo2& info)
{
    m_lastError.clear();
    auto h = m_handles.find(handle);
    if (h == m_handles.end() || Contains(failGet, h->second))
        return false;
    // The first record with the handle's name is copied, so when two queues share a name the later
    // one is never returned.
    for (const auto& p : m_printers)
        if (p.printerName == h->second) {
            info = p;
            return true;
        }
    return false;
}

bool MemorySpooler::SetPrinter(int handle, const PrinterInfo2& info)
{
    m_lastError.clear();
    auto h = m_handles.find(handle);
    if (h == m_handles.end())
        return false;
    // Only this refusal sets a message; an unknown handle fails with LastError left empty.
    if (Contains(failSet, h->second)) {
        m_lastError = "not allowed to change the print queue " + h->second;
        return false;
    }
    for (auto& p : m_printers)
        if (p.printerName == h->second) {
            // Only the port is taken from info and every other stored field stays as it was;
            // setCalls counts only changes that took effect.
            p.portName = info.portName;
            ++setCalls;
            return true;
        }
    return false;
}

void MemorySpooler::ClosePrinter(int handle)
{
    // openHandles falls only when the handle was still mapped, so closing it twice, or closing 0,
    // leaves the count alone.
    if (m_handles.erase(handle))
        --openHandles;
}

void MemorySpooler::AddPrinter(const std::string& name, const std::string& port)
{
    m_printers.push_back({name, port});
}

std::string MemorySpooler::PortOf(const std::string& name) const
{
    for (const auto& p : m_printers)
        if (p.printerName == name)
            return p.portName;
    return {};
}

std::vector<QueueDevice> MemorySpooler::QueueDevices()
{
    // The reason is stored even when it is empty, so a successful call clears an earlier error; a
    // non-empty reason returns no devices.
    m_lastError = failQueueDevices;
    if (!failQueueDevices.empty())
        return {};
    return m_devices;
}
