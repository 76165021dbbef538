#pragma once
#include "platform/PosixNet.h"

#include <memory>
#include <vector>

// Real loopback sockets that also note each bounded receive: how long it was allowed to wait
// and what it gave, so a test can check the schedule of reads without timing them.
class RecordingNetSystem : public NetSystem {
public:
    struct Receive {
        int timeoutMs;
        int result;
        bool operator==(const Receive&) const = default;
    };

    std::unique_ptr<TcpSocket> NewSocket() override;

    std::vector<Receive> receives;
};
