#pragma once
#include "link/PrinterLink.h"
#include "platform/Parallel.h"

#include <memory>
#include <string>

struct Platform;

// Where an Open of the parallel link gave up.
enum class ParallelOpenStep { CreateFile, QueryStatus, NotReady };

struct ParallelOpenFailure {
    ParallelOpenStep step = ParallelOpenStep::CreateFile;
    int error = 0;          // errno of the call that failed
    uint8_t status = 0;     // the status byte of a printer that was not ready
    std::string portName;   // as the user chose it
    std::string deviceNode; // the node it stands for; empty when it stands for none
};

// Why an Open failed, in words a user of this machine can act on.
std::string ParallelOpenErrorText(const ParallelOpenFailure& failure);
// Why a printer with this status byte does not take data; empty for a ready printer.
std::string ParallelStatusWords(uint8_t status);

// The link for a printer on a parallel port. Opening also asks the port for the printer's
// status, and only a printer that reports itself selected and nothing else is taken.
class CParallelPort : public PrinterLink {
public:
    explicit CParallelPort(const Platform& platform);
    ~CParallelPort() override;

    int Configure(const PortSettings& settings) override;
    int Open() override;
    void Close() override;
    using PrinterLink::Write;
    int Write(const uint8_t* data, int32_t length) override;
    int Read(uint8_t* buffer, int32_t length) override;
    std::string OpenError() const override { return m_openError; }
    // Why the last write or read stopped short, in words; empty when the last one went through
    // or the port gave no reason.
    std::string TransferError() const { return m_transferError; }

    // Five minutes for any write, whatever the caller asked for.
    static constexpr uint32_t kWriteTotalTimeoutMs = 300000;

private:
    int OpenFailed(ParallelOpenStep step, int error, uint8_t status = 0);

    const Platform& m_platform;
    std::unique_ptr<ParallelDevice> m_handle;
    std::string m_portName;
    CommTimeouts m_timeouts;
    bool m_isOpen = false;
    std::string m_openError;     // why the last Open failed; empty after one that succeeded
    std::string m_transferError; // why the last transfer stopped short
};
