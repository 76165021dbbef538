#pragma once
#include "platform/Spooler.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace fleet {

// The address a queue's device URI reaches a network printer at: "socket://10.0.0.5:9100" is
// "10.0.0.5:9100", "socket://printer.example" is "printer.example" (the usual port), and an IPv6
// host keeps its brackets. Nothing for any other kind of device, or a URI without a host.
std::optional<QString> SocketAddress(const std::string& uri);

// The network printers among the local print queues, one address each, in the queues' order; a
// printer that several queues print on is named once.
QStringList NetworkQueueAddresses(const std::vector<QueueDevice>& queues);

} // namespace fleet
