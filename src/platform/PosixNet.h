#pragma once
#include "platform/Tcp.h"

// Blocking TCP sockets of this machine.
class PosixNetSystem : public NetSystem {
public:
    std::unique_ptr<TcpSocket> NewSocket() override;
};
