#pragma once
// Running a test against devices that umockdev emulates. umockdev works through LD_PRELOAD, so
// such a test runs itself again under umockdev-wrapper and judges that run; without umockdev
// it is skipped. libumockdev is loaded at run time, so the build does not depend on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace umockdev {

// Set in the environment of the run under the wrapper.
constexpr const char* kChildVariable = "TALO_UMOCKDEV_CHILD";
constexpr const char* kLibrary = "libumockdev.so.0";

// A GError as the calls below hand it out.
struct GErrorView {
    uint32_t domain;
    int code;
    char* message;
};

// An UMockdevIoctlData: a GObject header, then the bytes and where they came from.
struct IoctlDataView {
    void* gClass;
    unsigned refCount;
    void* qdata;
    uint8_t* data;
    int dataLen;
    unsigned long clientAddr;
};

// The calls of libumockdev and GObject the tests make, looked up at run time.
struct Library {
    void* handle = nullptr;
    void* (*testbedNew)() = nullptr;
    int (*addFromString)(void*, const char*, GErrorView**) = nullptr;
    void (*removeDevice)(void*, const char*) = nullptr;
    void (*uevent)(void*, const char*, const char*) = nullptr;
    int (*attachIoctl)(void*, const char*, void*, GErrorView**) = nullptr;
    int (*getDevFd)(void*, const char*) = nullptr;
    unsigned long (*ioctlBaseType)() = nullptr;
    unsigned long (*clientRequest)(void*) = nullptr;
    void* (*clientArg)(void*) = nullptr;
    void (*clientComplete)(void*, long, int) = nullptr;
    IoctlDataView* (*dataResolve)(void*, size_t, size_t, GErrorView**) = nullptr;
    void (*dataUpdate)(void*, size_t, const uint8_t*, int) = nullptr;
    int (*dataSetPtr)(void*, size_t, void*) = nullptr;
    void* (*objectNew)(unsigned long, const char*, ...) = nullptr;
    void* (*objectRef)(void*) = nullptr;
    void (*objectUnref)(void*) = nullptr;
    unsigned long (*signalConnect)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int) = nullptr;

    // Empty when every call was found; otherwise what is missing.
    std::string Load();
};

// umockdev-wrapper from PATH; empty when there is none.
std::string FindWrapper();

// True in the run under the wrapper, where the test goes on to the emulated devices.
bool InWrapperRun();
// In the test's own run: runs the current test again under umockdev-wrapper (without the
// environment variables named in drop) and checks that it ran and passed; skips the test
// where umockdev is missing.
void RunAndJudge(const std::vector<std::string>& drop = {});

} // namespace umockdev
