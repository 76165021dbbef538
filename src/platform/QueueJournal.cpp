#include "platform/QueueJournal.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr size_t kMaxJournalBytes = 1u << 20;

std::string Words(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Makes the folder and its parents; false with the reason when one cannot be made.
bool MakeFolders(const std::string& folder, std::string& error)
{
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos < folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + Words(errno);
            return false;
        }
    }
    return true;
}

// An exclusive lock on a file, given up when this goes. Waits at most about two seconds for a
// program that holds it: each holder keeps it only for one short file change.
class FileLock {
public:
    explicit FileLock(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = "cannot open the lock file " + path + ": " + Words(errno);
            return;
        }
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
        m_error = "another program holds the lock file " + path;
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing gives the lock up
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Locked() const { return m_locked; }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_locked = false;
    std::string m_error;
};

std::vector<QueueJournal::Entry> Parse(const std::vector<uint8_t>& bytes)
{
    std::vector<QueueJournal::Entry> entries;
    std::string line;
    auto take = [&] {
        const size_t tab = line.find('\t');
        if (!line.empty() && line[0] != '#' && tab != std::string::npos && tab > 0 && tab + 1 < line.size())
            entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
        line.clear();
    };
    for (uint8_t b : bytes) {
        if (b == '\n')
            take();
        else
            line.push_back(static_cast<char>(b));
    }
    take();
    return entries;
}

} // namespace

QueueJournal::QueueJournal(std::string folder) : m_folder(std::move(folder)) {}

QueueJournal::~QueueJournal()
{
    if (m_runLock >= 0)
        ::close(m_runLock);
}

bool QueueJournal::StartRun()
{
    std::string error;
    if (m_runLock >= 0 || !MakeFolders(m_folder, error))
        return false;
    const std::string path = m_folder + "/running.lock";
    m_runLock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_runLock < 0)
        return false;
    // Every running program holds the lock shared; only a program that finds none holds it
    // alone for a moment.
    const bool alone = ::flock(m_runLock, LOCK_EX | LOCK_NB) == 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(m_runLock, LOCK_SH | LOCK_NB) == 0)
            break;
        // Another program is giving its left-over queues back just now.
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return alone;
}

std::string QueueJournal::DefaultFolder()
{
    if (const char* dir = std::getenv("TALO_STATE_DIR"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/talo";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/talo";
}

std::vector<QueueJournal::Entry> QueueJournal::Entries(std::string& error) const
{
    const files::LoadResult file = files::Load(Path(), kMaxJournalBytes);
    if (!file.ok) {
        if (!file.missing)
            error = "cannot read " + Path() + ": " + file.reason;
        return {};
    }
    return Parse(file.bytes);
}

std::string QueueJournal::Find(const std::string& queue) const
{
    std::string ignored;
    for (const Entry& e : Entries(ignored))
        if (e.queue == queue)
            return e.uri;
    return {};
}

template <class Change>
bool QueueJournal::Update(Change change, std::string& error)
{
    if (!MakeFolders(m_folder, error))
        return false;
    FileLock lock(m_folder + "/redirected-queues.lock");
    if (!lock.Locked()) {
        error = lock.Error();
        return false;
    }
    std::string readError;
    std::vector<Entry> entries = Entries(readError);
    if (!readError.empty()) {
        error = readError; // never replace a journal that could not be read
        return false;
    }
    if (!change(entries))
        return true; // nothing to write
    std::string text = "# Print queues TALO pointed away from their devices: queue, device URI to give back.\n";
    for (const Entry& e : entries)
        text += e.queue + '\t' + e.uri + '\n';
    const files::SaveResult saved =
        files::Save(Path(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!saved.ok) {
        error = "cannot write " + Path() + ": " + saved.reason;
        return false;
    }
    return true;
}

bool QueueJournal::Add(const std::string& queue, const std::string& uri, std::string& error)
{
    // A name or URI that would break the line form is not recorded, so nothing else is misread.
    if (queue.empty() || uri.empty() || queue.find_first_of("\t\n") != std::string::npos ||
        uri.find_first_of("\t\n") != std::string::npos) {
        error = "the queue " + queue + " cannot be recorded: its name or device URI holds a tab or line break";
        return false;
    }
    return Update(
        [&](std::vector<Entry>& entries) {
            for (const Entry& e : entries)
                if (e.queue == queue)
                    return false;
            entries.push_back({queue, uri});
            return true;
        },
        error);
}

bool QueueJournal::Remove(const std::string& queue, std::string& error)
{
    return Update(
        [&](std::vector<Entry>& entries) {
            const auto before = entries.size();
            std::erase_if(entries, [&](const Entry& e) { return e.queue == queue; });
            return entries.size() != before;
        },
        error);
}
