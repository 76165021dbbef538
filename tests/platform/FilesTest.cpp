/*
 * Tests files::Save, files::SaveNew and files::Load against real files in a fresh temporary folder
 * that FilesTest makes before each test and removes after it. Table-driven cases build a target of
 * one kind (ordinary file, folder, pipe, pseudo-terminal device, symbolic or hard link, file of
 * another user), call the function, then compare ok, reason and stage, the bytes on disk and the
 * folder's listing, so a failure is seen to leave the old file and no stray entries. Refusals that
 * root would bypass run through WithPermissionChecks. A full disk is imitated with RLIMIT_FSIZE
 * while SIGXFSZ is ignored, so the write fails with EFBIG instead of ending the process.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A pseudo-terminal's slave side: a character device that exists only while the test runs.
class TestDevice {
public:
    // Opening, granting and unlocking must come in this order before ptsname_r names a usable
    // slave; if any step fails the path stays empty, which the test checks before using it.
    TestDevice()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {};
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0 &&
            ::ptsname_r(m_master, name, sizeof name) == 0)
            m_path = name;
    }
    ~TestDevice()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    // Copying is refused because two copies would both close the same master descriptor.
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;
    const std::string& Path() const { return m_path; }

private:
    int m_master = -1;
    std::string m_path;
};

using Bytes = std::vector<uint8_t>;

// Gives the generic_category message for an errno value, the text Save and Load are expected to
// put in their reason, as with Words(EACCES).
std::string Words(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// A path that cannot be opened reads as an empty byte list.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any earlier contents; the fatal assertion ends only this helper, not the calling test.
void WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Sorted, so a listing can be compared with an expected list whatever order the directory gives.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs fn on a thread of its own whose permission checks apply even to root: Linux keeps
// capabilities per thread, so dropping the override ones there touches nothing else.
void WithPermissionChecks(const std::function<void()>& fn)
{
    // fn is captured by reference; joining before returning keeps it alive for the whole run.
    std::thread worker([&] {
        // Version 3 describes the capabilities in two data words, and pid 0 means the calling
        // thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            // Only the effective set is cleared, so this thread stops overriding permission,
            // search and ownership checks; CAP_TO_INDEX picks the word and CAP_TO_MASK the bit. If
            // capget fails, fn still runs with its capabilities unchanged.
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN})
                data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
            EXPECT_EQ(::syscall(SYS_capset, &header, data), 0) << Words(errno);
        }
        fn();
    });
    worker.join();
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
        char pattern[] = "/tmp/talo-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // A folder made read-only by a case must be writable again to be removed.
        std::error_code ignored;
        // Errors are ignored so cleanup never fails the test; perm_options::add keeps the other
        // bits while giving the owner full rights.
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
            if (entry.is_directory(ignored))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
};

// A user and group that own nothing else, for files that are not ours.
constexpr uid_t kOtherUser = 54321;

// Uses a non-fatal check, so a failed stat yields a zeroed struct and the test goes on.
struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

const Bytes kNew = {0x1B, 0x40, 0x00, 0x0A, 0xFF};
const Bytes kOld = {'o', 'l', 'd'};

} // namespace

TEST_F(FilesTest, SaveReplacesOnlyOrdinaryFilesAndKeepsTheOldOneOnFailure)
{
    // stage is compared only when ok is false; dropPermissionOverride runs the save through
    // WithPermissionChecks, and needsRoot cases are skipped unless the effective user is root.
    struct Case {
        const char* name;
        // Makes the target and gives its path.
        std::function<fs::path(const fs::path&)> make;
        bool ok;
        std::string reason;
        files::Stage stage;
        bool dropPermissionOverride = false;
        bool needsRoot = false; // to give the file to another user
    };
    // A device of the test's own: a save that regressed would replace this node, never one of
    // the machine's such as /dev/full.
    const TestDevice device;
    ASSERT_FALSE(device.Path().empty());
    // Builds a maker that writes the given bytes to command.bin and returns that path; bytes is
    // copied into the inner lambda so it outlives this call.
    const auto file = [](Bytes bytes) {
        return [bytes](const fs::path& d) {
            WriteAll(d / "command.bin", bytes);
            return d / "command.bin";
        };
    };
    const Case cases[] = {
        {"new file", [](const fs::path& d) { return d / "command.bin"; }, true, "", files::Stage::Transfer},
        {"existing file", file(kOld), true, "", files::Stage::Transfer},
        {"directory",
         [](const fs::path& d) {
             fs::create_directory(d / "command.bin");
             return d / "command.bin";
         },
         false, "it is a directory, not an ordinary file", files::Stage::Open},
        {"pipe",
         [](const fs::path& d) {
             EXPECT_EQ(::mkfifo((d / "command.bin").c_str(), 0600), 0);
             return d / "command.bin";
         },
         false, "it is a pipe, not an ordinary file", files::Stage::Open},
        {"device", [&](const fs::path&) { return fs::path(device.Path()); }, false,
         "it is a device, not an ordinary file", files::Stage::Open},
        {"missing folder", [](const fs::path& d) { return d / "no" / "command.bin"; }, false, Words(ENOENT),
         files::Stage::Open},
        {"read-only folder",
         [&](const fs::path& d) {
             const fs::path target = file(kOld)(d);
             // Leaves the folder readable and searchable but not writable, so nothing new can be
             // made beside the target; root would ignore that, hence the permission drop, and
             // EACCES is expected at the Open stage.
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
             return target;
         },
         false, Words(EACCES), files::Stage::Open, true},
        // Refused even where root could write it.
        {"read-only file",
         [&](const fs::path& d) {
             // The reason here is Save's own message, not an errno text, and no permission drop is
             // set, so the refusal must hold even when the process runs as root.
             const fs::path target = file(kOld)(d);
             fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
             return target;
         },
         false, "the file is read-only", files::Stage::Open},
        {"file of another user",
         [&](const fs::path& d) {
             const fs::path target = file(kOld)(d);
             fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
             // chown needs root; the save then runs with overrides dropped, so a file owned by
             // someone else that grants others only read access fails with EACCES.
             EXPECT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
             return target;
         },
         false, Words(EACCES), files::Stage::Open, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const fs::path target = c.make(dir);
        // Only an ordinary file has bytes to compare; for the other kinds before stays empty and
        // only the listing is checked.
        const bool wasFile = fs::is_regular_file(target);
        const Bytes before = wasFile ? ReadAll(target) : Bytes();
        const auto entriesBefore = Names(dir);

        files::SaveResult result;
        if (c.dropPermissionOverride)
            WithPermissionChecks([&] { result = files::Save(target.string(), kNew); });
        else
            result = files::Save(target.string(), kNew);

        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.reason, c.reason);
        if (!c.ok) {
            EXPECT_EQ(result.stage, c.stage);
        }
        if (c.ok) {
            EXPECT_EQ(ReadAll(target), kNew);
        } else if (wasFile) {
            EXPECT_EQ(ReadAll(target), before);
        }
        // Nothing left behind beside the target, whatever happened.
        fs::permissions(dir, fs::perms::owner_all);
        std::vector<std::string> expected = entriesBefore;
        // Only a successful save to a path that was not an ordinary file adds an entry, as in the
        // new file case.
        if (c.ok && !wasFile)
            expected.push_back("command.bin");
        EXPECT_EQ(Names(dir), expected);
        // The pipe case must still leave a FIFO, not a file put in its place.
        if (std::string(c.name) == "pipe") {
            EXPECT_TRUE(fs::is_fifo(target));
        }
        std::error_code ignored;
        // remove_all because the target may be a folder; errors are ignored, as for the device,
        // whose path lies outside dir.
        fs::remove_all(dir / "command.bin", ignored);
    }
}

TEST_F(FilesTest, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    // A file size limit makes the write fail part-way, as a full disk does: before the new
    // bytes are complete (2), or, for a file written in place, once its old bytes are copied
    // aside and the new ones have begun to overwrite it (4).
    const struct {
        const char* name;
        bool hardLinked;
        rlim_t limit;
    } cases[] = {{"renamed over", false, 2}, {"in place, copy aside fails", true, 2}, {"in place, put back", true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / "command.bin";
        WriteAll(target, kOld);
        if (c.hardLinked)
            fs::create_hard_link(target, dir / "other.bin");

        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        tiny.rlim_cur = c.limit;
        // Only the soft limit is lowered; it and the signal handler are restored straight after
        // the save so nothing later in the test is cut short.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        const files::SaveResult result = files::Save(target.string(), kNew);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.stage, files::Stage::Transfer);
        EXPECT_EQ(result.reason, Words(EFBIG));
        EXPECT_EQ(ReadAll(target), kOld);
        if (c.hardLinked) {
            // The hard link must still share the target's inode, showing the old bytes were put
            // back in place rather than in a new file.
            EXPECT_EQ(StatOf(target).st_ino, StatOf(dir / "other.bin").st_ino);
            EXPECT_EQ(Names(dir), (std::vector<std::string>{"command.bin", "other.bin"}));
        } else {
            EXPECT_EQ(Names(dir), std::vector<std::string>{"command.bin"});
        }
        // Each case starts from a fresh command.bin; removing a missing other.bin just returns
        // false.
        fs::remove(dir / "command.bin");
        fs::remove(dir / "other.bin");
    }
}

TEST_F(FilesTest, SaveKeepsTheModeOfAReplacedFileAndALinkToIt)
{
    const fs::path real = dir / "real.bin";
    WriteAll(real, kOld);
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, dir / "link.bin");

    const files::SaveResult result = files::Save((dir / "link.bin").string(), kNew);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_EQ(ReadAll(real), kNew);
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.bin", "real.bin"}));

    // A new file gets the usual permissions, not those of a private temporary file.
    const mode_t mask = ::umask(022);
    const files::SaveResult fresh = files::Save((dir / "new.bin").string(), {});
    ::umask(mask);
    ASSERT_TRUE(fresh.ok) << fresh.reason;
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "new.bin").permissions()), 0644u);
    EXPECT_TRUE(ReadAll(dir / "new.bin").empty());
}

TEST_F(FilesTest, LoadGivesTheBytesOfOrdinaryFilesWithinTheLimitOnly)
{
    constexpr size_t kMax = 1000;
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
        bool ok;
        std::string reason;
        bool missing = false;
        bool dropPermissionOverride = false;
    };
    // Writes size bytes of varying value, i*31 cut to 8 bits (23 at i = 9), so a wrong slice of
    // the file would not compare equal.
    const auto sized = [](size_t size) {
        return [size](const fs::path& d) {
            Bytes bytes(size);
            for (size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<uint8_t>(i * 31);
            WriteAll(d / "f.bin", bytes);
            return d / "f.bin";
        };
    };
    const Case cases[] = {
        {"ordinary", sized(5), true, ""},
        {"empty", sized(0), true, ""},
        {"at the limit", sized(kMax), true, ""},
        {"one byte over", sized(kMax + 1), false,
         "the file is too large: it has 1001 bytes, and at most 1000 bytes can be loaded"},
        {"far over",
         [](const fs::path& d) {
             // Sparse: 50 MiB that take no room.
             std::ofstream(d / "f.bin").close();
             // 50 << 20 is 52428800 bytes, the count the expected reason names; being sparse, the
             // file takes almost no disk room.
             fs::resize_file(d / "f.bin", 50u << 20);
             return d / "f.bin";
         },
         false, "the file is too large: it has 52428800 bytes (50 MiB), and at most 1000 bytes can be loaded"},
        {"missing", [](const fs::path& d) { return d / "f.bin"; }, false, "the file does not exist", true},
        {"missing folder", [](const fs::path& d) { return d / "no" / "f.bin"; }, false, "the file does not exist",
         true},
        {"directory", [](const fs::path& d) { return d; }, false, "it is a directory, not an ordinary file"},
        {"pipe without a writer",
         [](const fs::path& d) {
             // A FIFO no one writes to: a plain blocking open for reading would wait for a writer,
             // so the case also shows Load returns without one.
             EXPECT_EQ(::mkfifo((d / "f.bin").c_str(), 0600), 0);
             return d / "f.bin";
         },
         false, "it is a pipe, not an ordinary file"},
        {"endless device", [](const fs::path&) { return fs::path("/dev/zero"); }, false,
         "it is a device, not an ordinary file"},
        {"unreadable",
         [&](const fs::path& d) {
             // perms::none stops even the owner reading, which root ignores, so this case runs
             // with the overrides dropped and expects EACCES.
             const fs::path path = sized(5)(d);
             fs::permissions(path, fs::perms::none);
             return path;
         },
         false, Words(EACCES), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.make(dir);
        files::LoadResult result;
        if (c.dropPermissionOverride)
            WithPermissionChecks([&] { result = files::Load(path.string(), kMax); });
        else
            result = files::Load(path.string(), kMax);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.missing, c.missing);
        if (c.ok) {
            EXPECT_EQ(result.bytes, ReadAll(path));
        } else {
            EXPECT_TRUE(result.bytes.empty());
        }
        std::error_code ignored;
        // Errors are ignored because the directory case made no f.bin and the device case's path
        // is outside dir.
        fs::remove(dir / "f.bin", ignored);
    }
}

TEST_F(FilesTest, SaveWritesThroughLinksAndKeepsTheFileItReplaces)
{
    // A link to a file still to be made, through a relative link: the file is made, the links stay.
    fs::create_symlink("real.bin", dir / "dangling.bin");
    fs::create_symlink("dangling.bin", dir / "chain.bin");
    files::SaveResult result = files::Save((dir / "chain.bin").string(), kNew);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(fs::is_symlink(dir / "chain.bin"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.bin"));
    EXPECT_EQ(ReadAll(dir / "real.bin"), kNew);

    // A file with two names stays one file.
    fs::create_hard_link(dir / "real.bin", dir / "second.bin");
    // The inode before the save; a save through the second name must keep it for both names.
    const ino_t inode = StatOf(dir / "real.bin").st_ino;
    result = files::Save((dir / "second.bin").string(), kOld);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(StatOf(dir / "real.bin").st_ino, inode);
    EXPECT_EQ(StatOf(dir / "second.bin").st_ino, inode);
    EXPECT_EQ(ReadAll(dir / "real.bin"), kOld);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"chain.bin", "dangling.bin", "real.bin", "second.bin"}));

    // A link that goes round in a circle names no file.
    fs::create_symlink("loop2.bin", dir / "loop1.bin");
    // loop1 and loop2 point at each other, so resolving either fails with ELOOP, and the link must
    // stay as it was.
    fs::create_symlink("loop1.bin", dir / "loop2.bin");
    result = files::Save((dir / "loop1.bin").string(), kNew);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, Words(ELOOP));
    EXPECT_TRUE(fs::is_symlink(dir / "loop1.bin"));
}

TEST_F(FilesTest, AReplacedFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes root";
    const fs::path target = dir / "command.bin";
    // Gives a fresh target to kOtherUser with mode 0640, which needs the root checked above.
    const auto make = [&] {
        WriteAll(target, kOld);
        ASSERT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    };

    // Root saves over a user's file: the user keeps it.
    make();
    // As root the save may replace the file, and the checks below require owner, group and mode to
    // come through unchanged.
    files::SaveResult result = files::Save(target.string(), kNew);
    ASSERT_TRUE(result.ok) << result.reason;
    struct stat st = StatOf(target);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, kOtherUser);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(target), kNew);

    // Someone who may write the file but cannot give a new one away writes it in place.
    fs::remove(target);
    make();
    // 0666 lets any user write the file, so the save can succeed without CAP_CHOWN, though it
    // cannot give a new file to kOtherUser; the unchanged inode shows it wrote in place.
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    const ino_t inode = StatOf(target).st_ino;
    WithPermissionChecks([&] { result = files::Save(target.string(), kNew); });
    ASSERT_TRUE(result.ok) << result.reason;
    st = StatOf(target);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadAll(target), kNew);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"command.bin"});
}

// A new file never takes a name something already has (a file, a folder, a link, also one to
// nothing), goes on to the next, and is complete before it has one.
TEST_F(FilesTest, SaveNewTakesTheFirstFreeNameAndNeverAnother)
{
    // Maps a number to paper-N.png inside dir, the name SaveNew tries for that number.
    const auto nameOf = [&](int number) { return (dir / ("paper-" + std::to_string(number) + ".png")).string(); };
    WriteAll(dir / "paper-3.png", kOld);
    fs::create_directory(dir / "paper-4.png");
    fs::create_symlink("elsewhere.png", dir / "paper-5.png");

    // Starting at 3, names 3, 4 and 5 are taken, so 6 is the first free one.
    const files::NewFileResult taken = files::SaveNew(nameOf, 3, kNew);
    ASSERT_TRUE(taken.ok) << taken.reason;
    EXPECT_EQ(taken.number, 6);
    EXPECT_EQ(taken.path, nameOf(6));
    EXPECT_EQ(ReadAll(dir / "paper-6.png"), kNew);
    EXPECT_EQ(ReadAll(dir / "paper-3.png"), kOld);
    // The dangling link at 5 was not followed to create its target.
    EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));

    // Every name tried is taken: nothing is written, and the reason says so.
    const files::NewFileResult full = files::SaveNew(nameOf, 3, kNew, 4);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.reason, "the next 4 names are all taken");

    // A write that fails part-way (a full disk) leaves no name and no part behind.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // kNew's five bytes cannot fit under a two-byte limit, so the save starting at 7 fails
    // part-way and paper-7.png must not appear.
    tiny.rlim_cur = 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const files::NewFileResult cut = files::SaveNew(nameOf, 7, kNew);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.reason, Words(EFBIG));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"paper-3.png", "paper-4.png", "paper-5.png", "paper-6.png"}));
}
