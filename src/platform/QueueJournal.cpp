#include "platform/QueueJournal.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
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

// Makes the folder and its parents (owner only), then checks that the folder is this user's
// and that no one else may write in it: whoever can, could plant entries that the next start
// applies with this user's rights.
bool MakeSafeFolder(const std::string& folder, std::string& error)
{
    if (folder.empty()) {
        error = "there is no folder to keep the journal of print queues in (neither HOME nor TALO_STATE_DIR is set)";
        return false;
    }
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos < folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + Words(errno);
            return false;
        }
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        error = "cannot open the folder " + folder + ": " + Words(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    if (st.st_uid != ::geteuid()) {
        error = "the folder " + folder +
                " belongs to another user, so TALO does not keep its journal of print queues there";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        error = "the folder " + folder +
                " may be written by other users, so TALO does not keep its journal of print queues there";
        return false;
    }
    return true;
}

// Opens (or makes, 0600) one of the journal's own files, never through a symbolic link.
int OpenOwnFile(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
}

// An exclusive lock on a file, given up when this goes. Waits at most about two seconds for a
// program that holds it: each holder keeps it only for one short file change.
class FileLock {
public:
    explicit FileLock(const std::string& path)
    {
        m_fd = OpenOwnFile(path);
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
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (!line.empty() && line[0] != '#' && first != std::string::npos && first > 0 && second != std::string::npos &&
            second > first + 1 && second + 1 < line.size())
            entries.push_back(
                {line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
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

bool Unsafe(const std::string& text)
{
    return text.empty() || text.find_first_of("\t\n") != std::string::npos;
}

} // namespace

QueueJournal::QueueJournal(std::string folder) : m_folder(std::move(folder)) {}

QueueJournal::~QueueJournal()
{
    if (m_runLock >= 0)
        ::close(m_runLock);
}

bool QueueJournal::StartRun(std::string& error)
{
    if (m_runLock >= 0 || !MakeSafeFolder(m_folder, error))
        return false;
    const std::string path = m_folder + "/running.lock";
    m_runLock = OpenOwnFile(path);
    if (m_runLock < 0) {
        error = "cannot open the lock file " + path + ": " + Words(errno);
        return false;
    }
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

bool QueueJournal::CheckFolder(std::string& error) const
{
    return MakeSafeFolder(m_folder, error);
}

std::string QueueJournal::DefaultFolder()
{
    if (const char* dir = std::getenv("TALO_STATE_DIR"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/talo";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        home = h;
    else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && *user->pw_dir == '/')
        home = user->pw_dir;
    return home.empty() ? std::string() : home + "/.local/state/talo";
}

std::vector<QueueJournal::Entry> QueueJournal::Entries(std::string& error) const
{
    const files::LoadResult file = files::Load(Path(), kMaxJournalBytes, files::Privacy::Private);
    if (!file.ok) {
        if (!file.missing)
            error = "cannot read " + Path() + ": " + file.reason;
        return {};
    }
    return Parse(file.bytes);
}

template <class Change>
bool QueueJournal::Update(Change change, std::string& error)
{
    if (!MakeSafeFolder(m_folder, error))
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
    std::string text = "# Print queues TALO stopped to keep their port free: queue, state before, device.\n";
    for (const Entry& e : entries)
        text += e.queue + '\t' + e.stateBefore + '\t' + e.uri + '\n';
    const files::SaveResult saved = files::Save(
        Path(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), files::Privacy::Private);
    if (!saved.ok) {
        error = "cannot write " + Path() + ": " + saved.reason;
        return false;
    }
    return true;
}

bool QueueJournal::Record(const Entry& entry, std::string& error)
{
    // A name or URI that would break the line form is not recorded, so nothing else is misread.
    if (Unsafe(entry.queue) || Unsafe(entry.stateBefore) || Unsafe(entry.uri)) {
        error = "the queue " + entry.queue +
                " cannot be recorded: its name, state or device URI is empty or holds a tab or line break";
        return false;
    }
    return Update(
        [&](std::vector<Entry>& entries) {
            std::erase_if(entries, [&](const Entry& e) { return e.queue == entry.queue; });
            entries.push_back(entry);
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
