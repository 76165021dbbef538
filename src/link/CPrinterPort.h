#pragma once
#include "link/PrinterLink.h"

#include <memory>
#include <string>

struct Platform;

// The one door to the printer: holds at most one link, chosen from the port name,
// and forwards open, close, write and read to it.
class CPrinterPort {
public:
    explicit CPrinterPort(const Platform& platform);
    virtual ~CPrinterPort();
    CPrinterPort(const CPrinterPort&) = delete;
    CPrinterPort& operator=(const CPrinterPort&) = delete;

    int Configure(PortSettings settings);
    int Open();
    void Close();
    int Write(const uint8_t* data, int32_t length);
    // A write that reports its pieces as they go out and can be stopped between them.
    int Write(const uint8_t* data, int32_t length, const WriteProgress& progress);
    // Waits as long as the link's own read does (see the links), whatever timeoutMs says: the
    // callers pass one, and no link takes it. ReadWithin is the read with a bound of the caller's.
    int Read(uint8_t* buffer, int32_t length, int32_t timeoutMs);
    // A read that ends after at most timeoutMs on links whose Read may wait without limit
    // (USB, Ethernet) and then counts as a read of nothing; on the others it is Read.
    int ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs);
    // Why the last Open failed, as the system told the link; empty when it gave no reason.
    std::string OpenError() const;

    bool HasLink() const { return m_link != nullptr; }
    // The open link has found the printer gone (see PrinterLink::Lost).
    bool LinkLost() const { return m_link && m_link->Lost(); }
    InterfaceKind Kind() const { return m_kind; }

private:
    // Builds the link of a kind; none for a kind this machine cannot reach.
    std::unique_ptr<PrinterLink> MakeLink(InterfaceKind kind) const;

    const Platform& m_platform;
    InterfaceKind m_kind = Serial;
    // Destroyed without closing (callers close an open link first).
    std::unique_ptr<PrinterLink> m_link;
};
