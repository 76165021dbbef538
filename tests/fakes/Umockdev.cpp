#include "fakes/Umockdev.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace umockdev {

std::string Library::Load()
{
    handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        return std::string(kLibrary) + " cannot be loaded: " + ::dlerror();
    std::string missing;
    auto find = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
        if (!fn)
            missing += std::string(" ") + name;
    };
    find(testbedNew, "umockdev_testbed_new");
    find(addFromString, "umockdev_testbed_add_from_string");
    find(removeDevice, "umockdev_testbed_remove_device");
    find(uevent, "umockdev_testbed_uevent");
    find(attachIoctl, "umockdev_testbed_attach_ioctl");
    find(getDevFd, "umockdev_testbed_get_dev_fd");
    find(ioctlBaseType, "umockdev_ioctl_base_get_type");
    find(clientRequest, "umockdev_ioctl_client_get_request");
    find(clientArg, "umockdev_ioctl_client_get_arg");
    find(clientComplete, "umockdev_ioctl_client_complete");
    find(dataResolve, "umockdev_ioctl_data_resolve");
    find(dataUpdate, "umockdev_ioctl_data_update");
    find(dataSetPtr, "umockdev_ioctl_data_set_ptr");
    find(objectNew, "g_object_new");
    find(objectRef, "g_object_ref");
    find(objectUnref, "g_object_unref");
    find(signalConnect, "g_signal_connect_data");
    return missing.empty() ? std::string() : "missing in " + std::string(kLibrary) + ":" + missing;
}

std::string FindWrapper()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        std::string candidate = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        candidate += "/umockdev-wrapper";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

namespace {

// Runs this test again under umockdev-wrapper; gives its exit status and what it printed.
int RunUnderWrapper(const std::string& wrapper, const std::vector<std::string>& drop,
                    [[maybe_unused]] const std::string& suppressions, std::string& output)
{
    char self[4096] = {};
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return -1;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();

    // The run's environment, made before the fork: the child only redirects and execs.
    std::vector<std::string> env;
    std::string asan;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& name : drop)
            dropped = dropped || entry.rfind(name + "=", 0) == 0;
        if (dropped)
            continue;
        if (entry.rfind("LSAN_OPTIONS=", 0) == 0)
            continue;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            // The sanitizer opens its log file before umockdev's preloaded library is ready
            // for the open, which crashes the run: under umockdev a report goes to standard
            // error, which this runner shows when the run fails.
            std::istringstream options(entry.substr(13));
            for (std::string option; std::getline(options, option, ':');)
                if (!option.empty() && option.rfind("log_path=", 0) != 0)
                    asan += (asan.empty() ? "" : ":") + option;
            continue;
        }
        env.push_back(entry);
    }
    env.push_back(std::string(kChildVariable) + "=1");
#if defined(__SANITIZE_ADDRESS__)
    // The preloaded library comes before the sanitizer's runtime, which it does not mind.
    // GLib's type system and umockdev keep allocations for the life of the process, which the
    // leak check would report; asked for, it runs with those left out.
    const bool leaks = asan.find("detect_leaks=1") != std::string::npos;
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    if (leaks && !suppressions.empty())
        env.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
    else
        asan += ":detect_leaks=0";
#endif
    if (!asan.empty())
        env.push_back("ASAN_OPTIONS=" + asan);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string selfPath(self);
    std::string wrapperPath = wrapper;
    std::string filterArg = filter;
    char* argv[] = {wrapperPath.data(), selfPath.data(), filterArg.data(), nullptr};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    // Bounded: a run that hangs is stopped and counts as failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, 200);
        if (r > 0) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, size_t(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            output += "\n(stopped after 60 s)";
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The libraries whose lasting allocations the leak check leaves out, in a file for it; empty
// when none could be written.
std::string LeakSuppressions()
{
#if defined(__SANITIZE_ADDRESS__)
    char path[] = "/tmp/talo-lsan-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    const std::string text = "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
                             "leak:libumockdev.so\nleak:libumockdev-preload.so\nleak:libudev.so\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (written)
        return path;
    ::unlink(path);
#endif
    return {};
}

} // namespace

bool InWrapperRun()
{
    return std::getenv(kChildVariable) != nullptr;
}

void RunAndJudge(const std::vector<std::string>& drop)
{
    const std::string wrapper = FindWrapper();
    if (wrapper.empty()) {
        GTEST_SKIP() << "umockdev-wrapper not found: install the Debian packages umockdev and libumockdev0 "
                        "(scripts/setup does) to run the back end against emulated devices";
    }
    void* library = ::dlopen(kLibrary, RTLD_NOW);
    if (!library) {
        GTEST_SKIP() << kLibrary << " not found: install the Debian package libumockdev0 (scripts/setup does)";
    }
    ::dlclose(library);

    std::string output;
    const std::string suppressions = LeakSuppressions();
    const int status = RunUnderWrapper(wrapper, drop, suppressions, output);
    if (!suppressions.empty())
        ::unlink(suppressions.c_str());
    EXPECT_EQ(status, 0) << "the run under umockdev-wrapper failed:\n" << output;
    // The run must have run the test, not skipped or filtered it away.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace umockdev
