/*
 * Starts a cupsd of its own from a temporary folder and drives it through the CUPS command-line
 * tools. The constructor checks that the scheduler and the tools can be executed, writes the
 * folder tree, the backend scripts and both configuration files, forks cupsd and polls its socket;
 * any failure leaves a reason in m_why and returns early. Run forks one tool at a time against the
 * socket, waits for it and reads its output back from a log file, and the query methods parse that
 * text. The destructor stops the process and removes the folder.
 */
#include "fakes/PrivateCupsd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kTools[] = {"/usr/sbin/lpadmin", "/usr/bin/lpstat", "/usr/bin/lp", "/usr/sbin/cupsdisable"};

// True once something accepts on the Unix socket path, which the constructor takes as the sign
// that cupsd is ready. A path longer than sun_path is cut short, and the zeroed address keeps it
// terminated.
bool Connectable(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Runs argv with extra environment entries; stdout and stderr go to the file named by out.
// Everything the child needs is made before the fork.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& out,
            bool dieWithParent)
{
    // Starts from the extra entries and adds each inherited entry whose name none of them has, so
    // an extra entry replaces an inherited one: CUPS_SERVER=... hides any inherited CUPS_SERVER.
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extraEnv)
            replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced)
            envText.push_back(entry);
    }
    // Both pointer arrays point into envText and argText and end with nullptr as execve requires,
    // so those strings must stay alive until execve.
    std::vector<char*> env;
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argText(argv);
    std::vector<char*> args;
    for (std::string& a : argText)
        args.push_back(a.data());
    args.push_back(nullptr);

    // The parent's pid is read before the fork so the child can tell whether it has already been
    // orphaned.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // PR_SET_PDEATHSIG only acts on a death that comes after it is set. A parent that died between
    // fork and prctl shows up as a different parent id, so the child exits at once.
    if (dieWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    }
    // If the open fails, the child's output goes wherever the parent's went.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    // stdin comes from /dev/null so a tool never waits for input. execve returns only on failure,
    // and the 127 exit then reaches the parent as the child's status.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0)
        ::dup2(null, 0);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
}

// The stream is a temporary, so it is closed and flushed before the mode is set. The default mode
// gives the file to its owner only.
void Write(const fs::path& path, const std::string& text,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

} // namespace

PrivateCupsd::PrivateCupsd()
{
    // Each missing program returns with only m_why set, leaving m_pid at -1 and m_dir empty, so
    // the destructor has nothing to undo.
    if (::access(kCupsd, X_OK) != 0) {
        m_why = std::string("the CUPS scheduler is not installed (") + kCupsd + "; scripts/setup installs it)";
        return;
    }
    for (const char* tool : kTools)
        if (::access(tool, X_OK) != 0) {
            m_why = std::string("the CUPS tools are not installed (") + tool + "; scripts/setup installs them)";
            return;
        }
    // mkdtemp replaces the six X's in place and creates the folder, so afterwards pattern holds
    // its real path.
    char pattern[] = "/tmp/talo-cupsd-XXXXXX";
    if (!::mkdtemp(pattern)) {
        m_why = std::string("no temporary folder: ") + std::strerror(errno);
        return;
    }
    m_dir = pattern;
    const fs::path dir = m_dir;
    // cupsd.conf tells the scheduler to listen on this path, and Run passes it to each tool as
    // CUPS_SERVER.
    m_socket = (dir / "cups.sock").string();
    for (const char* sub : {"root", "bin/backend", "bin/daemon", "state", "cache", "spool", "log", "doc"})
        fs::create_directories(dir / sub);
    // Owner only: the scheduler then runs them as its own user, who may write in the folder.
    const fs::perms exec = fs::perms::owner_all;
    // Run without arguments a backend lists devices (none here); with a job it prints it: the
    // file named sixth, or what comes in.
    for (const char* backend : {"serial", "parallel", "socket", "usb"})
        Write(dir / "bin/backend" / backend,
              "#!/bin/sh\n[ $# -ge 5 ] || exit 0\n{ printf '%s\\n' \"$DEVICE_URI\"; cat \"${6:--}\"; } >>'" +
                  (dir / "printed").string() + "'\nexit 0\n",
              exec);
    // ServerBin below is the folder's bin, so the system's cups-exec is linked into bin/daemon
    // there. A failure to link is ignored.
    std::error_code ignored;
    fs::create_symlink("/usr/lib/cups/daemon/cups-exec", dir / "bin/daemon/cups-exec", ignored);

    // Listening only on the socket path opens no network port; DefaultAuthType None and the
    // allow-all Location let any local client use the scheduler.
    Write(dir / "cupsd.conf", "Listen " + m_socket +
                                  "\n"
                                  "LogLevel warn\n"
                                  "Browsing No\n"
                                  "WebInterface No\n"
                                  "DefaultAuthType None\n"
                                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Every root, state, cache, spool, temp and log path points into the folder; only DataDir
    // points at the installed shared data.
    Write(dir / "cups-files.conf",
          "ServerRoot " + (dir / "root").string() + "\n" + "StateDir " + (dir / "state").string() + "\n" + "CacheDir " +
              (dir / "cache").string() + "\n" + "RequestRoot " + (dir / "spool").string() + "\n" + "TempDir " +
              (dir / "spool").string() + "\n" + "ServerBin " + (dir / "bin").string() + "\n" + "DocumentRoot " +
              (dir / "doc").string() + "\n" + "DataDir /usr/share/cups\n" + "ErrorLog " +
              (dir / "log/error_log").string() + "\n" + "AccessLog " + (dir / "log/access_log").string() + "\n" +
              "PageLog " + (dir / "log/page_log").string() + "\n" +
              "FileDevice No\n"
              "Sandboxing Relaxed\n");

    // -f keeps cupsd in the foreground, so m_pid is the scheduler itself and waitpid can see it
    // end; the last argument ties its life to the test program.
    m_pid = Spawn({kCupsd, "-f", "-c", (dir / "cupsd.conf").string(), "-s", (dir / "cups-files.conf").string()}, {},
                  (dir / "log/cupsd.out").string(), true);
    // Only a failed fork gives -1 here; a failed execve instead shows as the child exiting with
    // 127, which the loop below catches.
    if (m_pid < 0) {
        m_why = std::string("cannot start cupsd: ") + std::strerror(errno);
        return;
    }
    // Polls every 20 ms. Start succeeds once the socket accepts. It fails if the child has exited,
    // and its captured output becomes the reason. It also fails after 15 s; the child then keeps
    // running and m_pid stays set, so the destructor still stops it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!Connectable(m_socket)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::ifstream log(dir / "log/cupsd.out");
            m_why = "cupsd ended at start: " + std::string(std::istreambuf_iterator<char>(log), {});
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            m_why = "cupsd did not open its socket within 15 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PrivateCupsd::~PrivateCupsd()
{
    // m_pid is -1 when the scheduler never started or already exited during start, and then no
    // signal is sent.
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT); // a frozen scheduler would not see the SIGTERM
        ::kill(m_pid, SIGTERM);
        // A bounded wait for it to end, then no more patience.
        int status = 0;
        bool ended = false;
        // 250 looks 20 ms apart give it about five seconds to end after SIGTERM; after that
        // SIGKILL is sent and the blocking waitpid reaps the process.
        for (int i = 0; i < 250 && !ended; ++i) {
            ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    // The folder is removed even when start failed, and the logs and printed output go with it.
    if (!m_dir.empty()) {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
}

// Every tool writes to the same log/tool.out, truncated at each spawn, so calls must not overlap.
// LC_ALL and LANG are fixed to C so lpstat words its output as the parsers below expect.
int PrivateCupsd::Run(const std::vector<std::string>& args, std::string* output) const
{
    const std::string out = m_dir + "/log/tool.out";
    const pid_t pid = Spawn(args, {"CUPS_SERVER=" + m_socket, "LC_ALL=C", "LANG=C"}, out, false);
    int status = 0;
    // -1 means the tool could not be forked or waited for; further down, a tool ended by a signal
    // also gives -1.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    if (output) {
        std::ifstream file(out);
        *output = std::string(std::istreambuf_iterator<char>(file), {});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateCupsd::AddQueue(const std::string& name, const std::string& uri) const
{
    // -E enables the queue and lets it accept jobs. Success means lpadmin exited with 0.
    return Run({"/usr/sbin/lpadmin", "-p", name, "-v", uri, "-E"}) == 0;
}

std::string PrivateCupsd::DeviceOf(const std::string& name) const
{
    std::string out;
    if (Run({"/usr/bin/lpstat", "-v", name}, &out) != 0)
        return {};
    // lpstat -v prints, e.g., "device for Receipt: serial:/dev/ttyS0?baud=9600", and the device is
    // the text after this prefix up to the line's end. With no newline after it, find gives npos
    // and substr takes the rest.
    const std::string prefix = "device for " + name + ": ";
    const size_t at = out.find(prefix);
    if (at == std::string::npos)
        return {};
    const size_t begin = at + prefix.size();
    return out.substr(begin, out.find('\n', begin) - begin);
}

std::string PrivateCupsd::StateOf(const std::string& name, std::string* reason) const
{
    std::string out;
    if (Run({"/usr/bin/lpstat", "-p", name}, &out) != 0)
        return {};
    // "printer Receipt is idle.  enabled since ..." or "printer Receipt disabled since ... -\n\treason"
    const std::string prefix = "printer " + name + " ";
    // Output that does not start with this queue's prefix gives an empty state.
    if (out.compare(0, prefix.size(), prefix) != 0)
        return {};
    std::string rest = out.substr(prefix.size());
    // "is idle." loses its "is " so that both forms start with the state word. The state ends at
    // the first period or space: "idle.  enabled" gives "idle", and "disabled since" gives
    // "disabled".
    if (rest.compare(0, 3, "is ") == 0)
        rest.erase(0, 3);
    const std::string state = rest.substr(0, rest.find_first_of(". "));
    if (reason) {
        // The reason is the line after the first newline-tab pair, with both characters skipped;
        // it is empty when lpstat printed no such line.
        const size_t tab = out.find("\n\t");
        *reason = tab == std::string::npos ? std::string() : out.substr(tab + 2, out.find('\n', tab + 2) - tab - 2);
    }
    return state;
}

std::vector<std::string> PrivateCupsd::WaitingJobs(const std::string& name) const
{
    std::string out;
    // The exit status is not used, so an unknown queue and an empty queue both give an empty list.
    // Only lines that begin with the name and a dash, the form of a job id, are kept, and each is
    // kept whole.
    Run({"/usr/bin/lpstat", "-o", name}, &out);
    std::vector<std::string> jobs;
    for (size_t begin = 0; begin < out.size();) {
        const size_t end = out.find('\n', begin);
        // The last line may have no newline; npos then takes it to the end and the loop stops
        // after it.
        const std::string line = out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (line.compare(0, name.size() + 1, name + "-") == 0)
            jobs.push_back(line);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return jobs;
}

bool PrivateCupsd::Submit(const std::string& name, const std::string& text) const
{
    // The text goes to a file in the folder named with the test program's pid and is sent with -o
    // raw, so the backend gets the bytes unfiltered.
    const std::string file = m_dir + "/job-" + std::to_string(::getpid()) + ".txt";
    Write(file, text);
    return Run({"/usr/bin/lp", "-d", name, "-o", "raw", file}) == 0;
}

std::string PrivateCupsd::Printed() const
{
    // A missing file, before anything is printed, reads as empty.
    std::ifstream file(m_dir + "/printed");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool PrivateCupsd::WaitForPrinted(const std::string& text) const
{
    // Rereads the whole file every 50 ms; text printed by any earlier job also counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Printed().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void PrivateCupsd::Freeze(bool frozen) const
{
    // SIGSTOP cannot be caught, so a frozen scheduler keeps its socket open but answers nothing.
    // No signal is sent when the scheduler never started.
    if (m_pid > 0)
        ::kill(m_pid, frozen ? SIGSTOP : SIGCONT);
}
