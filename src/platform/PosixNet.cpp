#include "platform/PosixNet.h"

// Placeholder until the socket back end lands.
std::unique_ptr<TcpSocket> PosixNetSystem::NewSocket()
{
    return nullptr;
}
