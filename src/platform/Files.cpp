#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace files {

namespace {

// The system's own words for an error number (strerror's text, without its thread trouble).
std::string Words(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

std::string NotOrdinary(mode_t mode)
{
    const char* kind = "a special file";
    if (S_ISDIR(mode))
        kind = "a directory";
    else if (S_ISFIFO(mode))
        kind = "a pipe";
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        kind = "a device";
    else if (S_ISSOCK(mode))
        kind = "a socket";
    else if (S_ISLNK(mode))
        kind = "a symbolic link";
    return std::string("it is ") + kind + ", not an ordinary file";
}

// "52428800 bytes (50 MiB)": exact, and readable where the exact figure is long.
std::string Size(uint64_t bytes)
{
    std::string out = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* unit = nullptr;
    double value = 0;
    if (bytes >= (1u << 20)) {
        unit = "MiB";
        value = static_cast<double>(bytes) / (1u << 20);
    } else if (bytes >= (1u << 10)) {
        unit = "KiB";
        value = static_cast<double>(bytes) / (1u << 10);
    }
    if (unit) {
        char buffer[32];
        if (value == static_cast<double>(static_cast<uint64_t>(value)))
            std::snprintf(buffer, sizeof buffer, " (%.0f %s)", value, unit);
        else
            std::snprintf(buffer, sizeof buffer, " (%.1f %s)", value, unit);
        out += buffer;
    }
    return out;
}

std::string TooLarge(uint64_t size, size_t maxBytes)
{
    return "the file is too large: it has " + Size(size) + ", and at most " + Size(maxBytes) + " can be loaded";
}

// The folder part of a path with its slash ("dir/"), or empty for a bare name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name in the target's folder that nothing else uses; created exclusively, so two saves
// (or two programs) never write into the same temporary file. Open for reading too: a file
// written in place keeps its old bytes there, to be read back if the write fails.
int CreateBeside(const std::string& target, std::string& temporary, Privacy privacy)
{
    const mode_t mode = privacy == Privacy::Private ? 0600 : 0666;
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(target);
    // Shortened, so the added suffix never makes a name the file system refuses.
    const std::string base = target.substr(folder.size()).substr(0, 100);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Follows symbolic links from path to the name they end at, which need not exist yet: a save
// through a link writes the file it names, also one still to be made, and keeps the link.
bool FollowLinks(std::string& path, int& error)
{
    constexpr int kMaxLinks = 40; // as the kernel allows in one path
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<size_t>(n));
        path = !target.empty() && target.front() == '/' ? target : FolderOf(path) + target;
    }
    error = ELOOP;
    return false;
}

// Why an existing file may not be replaced; empty when it may. A file without any write
// permission was made read-only on purpose, and is kept even from root, who could write it.
std::string Unwritable(const std::string& path, const struct stat& st)
{
    if ((st.st_mode & 0222) == 0)
        return "the file is read-only";
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return Words(errno);
    return {};
}

bool WriteAll(int fd, const uint8_t* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, std::min<size_t>(length, size_t{1} << 30));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Copies what is left of one file to another, both at their current offsets.
bool CopyRest(int from, int to)
{
    uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!WriteAll(to, buffer, static_cast<size_t>(n)))
            return false;
    }
}

bool Sync(int fd)
{
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Puts bytes over the whole of a file, from its start, leaving it exactly that long.
bool Overwrite(int fd, std::span<const uint8_t> bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes.data(), bytes.size()) &&
           ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && Sync(fd);
}

// Replaces a file's bytes in place, so the file stays the same file: the same owner, and the
// same file under each of its names. Its old bytes go into the temporary file beside it first,
// complete and on the disk, so that a write that fails half-way can put them back.
SaveResult WriteInPlace(const std::string& target, std::span<const uint8_t> bytes, int backupFd,
                        const std::string& backup)
{
    SaveResult result;
    result.stage = Stage::Transfer;
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    // The old bytes may be private: the copy is readable by its owner only.
    if (fd < 0 || ::fchmod(backupFd, 0600) != 0 || !CopyRest(fd, backupFd) || !Sync(backupFd)) {
        result.reason = Words(errno);
        if (fd >= 0)
            ::close(fd);
        ::close(backupFd);
        ::unlink(backup.c_str());
        return result;
    }
    // Once the new bytes are synced, nothing close could report would be news.
    if (Overwrite(fd, bytes)) {
        ::close(fd);
        ::close(backupFd);
        ::unlink(backup.c_str());
        result.ok = true;
        return result;
    }
    result.reason = Words(errno);
    const bool restored = ::lseek(backupFd, 0, SEEK_SET) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
                          CopyRest(backupFd, fd) && ::ftruncate(fd, ::lseek(backupFd, 0, SEEK_CUR)) == 0 && Sync(fd);
    ::close(fd);
    ::close(backupFd);
    if (restored) {
        ::unlink(backup.c_str());
    } else {
        result.stage = Stage::Restore;
        result.reason += "; its old contents could not be put back and are kept in " + backup;
    }
    return result;
}

// Makes a rename or a new name in the file's folder last across a crash.
void SyncFolder(const std::string& file)
{
    const std::string folder = FolderOf(file);
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

SaveResult Save(const std::string& path, std::span<const uint8_t> bytes, Privacy privacy, Dangling dangling)
{
    SaveResult result;
    if (path.empty()) {
        result.reason = "no file name was given";
        return result;
    }

    // Renaming over a link would replace the link; the file it names is meant.
    std::string target = path;
    int error = 0;
    struct stat st {};
    // A private file is never reached through a link: one in its place may have been planted.
    if (privacy == Privacy::Private) {
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            result.reason = NotOrdinary(st.st_mode);
            return result;
        }
    } else if (!FollowLinks(target, error)) {
        result.reason = Words(error);
        return result;
    }
    bool replacing = false;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result.reason = NotOrdinary(st.st_mode);
            return result;
        }
        // A private file is always written anew, 0600, by its owner.
        if (privacy == Privacy::Usual) {
            result.reason = Unwritable(target, st);
            if (!result.reason.empty())
                return result;
            replacing = true;
        }
    } else if (errno != ENOENT) {
        result.reason = Words(errno);
        return result;
    } else if (target != path && dangling == Dangling::Refuse) {
        result.reason = "it is a symbolic link to " + target + ", which does not exist";
        return result;
    }

    std::string temporary;
    const int fd = CreateBeside(target, temporary, privacy);
    if (fd < 0) {
        result.reason = Words(errno);
        return result;
    }

    result.stage = Stage::Transfer;
    // A replaced file keeps its owner and mode. A file with several names (hard links) would be
    // split from the others by a rename, and only root can give a new file to another user:
    // those are written in place.
    if (replacing && (st.st_nlink > 1 || ::fchown(fd, st.st_uid, st.st_gid) != 0))
        return WriteInPlace(target, bytes, fd, temporary);
    if (replacing)
        (void)::fchmod(fd, st.st_mode & 07777);
    if (!WriteAll(fd, bytes.data(), bytes.size()))
        error = errno;
    // On the disk before the rename, or a crash could leave an empty file under the old name.
    if (!error && !Sync(fd))
        error = errno;
    // Some file systems (NFS) report a failed write only here.
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        result.reason = Words(error);
        return result;
    }

    // The new file is in place by now, so a failure to sync its folder is no reason to tell the
    // user the old one was kept.
    SyncFolder(target);
    result.ok = true;
    return result;
}

NewFileResult SaveNew(const std::function<std::string(int)>& nameOf, int number, std::span<const uint8_t> bytes,
                      int maxTries)
{
    NewFileResult result;
    std::string temporary;
    const std::string first = nameOf(number);
    const int fd = first.empty() ? -1 : CreateBeside(first, temporary, Privacy::Usual);
    if (fd < 0) {
        result.reason = first.empty() ? "no file name was given" : Words(errno);
        return result;
    }
    result.stage = Stage::Transfer;
    int error = 0;
    if (!WriteAll(fd, bytes.data(), bytes.size()) || !Sync(fd))
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        result.reason = Words(error);
        return result;
    }

    // The complete file takes the first free name in one step that never replaces: a rename
    // that refuses to, or, where the file system has no such rename (NFS), a hard link.
    bool renameRefuses = false;
    for (int tried = 0; tried < maxTries; ++tried, ++number) {
        const std::string name = tried == 0 ? first : nameOf(number);
        int taken = -1;
        if (!renameRefuses) {
            taken = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
            if (taken != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP))
                renameRefuses = true;
        }
        if (renameRefuses) {
            taken = ::link(temporary.c_str(), name.c_str());
            if (taken == 0)
                ::unlink(temporary.c_str());
        }
        if (taken == 0) {
            SyncFolder(name);
            result.ok = true;
            result.number = number;
            result.path = name;
            return result;
        }
        if (errno != EEXIST) {
            error = errno;
            break;
        }
    }
    ::unlink(temporary.c_str());
    result.reason = error ? Words(error) : "the next " + std::to_string(maxTries) + " names are all taken";
    return result;
}

LoadResult Load(const std::string& path, size_t maxBytes, Privacy privacy)
{
    LoadResult result;
    struct stat st {};
    const bool own = privacy == Privacy::Private;
    if (path.empty() || (own ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) {
        const int error = path.empty() ? ENOENT : errno;
        if (error == ENOENT || error == ENOTDIR) {
            result.missing = true;
            result.reason = "the file does not exist";
        } else {
            result.reason = Words(error);
        }
        return result;
    }
    // Checked before opening: opening a pipe can wait for a writer, and opening a device can
    // have effects of its own.
    if (!S_ISREG(st.st_mode)) {
        result.reason = NotOrdinary(st.st_mode);
        return result;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        result.reason = TooLarge(static_cast<uint64_t>(st.st_size), maxBytes);
        return result;
    }

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (own ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int error = errno;
        result.missing = error == ENOENT;
        result.reason = result.missing ? "the file does not exist" : Words(error);
        return result;
    }
    // The name may have been given to something else between the check and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        result.reason = S_ISREG(st.st_mode) ? Words(error) : NotOrdinary(st.st_mode);
        ::close(fd);
        return result;
    }
    if (own && st.st_uid != ::geteuid()) {
        result.reason = "it belongs to another user";
        ::close(fd);
        return result;
    }

    result.stage = Stage::Transfer;
    std::vector<uint8_t> bytes;
    bytes.reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes));
    uint8_t buffer[64 * 1024];
    int error = 0;
    // One byte past the limit tells a file that grew since the check.
    while (bytes.size() <= maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    if (error) {
        result.reason = Words(error);
        return result;
    }
    if (bytes.size() > maxBytes) {
        result.reason = TooLarge(bytes.size(), maxBytes);
        return result;
    }
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace files
