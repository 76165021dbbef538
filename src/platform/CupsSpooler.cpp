#include "platform/CupsSpooler.h"

#include "platform/Clock.h"
#include "platform/QueuePorts.h"

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kConnectMs = 5000;
// How often a waiting request looks whether its time is up.
constexpr double kLookSeconds = 0.1;
// How long past its time a request may take to give up before it is left to end on its own.
constexpr auto kGrace = std::chrono::seconds(1);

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

// What a request's worker thread hands back. Shared with it, so a worker left behind after its
// time finds this still there.
struct Exchange {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    Steady::time_point deadline;
    bool reached = false;
    bool nothingListens = false; // not reached because no scheduler runs there
    Response response;
    ipp_status_t status = IPP_STATUS_OK;
    std::string detail;
};

int BeforeDeadline(http_t*, void* data)
{
    return Steady::now() < static_cast<Exchange*>(data)->deadline ? 1 : 0;
}

// Whether a connection to the address is refused outright (nothing listens there), as opposed
// to one that is slow, unreachable or taken. Bounded by the deadline.
bool Refused(const sockaddr* address, socklen_t length, Steady::time_point deadline)
{
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int error = 0;
    if (connect(fd, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            error = ETIMEDOUT;
            if (left > 0 && poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kConnectMs))) == 1) {
                socklen_t size = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
    }
    close(fd);
    return error == ECONNREFUSED || error == ENOENT;
}

// libcups does not say why it could not connect. A scheduler that is not running (its socket
// missing, its port refusing) holds no queues, which is not the same as one that is there but
// cannot be talked to, so the cause is looked at directly.
bool NothingListens(const std::string& server, int port, Steady::time_point deadline)
{
    if (!server.empty() && server.front() == '/') {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (server.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, server.c_str(), server.size() + 1);
        return Refused(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline);
    }
    std::string host = server;
    std::string service = std::to_string(port);
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(':') == colon && colon + 1 < host.size() &&
        host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        service = host.substr(colon + 1);
        host.resize(colon);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    bool refused = true; // by every address the name has
    for (const addrinfo* a = found; a && refused; a = a->ai_next)
        refused = Refused(a->ai_addr, a->ai_addrlen, deadline);
    freeaddrinfo(found);
    return refused;
}

// Runs on the worker thread, which also reads libcups's last error: it is kept for each thread.
void Run(const std::shared_ptr<Exchange>& exchange, const std::string& server, ipp_t* request,
         const std::string& resource)
{
    // libcups keeps the password callback for each thread too.
    cupsSetPasswordCB2(NoPassword, nullptr);
    Response answer;
    ipp_status_t status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    std::string detail;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(exchange->deadline - Steady::now());
    const int connectMs = static_cast<int>(std::clamp<int64_t>(left.count(), 1, kConnectMs));
    std::unique_ptr<http_t, HttpClose> http(
        httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connectMs, nullptr));
    const bool reached = http != nullptr;
    if (http) {
        httpSetTimeout(http.get(), kLookSeconds, BeforeDeadline, exchange.get());
        answer.reset(cupsDoRequest(http.get(), request, resource.c_str()));
        status = cupsLastError();
        detail = cupsLastErrorString() ? cupsLastErrorString() : "";
    } else {
        ippDelete(request);
    }
    const bool nothingListens = !reached && NothingListens(server, ippPort(), exchange->deadline);
    std::lock_guard lock(exchange->mutex);
    exchange->reached = reached;
    exchange->nothingListens = nothingListens;
    exchange->response = std::move(answer);
    exchange->status = status;
    exchange->detail = std::move(detail);
    exchange->done = true;
    exchange->doneChanged.notify_all();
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

CupsSpooler::CupsSpooler(QueueJournal& journal, Clock& clock, std::string server, int patienceMs)
    : m_journal(journal), m_clock(clock), m_server(std::move(server)), m_patience(patienceMs)
{
    cupsSetPasswordCB2(NoPassword, nullptr);
}

void CupsSpooler::BeginChanges()
{
    if (m_changesDepth++ == 0)
        m_changesDeadline = Steady::now() + m_patience;
}

void CupsSpooler::EndChanges()
{
    if (m_changesDepth > 0 && --m_changesDepth == 0)
        m_changesDeadline.reset();
}

ipp_t* CupsSpooler::Send(ipp_t* request, const char* resource, const std::string& queue)
{
    m_lastError.clear();
    m_lastStatus = IPP_STATUS_OK;
    m_notRunning = false;
    const std::string server = m_server.empty() ? cupsServer() : m_server;
    const std::string late = "the print scheduler at " + server + " did not answer within " +
                             std::to_string((m_patience.count() + 999) / 1000) + " s";
    auto exchange = std::make_shared<Exchange>();
    exchange->deadline = m_changesDeadline.value_or(Steady::now() + m_patience);
    if (Steady::now() >= exchange->deadline) {
        ippDelete(request);
        m_lastStatus = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        m_lastError = late;
        return nullptr;
    }

    // The worker gives up by itself at the deadline; one that does not (a connection that
    // hangs where libcups does not look at the time) is left to end on its own.
    std::thread(Run, exchange, server, request, std::string(resource)).detach();
    std::unique_lock lock(exchange->mutex);
    while (!exchange->done && Steady::now() < exchange->deadline + kGrace) {
        lock.unlock();
        m_clock.Idle();
        lock.lock();
        exchange->doneChanged.wait_for(lock, std::chrono::milliseconds(Clock::kIdleSliceMs),
                                       [&] { return exchange->done; });
    }
    const bool inTime = exchange->done && Steady::now() < exchange->deadline;
    if (!exchange->done || (!inTime && !exchange->response)) {
        m_lastStatus = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        m_lastError = late;
        return nullptr;
    }
    if (!exchange->reached) {
        m_lastStatus = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        m_notRunning = exchange->nothingListens;
        m_lastError = "the print scheduler at " + server + " cannot be reached (is CUPS running?)";
        return nullptr;
    }
    const ipp_status_t status = exchange->status;
    if (exchange->response && status <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return exchange->response.release();
    m_lastStatus = status;
    const std::string& detail = exchange->detail;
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
    if (!response) {
        // The scheduler answers "not found" when it has no queues at all: that is an answer.
        if (m_lastStatus == IPP_STATUS_ERROR_NOT_FOUND) {
            m_lastError.clear();
            m_lastStatus = IPP_STATUS_OK;
        }
        return queues;
    }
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

std::vector<QueueDevice> CupsSpooler::QueueDevices()
{
    std::vector<QueueDevice> devices;
    for (Queue& q : Queues())
        devices.push_back({std::move(q.name), std::move(q.uri)});
    return devices;
}

std::vector<PrinterInfo2> CupsSpooler::EnumLocalPrinters()
{
    std::vector<PrinterInfo2> printers;
    for (const Queue& q : Queues())
        printers.push_back({q.name, PortFromDeviceUri(q.uri).portName});
    return printers;
}

bool CupsSpooler::QueueState::Held() const
{
    return state == IPP_PSTATE_STOPPED && message == kHoldMessage;
}

bool CupsSpooler::ReadQueue(const std::string& queue, QueueState& state)
{
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    static const char* const kWanted[] = {"device-uri", "printer-state", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
    Response response(Send(request, "/", queue));
    if (!response)
        return false;
    ipp_attribute_t* uri = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI);
    ipp_attribute_t* st = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    if (!uri || !st) {
        m_lastError = "the print queue " + queue + " has no device or state";
        return false;
    }
    ipp_attribute_t* message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT);
    state.uri = ippGetString(uri, 0, nullptr);
    state.state = ippGetInteger(st, 0);
    state.message = message && ippGetString(message, 0, nullptr) ? ippGetString(message, 0, nullptr) : "";
    return true;
}

bool CupsSpooler::Hold(const std::string& queue)
{
    ipp_t* request = NewRequest(IPP_OP_PAUSE_PRINTER, queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "printer-state-message", nullptr, kHoldMessage);
    return Response(Send(request, "/admin/", queue)) != nullptr;
}

bool CupsSpooler::Release(const std::string& queue)
{
    return Response(Send(NewRequest(IPP_OP_RESUME_PRINTER, queue), "/admin/", queue)) != nullptr;
}

bool CupsSpooler::Forget(const std::string& queue)
{
    std::string error;
    if (m_journal.Remove(queue, error))
        return true;
    m_lastError = error;
    return false;
}

bool CupsSpooler::ForgetIfRunning(const std::string& queue)
{
    // The failure that led here is what the caller reports.
    const std::string failure = m_lastError;
    const int failureStatus = m_lastStatus;
    QueueState now;
    const bool read = ReadQueue(queue, now);
    const bool gone = !read && m_lastStatus == IPP_STATUS_ERROR_NOT_FOUND;
    m_lastError = failure;
    m_lastStatus = failureStatus;
    if (!gone && (!read || now.Held()))
        return false;    // held by us, or not known: the entry stays for the next try
    std::string ignored; // an entry left behind is put right at the next start
    m_journal.Remove(queue, ignored);
    return true;
}

int CupsSpooler::OpenPrinter(const std::string& name)
{
    QueueState state;
    if (!ReadQueue(name, state))
        return 0;
    const int handle = m_nextHandle++;
    m_handles[handle] = name;
    return handle;
}

int CupsSpooler::QueryInfoSize(int handle)
{
    auto h = m_handles.find(handle);
    QueueState state;
    if (h == m_handles.end() || !ReadQueue(h->second, state))
        return -1;
    return static_cast<int>(sizeof(PrinterInfo2) + h->second.size() + state.uri.size() + 2);
}

bool CupsSpooler::GetPrinter(int handle, PrinterInfo2& info)
{
    auto h = m_handles.find(handle);
    QueueState state;
    if (h == m_handles.end() || !ReadQueue(h->second, state))
        return false;
    info = {h->second, PortFromDeviceUri(state.uri).portName};
    return true;
}

bool CupsSpooler::SetPrinter(int handle, const PrinterInfo2& info)
{
    auto h = m_handles.find(handle);
    if (h == m_handles.end()) {
        m_lastError = "the print queue is not open";
        return false;
    }
    const std::string queue = h->second;
    QueueState now;
    if (!ReadQueue(queue, now))
        return false;

    if (info.portName == "FILE:") {
        // A stopped queue runs no backend: its port is free already. Whoever stopped it
        // (this run, another, or the queue's owner) decides when it runs again.
        if (now.state == IPP_PSTATE_STOPPED)
            return true;
        // How the queue is now goes to the journal first, so it outlives this program. An
        // entry found there is older than this change and no longer says how the queue was.
        std::string error;
        const char* before = now.state == IPP_PSTATE_PROCESSING ? "processing" : "idle";
        if (!m_journal.Record({queue, before, now.uri}, error)) {
            m_lastError = "the print queue " + queue + " was left as it is: " + error;
            return false;
        }
        if (Hold(queue)) {
            m_held.insert(queue);
            return true;
        }
        // The scheduler may have stopped the queue all the same and only its answer was lost.
        if (!ForgetIfRunning(queue))
            m_held.insert(queue);
        return false;
    }

    // Only a queue this run has stopped is started again, and only while it is still held
    // that way: someone who started or stopped it meanwhile has the last word.
    if (!m_held.contains(queue))
        return true;
    if (now.Held() && !Release(queue)) {
        if (ForgetIfRunning(queue))
            m_held.erase(queue);
        return false;
    }
    m_held.erase(queue);
    return Forget(queue);
}

void CupsSpooler::ClosePrinter(int handle)
{
    m_handles.erase(handle);
}

std::vector<std::string> CupsSpooler::RestoreLeftRedirections()
{
    SpoolerChanges changes(*this);
    std::vector<std::string> problems;
    std::string error;
    const std::vector<QueueJournal::Entry> entries = m_journal.Entries(error);
    if (!error.empty())
        return {error};
    for (const QueueJournal::Entry& entry : entries) {
        QueueState now;
        if (!ReadQueue(entry.queue, now)) {
            if (m_lastStatus != IPP_STATUS_ERROR_NOT_FOUND) {
                problems.push_back(entry.queue + ": " + m_lastError);
                continue;
            }
        } else if (now.Held() && !Release(entry.queue)) {
            if (!ForgetIfRunning(entry.queue))
                problems.push_back(entry.queue + ": " + m_lastError);
            continue;
        }
        if (!Forget(entry.queue))
            problems.push_back(entry.queue + ": " + m_lastError);
    }
    return problems;
}
