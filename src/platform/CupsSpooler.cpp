#include "platform/CupsSpooler.h"

#include "platform/QueuePorts.h"

#include <cups/cups.h>

#include <memory>

namespace {

constexpr int kConnectMs = 5000;
constexpr double kReplySeconds = 10.0;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Response = std::unique_ptr<ipp_t, IppDelete>;

// The program has no terminal to ask on and must not wait for one: a scheduler that wants a
// password refuses instead.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

std::string PrinterUri(const std::string& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    return uri;
}

ipp_t* NewRequest(ipp_op_t op, const std::string& queue)
{
    ipp_t* request = ippNewRequest(op);
    if (!queue.empty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

} // namespace

CupsSpooler::CupsSpooler(QueueJournal& journal, std::string server) : m_journal(journal), m_server(std::move(server))
{
    cupsSetPasswordCB2(NoPassword, nullptr);
}

ipp_t* CupsSpooler::Send(ipp_t* request, const char* resource, const std::string& queue)
{
    m_lastError.clear();
    m_lastStatus = IPP_STATUS_OK;
    const std::string server = m_server.empty() ? cupsServer() : m_server;
    std::unique_ptr<http_t, HttpClose> http(
        httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr));
    if (!http) {
        ippDelete(request);
        m_lastStatus = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        m_lastError = "the print scheduler at " + server + " cannot be reached (is CUPS running?)";
        return nullptr;
    }
    httpSetTimeout(http.get(), kReplySeconds, nullptr, nullptr);
    Response response(cupsDoRequest(http.get(), request, resource));
    const ipp_status_t status = cupsLastError();
    if (response && status <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return response.release();
    m_lastStatus = status;
    const std::string detail = cupsLastErrorString() ? cupsLastErrorString() : "";
    const std::string what = queue.empty() ? std::string("the print scheduler") : "the print queue " + queue;
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        m_lastError = "there is no print queue " + queue;
        break;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        m_lastError = "not allowed to change " + what + " (" + detail + ")";
        break;
    default:
        m_lastError = what + " did not answer as expected: " + detail;
        break;
    }
    return nullptr;
}

std::vector<CupsSpooler::Queue> CupsSpooler::Queues()
{
    ipp_t* request = NewRequest(IPP_OP_CUPS_GET_PRINTERS, {});
    static const char* const kWanted[] = {"printer-name", "device-uri", "printer-type"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
    Response response(Send(request, "/", {}));
    std::vector<Queue> queues;
    if (!response)
        return queues;
    // One group of printer attributes for each queue.
    ipp_attribute_t* attr = ippFirstAttribute(response.get());
    while (attr) {
        while (attr && ippGetGroupTag(attr) != IPP_TAG_PRINTER)
            attr = ippNextAttribute(response.get());
        if (!attr)
            break;
        Queue queue;
        int type = 0;
        for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response.get())) {
            const char* name = ippGetName(attr);
            if (!name)
                break; // the separator before the next queue
            const std::string n = name;
            if (n == "printer-name" && ippGetValueTag(attr) == IPP_TAG_NAME)
                queue.name = ippGetString(attr, 0, nullptr);
            else if (n == "device-uri" && ippGetValueTag(attr) == IPP_TAG_URI)
                queue.uri = ippGetString(attr, 0, nullptr);
            else if (n == "printer-type" && ippGetValueTag(attr) == IPP_TAG_ENUM)
                type = ippGetInteger(attr, 0);
        }
        if (!queue.name.empty() && !queue.uri.empty() && !(type & (CUPS_PRINTER_CLASS | CUPS_PRINTER_REMOTE)))
            queues.push_back(std::move(queue));
        if (attr)
            attr = ippNextAttribute(response.get());
    }
    return queues;
}

std::vector<PrinterInfo2> CupsSpooler::EnumLocalPrinters()
{
    std::vector<PrinterInfo2> printers;
    for (const Queue& q : Queues())
        printers.push_back({q.name, PortFromDeviceUri(q.uri).portName});
    return printers;
}

bool CupsSpooler::ReadDeviceUri(const std::string& queue, std::string& uri)
{
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "device-uri");
    Response response(Send(request, "/", queue));
    if (!response)
        return false;
    ipp_attribute_t* attr = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI);
    if (!attr) {
        m_lastError = "the print queue " + queue + " has no device";
        return false;
    }
    uri = ippGetString(attr, 0, nullptr);
    return true;
}

bool CupsSpooler::SetDeviceUri(const std::string& queue, const std::string& uri)
{
    ipp_t* request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, queue);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, uri.c_str());
    Response response(Send(request, "/admin/", queue));
    return response != nullptr;
}

int CupsSpooler::OpenPrinter(const std::string& name)
{
    std::string uri;
    if (!ReadDeviceUri(name, uri))
        return 0;
    const int handle = m_nextHandle++;
    m_handles[handle] = name;
    return handle;
}

int CupsSpooler::QueryInfoSize(int handle)
{
    auto h = m_handles.find(handle);
    std::string uri;
    if (h == m_handles.end() || !ReadDeviceUri(h->second, uri))
        return -1;
    return static_cast<int>(sizeof(PrinterInfo2) + h->second.size() + uri.size() + 2);
}

bool CupsSpooler::GetPrinter(int handle, PrinterInfo2& info)
{
    auto h = m_handles.find(handle);
    std::string uri;
    if (h == m_handles.end() || !ReadDeviceUri(h->second, uri))
        return false;
    info = {h->second, PortFromDeviceUri(uri).portName};
    return true;
}

bool CupsSpooler::SetPrinter(int handle, const PrinterInfo2& info)
{
    auto h = m_handles.find(handle);
    if (h == m_handles.end()) {
        m_lastError = "the print queue is not open";
        return false;
    }
    const std::string& queue = h->second;
    std::string current;
    if (!ReadDeviceUri(queue, current))
        return false;
    const bool redirect = info.portName == "FILE:";
    std::string journalError;
    if (PortFromDeviceUri(current).portName == info.portName) {
        if (!redirect && !m_journal.Remove(queue, journalError))
            m_lastError = journalError;
        return true; // it has that port already
    }

    std::string target;
    bool recorded = false;
    if (redirect) {
        // The URI to give back goes to the journal first, so it outlives this program.
        recorded = m_journal.Find(queue).empty();
        if (!m_journal.Add(queue, current, journalError)) {
            m_lastError = "the print queue " + queue + " was left as it is: " + journalError;
            return false;
        }
        target = kNullDevice;
    } else {
        // A queue someone has pointed elsewhere meanwhile keeps that device.
        if (current != kNullDevice) {
            if (!m_journal.Remove(queue, journalError))
                m_lastError = journalError;
            return true;
        }
        // Only a port this program took away can be given back: a URI is never made up from
        // a port's name.
        target = m_journal.Find(queue);
        if (target.empty() || PortFromDeviceUri(target).portName != info.portName) {
            m_lastError = "no device is known for the port " + info.portName + " of the print queue " + queue;
            return false;
        }
    }

    if (!SetDeviceUri(queue, target)) {
        if (recorded)
            m_journal.Remove(queue, journalError);
        return false;
    }
    if (!redirect && !m_journal.Remove(queue, journalError))
        m_lastError = journalError; // the queue is back; the entry is dropped at the next start
    return true;
}

void CupsSpooler::ClosePrinter(int handle)
{
    m_handles.erase(handle);
}

std::vector<std::string> CupsSpooler::RestoreLeftRedirections()
{
    std::vector<std::string> problems;
    std::string error;
    const std::vector<QueueJournal::Entry> entries = m_journal.Entries(error);
    if (!error.empty())
        return {error};
    for (const QueueJournal::Entry& entry : entries) {
        std::string current;
        if (!ReadDeviceUri(entry.queue, current)) {
            if (m_lastStatus != IPP_STATUS_ERROR_NOT_FOUND) {
                problems.push_back(entry.queue + ": " + m_lastError);
                continue;
            }
        } else if (current == kNullDevice && !SetDeviceUri(entry.queue, entry.uri)) {
            problems.push_back(entry.queue + " (" + entry.uri + "): " + m_lastError);
            continue;
        }
        if (!m_journal.Remove(entry.queue, error))
            problems.push_back(entry.queue + ": " + error);
    }
    return problems;
}
