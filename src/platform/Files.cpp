#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
// (or two programs) never write into the same temporary file.
int CreateBeside(const std::string& target, std::string& temporary, Privacy privacy)
{
    const mode_t mode = privacy == Privacy::Private ? 0600 : 0666;
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(target);
    // Shortened, so the added suffix never makes a name the file system refuses.
    const std::string base = target.substr(folder.size()).substr(0, 100);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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

} // namespace

SaveResult Save(const std::string& path, std::span<const uint8_t> bytes, Privacy privacy)
{
    SaveResult result;
    if (path.empty()) {
        result.reason = "no file name was given";
        return result;
    }

    std::string target = path;
    bool replacing = false;
    mode_t mode = 0;
    struct stat st {};
    if (privacy == Privacy::Private && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        result.reason = NotOrdinary(st.st_mode);
        return result;
    }
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result.reason = NotOrdinary(st.st_mode);
            return result;
        }
        replacing = privacy == Privacy::Usual;
        mode = st.st_mode & 07777;
        // Renaming over a link would replace the link; the file it names is meant.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) {
                result.reason = Words(errno);
                return result;
            }
            target = real;
            std::free(real);
        }
    } else if (errno != ENOENT) {
        result.reason = Words(errno);
        return result;
    }

    std::string temporary;
    const int fd = CreateBeside(target, temporary, privacy);
    if (fd < 0) {
        result.reason = Words(errno);
        return result;
    }

    result.stage = Stage::Transfer;
    // Best effort: a file we may write but do not own cannot take its old mode.
    if (replacing)
        (void)::fchmod(fd, mode);
    int error = 0;
    if (!WriteAll(fd, bytes.data(), bytes.size()))
        error = errno;
    // On the disk before the rename, or a crash could leave an empty file under the old name.
    while (!error && ::fsync(fd) != 0) {
        if (errno != EINTR)
            error = errno;
    }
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

    // Makes the rename itself last. The new file is in place by now, so a failure here is no
    // reason to tell the user the old one was kept.
    const std::string folder = FolderOf(target);
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    result.ok = true;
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
