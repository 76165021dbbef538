#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// A CUPS scheduler of the test's own: configuration, state, spool and logs in a temporary
// folder, listening only on a local socket there. The machine's own CUPS is never asked or
// changed. Stopped by its process id when this goes (also when a test fails), and told to end
// with the test program if that dies first.
//
// Its backends are stand-ins that print to a file of the folder instead of a device (Printed()
// shows what they were given, each job after the device URI it was meant for), so a queue can
// name any serial, parallel, network or USB device without one being there. Queues may not
// point at files (FileDevice No, as a system's scheduler is set up).
class PrivateCupsd {
public:
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    bool Running() const { return m_pid > 0 && m_why.empty(); }
    // Why it is not running: the scheduler is not installed, or it did not start.
    const std::string& Why() const { return m_why; }
    const std::string& Socket() const { return m_socket; }
    const std::string& Folder() const { return m_dir; }

    // Runs a CUPS command (lpadmin, lpstat, ...) against this scheduler; gives its exit status
    // and, in output, what it printed.
    int Run(const std::vector<std::string>& args, std::string* output = nullptr) const;
    // lpadmin -p name -v uri -E; false when lpadmin refuses.
    bool AddQueue(const std::string& name, const std::string& uri) const;
    // The queue's state as lpstat -p words it: "idle", "printing", "disabled"; and, for a
    // disabled one, the reason it was given.
    std::string StateOf(const std::string& name, std::string* reason = nullptr) const;
    // The jobs not yet printed, as lpstat -o lists them (one line each).
    std::vector<std::string> WaitingJobs(const std::string& name) const;
    // Sends the text as a raw job to the queue; false when lp refuses.
    bool Submit(const std::string& name, const std::string& text) const;
    // What the backends have printed so far: for each job, a line with the device URI, then
    // the job's bytes.
    std::string Printed() const;
    // Waits (at most ten seconds) until Printed() holds the text; false if it never does.
    bool WaitForPrinted(const std::string& text) const;
    // Stops the scheduler's process (it takes connections but answers nothing) or lets it go on.
    void Freeze(bool frozen) const;

    // The device as lpstat -v shows it ("serial:/dev/ttyS0?baud=9600", or "/dev/null" for
    // file:/dev/null); empty when lpstat knows no such queue.
    std::string DeviceOf(const std::string& name) const;

private:
    std::string m_dir;
    std::string m_socket;
    std::string m_why;
    pid_t m_pid = -1;
};
