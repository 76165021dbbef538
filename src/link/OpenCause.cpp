/*
 * Turns the errno of a failed device open into a sentence a user can act on, worded by the kind of
 * device. OpenCauseWords chooses by errno: permission and busy errors name the node,
 * missing-device errors go to NoSuchDevice, ENOTTY and ENOTSUP are special only for serial and
 * USB, and every other case gets the system's message with the node or port name. The helpers
 * supply the port word, the per-kind advice and the variable that redirects a port name.
 */
#include "link/OpenCause.h"

#include "platform/DeviceNames.h"

#include <cerrno>
#include <system_error>

namespace {

std::string PortWord(DeviceKind kind)
{
    return kind == DeviceKind::SerialPort ? "serial" : "parallel";
}

std::string PermissionAdvice(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::SerialPort:
        return ": add your user to the dialout group";
    case DeviceKind::ParallelPort:
        return ": add your user to the lp group";
    case DeviceKind::UsbPrinter:
        break;
    }
    // UsbPrinter leaves the switch on purpose and gets the udev advice.
    return ": install the udev rule for the printer (see the README) or run as a user allowed to use it";
}

std::string NoSuchDevice(DeviceKind kind, const std::string& portName, const std::string& device)
{
    if (kind == DeviceKind::UsbPrinter)
        return "No such device: " + device + " is not plugged in";
    // Where the name leads is set by a variable; say which one when pointing it elsewhere helps.
    const std::string variable = DeviceNameVariable(portName);
    // With no node, or no variable that can redirect this name, there is nothing to point
    // elsewhere, so only the name the user chose is given.
    if (device.empty() || variable.empty())
        return "No such device: there is no " + PortWord(kind) + " port named " + portName;
    // A serial port is often on an adapter: name where those appear.
    const char* example = kind == DeviceKind::SerialPort ? ", such as /dev/ttyUSB0" : "";
    return "No such device: " + device + " (set " + variable + " to the port's device node" + example + ")";
}

} // namespace

std::string SystemErrorWords(int error)
{
    // With errno 0 no system text is looked up, so the user never sees a message for "no error".
    return error == 0 ? std::string("no reason given") : std::generic_category().message(error);
}

std::string NotAPortWords(DeviceKind kind, const std::string& portName, const std::string& device)
{
    const std::string variable = DeviceNameVariable(portName);
    const std::string words = device + " is not a " + PortWord(kind) + " port";
    if (variable.empty())
        return words;
    return words + " (set " + variable + " to the port's device node)";
}

std::string OpenCauseWords(DeviceKind kind, int error, const std::string& portName, const std::string& device)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "Permission denied on " + device + PermissionAdvice(kind);
    case EBUSY:
        return "Device or resource busy: another program holds " + device;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return NoSuchDevice(kind, portName, device);
    case ENOTTY:
        if (kind == DeviceKind::SerialPort)
            return NotAPortWords(kind, portName, device);
        // ENOTTY on a parallel or USB device, and ENOTSUP on a port, fall through to the general
        // wording below.
        break;
    case ENOTSUP:
        if (kind == DeviceKind::UsbPrinter)
            return device + " has no interface a printer could be sent data on";
        break;
    default:
        break;
    }
    // A USB device always has a path; a port name may stand for no node.
    if (kind == DeviceKind::UsbPrinter)
        return std::generic_category().message(error) + ": " + device;
    // The node is named when there is one; for an empty device the port name stands in, giving
    // "<system message>: <portName>".
    return SystemErrorWords(error) + ": " + (device.empty() ? portName : device);
}
