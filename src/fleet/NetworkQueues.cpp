/*
 * Derives host or host:port addresses from socket-scheme queue URIs and lists each distinct
 * address once.
 */
#include "fleet/NetworkQueues.h"

#include <QUrl>

namespace fleet {

std::optional<QString> SocketAddress(const std::string& uri)
{
    const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("socket"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        return std::nullopt;
    QString host = url.host();
    // Brackets an IPv6 host so an appended port stays unambiguous: fe80::1 with port 9100 becomes
    // [fe80::1]:9100.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() > 0)
        return host + ':' + QString::number(url.port());
    return host;
}

QStringList NetworkQueueAddresses(const std::vector<QueueDevice>& queues)
{
    QStringList addresses;
    for (const QueueDevice& queue : queues)
        if (const std::optional<QString> address = SocketAddress(queue.uri); address && !addresses.contains(*address))
            addresses.append(*address);
    return addresses;
}

} // namespace fleet
