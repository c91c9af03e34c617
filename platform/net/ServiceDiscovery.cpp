/*
 * Holds what the discovery backends share: state reporting for advertisers, the process-wide
 * discovery object and the TXT record codec. The discovery object is made on first use and can be
 * replaced; a mutex guards both. The codec works on its arguments alone.
 */
#include "net/ServiceDiscovery.h"

#include <mutex>

namespace qv {

namespace {
std::mutex discoveryLock;
std::shared_ptr<ServiceDiscovery> discoveryInstance;
} // namespace

void ServiceAdvertiser::setState(State state, const QString& text)
{
    // The text is updated even when the state stays the same; only a change of state emits the
    // signal.
    m_stateText = text;
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

std::shared_ptr<ServiceDiscovery> ServiceDiscovery::defaultDiscovery()
{
    std::lock_guard lock(discoveryLock);
    if (!discoveryInstance)
        discoveryInstance = qgetenv("QV_DISCOVERY") == "memory" ? makeMemory() : makeAvahi();
    return discoveryInstance;
}

void ServiceDiscovery::setDefaultDiscovery(std::shared_ptr<ServiceDiscovery> discovery)
{
    std::lock_guard lock(discoveryLock);
    // Setting null makes the next defaultDiscovery() call create a new one.
    discoveryInstance = std::move(discovery);
}

QByteArray ServiceDiscovery::encodeTXTRecord(const TXTRecord& txt)
{
    QByteArray out;
    for (auto it = txt.constBegin(); it != txt.constEnd(); ++it) {
        // The length must fit in one byte, so longer entries are cut. The pair a → 1 becomes the
        // byte 3 followed by "a=1".
        const QByteArray entry = (it.key().toUtf8() + '=' + it.value()).left(255);
        out += char(entry.size());
        out += entry;
    }
    return out;
}

TXTRecord ServiceDiscovery::decodeTXTRecord(const QByteArray& data)
{
    TXTRecord txt;
    qsizetype at = 0;
    while (at < data.size()) {
        // Read as unsigned, or lengths above 127 would turn negative.
        const int length = quint8(data.at(at));
        ++at;
        if (at + length > data.size())
            break;
        const QByteArray entry = data.mid(at, length);
        at += length;
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf('=');
        const QString key = QString::fromUtf8(eq < 0 ? entry : entry.left(eq));
        if (key.isEmpty() || txt.contains(key))
            continue; // the first of a repeated key counts
        txt.insert(key, eq < 0 ? QByteArray() : entry.mid(eq + 1));
    }
    return txt;
}

} // namespace qv
