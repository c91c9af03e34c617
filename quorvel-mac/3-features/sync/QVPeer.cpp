/*
 * Represents one device offering the document: its service name, last resolved address and
 * advertised record. The browser's results reach it through PeerManager; a resolution stores the
 * address, then the record, whose signal can make the manager ask for peerURLWithSSL and pull. A
 * changed record on the network only triggers a new resolution, so both arrive by the same path. A
 * peer restored from storage has no browser until setService gives it one, and monitoring does
 * nothing before that.
 */
#include "sync/QVPeer.h"

#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"

#include <cmath>

QVPeer::QVPeer(qv::ServiceBrowser* browser, const QString& serviceName,
               std::weak_ptr<QVDatabaseDocument> document, QObject* parent)
    : QObject(parent), m_browser(browser), m_serviceName(serviceName), m_document(std::move(document))
{}

QVPeer::~QVPeer()
{
    stopMonitoring();
}

void QVPeer::setService(qv::ServiceBrowser* browser, const QString& serviceName)
{
    m_browser = browser;
    m_serviceName = serviceName;
}

// Signals even when the record is unchanged; PeerManager compares sequences and ignores a repeat.
void QVPeer::setTxtRecord(const QVariantMap& txtRecord)
{
    m_txtRecord = txtRecord;
    emit txtRecordChanged();
}

QString QVPeer::userName() const
{
    return m_txtRecord.value(QStringLiteral("user")).toString();
}

// The part after the first '@': "abc@Studio" gives "Studio". The record's "service" goes before
// the name the peer was created with.
QString QVPeer::deviceName() const
{
    const QString service = m_txtRecord.value(QStringLiteral("service"), m_serviceName).toString();
    const qsizetype at = service.indexOf(QLatin1Char('@'));
    return at < 0 ? qv::localized("Unspecified") : service.mid(at + 1);
}

// Reads a sequence from a record's text or a stored number. "57" and 57.0 both give 57; 57.5, -3,
// "abc" and a missing value give nothing, so callers can tell an unreadable number from a real 0.
std::optional<qint64> QVPeer::wholeSequence(const QVariant& value)
{
    bool ok = false;
    qint64 n = 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        n = value.toString().trimmed().toLongLong(&ok);
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        // A stored number may come back as a double: only a whole one in range counts.
        const double d = value.toDouble();
        // The upper bound lies just under the largest qint64, so the conversion below cannot
        // overflow.
        ok = std::isfinite(d) && d == std::floor(d) && d >= 0 && d < 9.2e18;
        n = ok ? qint64(d) : 0;
        break;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // An unsigned number beyond the signed range reads as negative and is refused below.
        n = value.toLongLong(&ok);
        break;
    default:
        break;
    }
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

void QVPeer::startMonitoring()
{
    if (!m_browser)
        return;
    m_monitoring = true;
    m_browser->resolve(m_serviceName, std::chrono::seconds(2));
    m_browser->monitorTXTRecord(m_serviceName, true);
}

// Can be called repeatedly: the browser is told only if monitoring was on.
void QVPeer::stopMonitoring()
{
    if (m_browser && m_monitoring)
        m_browser->monitorTXTRecord(m_serviceName, false);
    m_monitoring = false;
}

void QVPeer::netServiceDidResolveAddress(const qv::ResolvedService& service)
{
    m_isOnline = true;
    // Stored before the record is updated: the record's signal can start a pull at once, and that
    // pull builds its URL from this address and port.
    m_resolved = service;
    if (!service.txt.isEmpty())
        updateTXTRecordWithService(service.name, service.txt);
}

// Only the online flag changes. The last resolution is kept, so peerURLWithSSL goes on using it.
void QVPeer::netServiceDidNotResolve()
{
    m_isOnline = false;
}

void QVPeer::netServiceDidUpdateTXTRecordData()
{
    // The new record comes with a fresh resolution, which also catches a changed port.
    if (m_browser)
        m_browser->resolve(m_serviceName, std::chrono::seconds(5));
}

void QVPeer::updateTXTRecordWithService(const QString& serviceName, const qv::TXTRecord& txt)
{
    QVariantMap record;
    for (auto it = txt.constBegin(); it != txt.constEnd(); ++it)
        record.insert(it.key(), QString::fromUtf8(it.value()));
    // A pin comes from a finished pull or from storage, never from what the device advertises.
    record.remove(certificateKey);
    // Set last, over any advertised value: saveSelectedPeers stores this record, and
    // loadSelectedPeers uses "service" as the peer's key.
    record.insert(QStringLiteral("service"), serviceName);
    setTxtRecord(record);
}

// Empty while the peer is unresolved, has port 0 or the document is gone; triggerPull takes that
// as no pull possible. The numeric address is preferred, the host name fills in when there is
// none, and the path is the document's ID, such as "/abc".
QUrl QVPeer::peerURLWithSSL(bool ssl) const
{
    const auto document = m_document.lock();
    if (!m_resolved || m_resolved->port == 0 || !document)
        return {};
    QUrl url;
    url.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(m_resolved->address.isEmpty() ? m_resolved->hostName : m_resolved->address);
    url.setPort(m_resolved->port);
    url.setPath(QLatin1Char('/') + document->documentID());
    return url;
}
