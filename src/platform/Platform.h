#pragma once

class Clock;
class Notifier;
class SerialSystem;
class ParallelSystem;
class NetSystem;
class Spooler;
class UsbSystem;
class Registry;
Registry& NoRegistry();

// The operating-system services the program uses, handed down explicitly.
// Built once in main (real back ends) and in each test (fakes).
struct Platform {
    Clock& clock;
    Notifier& notifier; // messages and questions for the user
    SerialSystem& serial;
    ParallelSystem& parallel;
    NetSystem& net;
    Spooler& spooler;
    UsbSystem& usb;
    Registry& registry = NoRegistry(); // read only; keys no one supplied are missing
};
