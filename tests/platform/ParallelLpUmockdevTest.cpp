// The /dev/lp back end end to end, against a parallel printer that umockdev emulates: /dev/lp0
// is a pseudo-terminal whose other end plays the printer, and the driver's status query is
// answered with the status register the test chooses. umockdev works through LD_PRELOAD, so the
// test runs itself again under umockdev-wrapper and judges that run; without umockdev it is
// skipped. libumockdev is loaded at run time, so the build does not depend on it.
#include "exchange/Identification.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "platform/Clock.h"
#include "platform/ParallelLp.h"
#include "sim/SharedPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kChildVariable = "TALO_UMOCKDEV_CHILD";
constexpr const char* kLibrary = "libumockdev.so.0";

// The few calls of libumockdev and GObject the test makes, looked up at run time.
struct GErrorView {
    uint32_t domain;
    int code;
    char* message;
};

struct Umockdev {
    void* library = nullptr;
    void* (*testbedNew)() = nullptr;
    int (*addFromString)(void*, const char*, GErrorView**) = nullptr;
    int (*attachIoctl)(void*, const char*, void*, GErrorView**) = nullptr;
    int (*getDevFd)(void*, const char*) = nullptr;
    unsigned long (*ioctlBaseType)() = nullptr;
    unsigned long (*clientRequest)(void*) = nullptr;
    void* (*clientArg)(void*) = nullptr;
    void (*clientComplete)(void*, long, int) = nullptr;
    void* (*dataResolve)(void*, size_t, size_t, GErrorView**) = nullptr;
    void (*dataUpdate)(void*, size_t, uint8_t*, int) = nullptr;
    void* (*objectNew)(unsigned long, const char*, ...) = nullptr;
    void (*objectUnref)(void*) = nullptr;
    unsigned long (*signalConnect)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int) = nullptr;

    // Empty when every call was found; otherwise what is missing.
    std::string Load()
    {
        library = ::dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
        if (!library)
            return std::string(kLibrary) + " cannot be loaded: " + ::dlerror();
        std::string missing;
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(library, name));
            if (!fn)
                missing += std::string(" ") + name;
        };
        find(testbedNew, "umockdev_testbed_new");
        find(addFromString, "umockdev_testbed_add_from_string");
        find(attachIoctl, "umockdev_testbed_attach_ioctl");
        find(getDevFd, "umockdev_testbed_get_dev_fd");
        find(ioctlBaseType, "umockdev_ioctl_base_get_type");
        find(clientRequest, "umockdev_ioctl_client_get_request");
        find(clientArg, "umockdev_ioctl_client_get_arg");
        find(clientComplete, "umockdev_ioctl_client_complete");
        find(dataResolve, "umockdev_ioctl_data_resolve");
        find(dataUpdate, "umockdev_ioctl_data_update");
        find(objectNew, "g_object_new");
        find(objectUnref, "g_object_unref");
        find(signalConnect, "g_signal_connect_data");
        return missing.empty() ? std::string() : "missing in " + std::string(kLibrary) + ":" + missing;
    }
};

// The status register the emulated port reports; read on umockdev's own thread.
std::atomic<int> g_register{0};
Umockdev* g_umockdev = nullptr;

// umockdev's "handle-ioctl": LPGETSTATUS gets the register; anything else is left to it.
int HandleIoctl(void* /*handler*/, void* client, void* /*data*/)
{
    Umockdev& u = *g_umockdev;
    if (u.clientRequest(client) != LPGETSTATUS)
        return 0;
    GErrorView* error = nullptr;
    void* target = u.dataResolve(u.clientArg(client), 0, sizeof(int), &error);
    if (!target) {
        u.clientComplete(client, -1, EFAULT);
        return 1;
    }
    int value = g_register.load();
    u.dataUpdate(target, 0, reinterpret_cast<uint8_t*>(&value), sizeof value);
    u.clientComplete(client, 0, 0);
    return 1;
}

// The printer at the other end of the emulated port, on its own thread.
class PrinterOnMaster {
public:
    explicit PrinterOnMaster(int master) : m_master(master), m_thread([this] { Run(); }) {}
    ~PrinterOnMaster()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<uint8_t> Received() const { return m_printer.Received(); }

private:
    void Run()
    {
        uint8_t buffer[256];
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const std::vector<uint8_t> reply =
                m_printer.WithPrinter([&](sim::PrinterSim& printer) { return printer.Receive(buffer, size_t(n)); });
            if (!reply.empty() && ::write(m_master, reply.data(), reply.size()) < 0)
                return;
        }
    }

    int m_master;
    sim::SharedPrinter m_printer{sim::PrinterSim()};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// umockdev-wrapper from PATH; empty when there is none.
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

// Runs this test again under umockdev-wrapper; gives its exit status and what it printed.
int RunUnderWrapper(const std::string& wrapper, std::string& output)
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
        if (entry.rfind("TALO_LPT1=", 0) == 0) // LPT1 must lead to the emulated /dev/lp0
            continue;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = entry.substr(13);
            continue;
        }
        env.push_back(entry);
    }
    env.push_back(std::string(kChildVariable) + "=1");
#if defined(__SANITIZE_ADDRESS__)
    // The preloaded library comes before the sanitizer's runtime, which it does not mind;
    // GLib's type system keeps allocations the leak check cannot follow.
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0:detect_leaks=0";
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

// What the emulated port's register reads for each printer state (the driver hands BUSY over
// inverted and nFault active low).
constexpr int kReady = LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP;
constexpr int kBusy = LP_PACK | LP_PSELECD | LP_PERRORP;
constexpr int kPaperOut = LP_PBUSY | LP_PACK | LP_POUTPA | LP_PSELECD;
constexpr int kOffLine = LP_PACK | LP_PERRORP;

// The emulated printer on LPT1, through the real back end, the link and the identification.
void RunAgainstEmulatedPort()
{
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::string(preload).find("umockdev") != std::string::npos)
        << "not running under umockdev-wrapper";
    Umockdev u;
    const std::string missing = u.Load();
    ASSERT_EQ(missing, "");
    g_umockdev = &u;

    void* testbed = u.testbedNew();
    ASSERT_NE(testbed, nullptr);
    GErrorView* error = nullptr;
    // A node without contents becomes a pseudo-terminal whose other end the test holds.
    ASSERT_TRUE(u.addFromString(testbed,
                                "P: /devices/virtual/printer/lp0\nN: lp0\nE: SUBSYSTEM=printer\n"
                                "E: DEVNAME=/dev/lp0\n\n",
                                &error))
        << (error ? error->message : "");
    void* handler = u.objectNew(u.ioctlBaseType(), nullptr);
    ASSERT_NE(handler, nullptr);
    u.signalConnect(handler, "handle-ioctl", reinterpret_cast<void (*)()>(&HandleIoctl), nullptr, nullptr, 0);
    ASSERT_TRUE(u.attachIoctl(testbed, "/dev/lp0", handler, &error)) << (error ? error->message : "");
    const int master = u.getDevFd(testbed, "/dev/lp0");
    ASSERT_GE(master, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(master, TCSANOW, &t), 0);

    PrinterOnMaster printer(master);
    TestPlatform tp; // prompts and the rest; time and the parallel port are real
    RealClock clock;
    LpParallelSystem parallel(&clock);
    Platform platform{clock, tp.prompter, tp.serial, parallel, tp.net, tp.spooler, tp.system, tp.usb};
    PortSettings settings;
    settings.portName = "LPT1";
    settings.timeouts = CommTimeouts{10, 10, 10, 0, 0};

    const struct {
        const char* state;
        int lp;
        const char* words;
    } refusals[] = {{"busy", kBusy, "The printer is busy"},
                    {"paper out", kPaperOut, "The printer is out of paper"},
                    {"off-line", kOffLine, "The printer is off-line"}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.state);
        g_register = r.lp;
        CPrinterPort port(platform);
        ASSERT_EQ(port.Configure(settings), 1);
        EXPECT_EQ(port.Open(), 0);
        EXPECT_EQ(port.OpenError(), r.words);
        port.Close();
    }
    EXPECT_TRUE(printer.Received().empty());

    // Ready: opened, and the printer identified over the real port.
    g_register = kReady;
    CPrinterPort port(platform);
    ASSERT_EQ(port.Configure(settings), 1);
    ASSERT_EQ(port.Open(), 1) << port.OpenError();
    const Identification id = IdentifyPrinter(port, clock, Parallel);
    port.Close();
    EXPECT_EQ(id.result, IdentifyResult::Connected);
    EXPECT_EQ(id.maker, "QUELDOR");
    const std::vector<uint8_t> received = printer.Received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], 0x1B); // ESC @ first
    EXPECT_EQ(received[1], 0x40);
    u.objectUnref(handler);
    u.objectUnref(testbed);
}

TEST(ParallelLpUmockdev, EmulatedPrinterRefusedUntilReadyThenIdentified)
{
    if (std::getenv(kChildVariable)) {
        RunAgainstEmulatedPort();
        return;
    }
    const std::string wrapper = FindWrapper();
    if (wrapper.empty())
        GTEST_SKIP() << "umockdev-wrapper not found: install the Debian packages umockdev and libumockdev0 "
                        "(scripts/setup does) to run the /dev/lp back end against an emulated printer";
    void* library = ::dlopen(kLibrary, RTLD_NOW);
    if (!library)
        GTEST_SKIP() << kLibrary << " not found: install the Debian package libumockdev0 (scripts/setup does)";
    ::dlclose(library);

    std::string output;
    const int status = RunUnderWrapper(wrapper, output);
    EXPECT_EQ(status, 0) << "the run under umockdev-wrapper failed:\n" << output;
    // The run must have run the test, not skipped or filtered it away.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
