#pragma once
#include "platform/PosixNet.h"

#include <memory>
#include <optional>
#include <vector>

// Real loopback sockets that also note each bounded receive: how long it was allowed to wait
// and what it gave, so a test can check the schedule of reads without timing them. Connects can
// be made to fail with a chosen cause.
class RecordingNetSystem : public NetSystem {
public:
    struct Receive {
        int timeoutMs;
        int result;
        bool operator==(const Receive&) const = default;
    };

    std::unique_ptr<TcpSocket> NewSocket() override;

    std::vector<Receive> receives;
    // When set, every connect fails this way without touching the network: how a test meets an
    // unreachable host or a silent name server without sending anything anywhere.
    std::optional<ConnectFailure> failConnect;
};
