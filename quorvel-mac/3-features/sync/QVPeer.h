#pragma once

#include "net/ServiceDiscovery.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QVDatabaseDocument;

// One nearby device serving the same document: its advertised service (by name, resolved
// through the manager's browser), the decoded TXT record, whether it is online, how far it has
// been pulled, and the certificate it presented at the first successful pull. Main thread.
class QVPeer : public QObject
{
    Q_OBJECT
public:
    // The key of a chosen peer's entry that pins its certificate; never taken from a TXT record.
    static inline const QString certificateKey = QStringLiteral("cert-sha256");

    // `browser` null: a chosen peer not seen since launch.
    QVPeer(qv::ServiceBrowser* browser, const QString& serviceName,
           std::weak_ptr<QVDatabaseDocument> document, QObject* parent = nullptr);
    ~QVPeer() override;

    bool hasService() const { return !m_browser.isNull(); }
    void setService(qv::ServiceBrowser* browser, const QString& serviceName);
    // The service's name; kept after the service is lost.
    const QString& serviceName() const { return m_serviceName; }

    const QVariantMap& txtRecord() const { return m_txtRecord; }
    void setTxtRecord(const QVariantMap& txtRecord);
    qint64 lastSequence() const { return m_lastSequence; }
    void setLastSequence(qint64 sequence) { m_lastSequence = sequence; }
    qint64 incomingSequence() const { return m_incomingSequence; }
    void setIncomingSequence(qint64 sequence) { m_incomingSequence = sequence; }
    bool isOnline() const { return m_isOnline; }
    void setIsOnline(bool online) { m_isOnline = online; }
    bool isBeingObserved() const { return m_isBeingObserved; }
    void setIsBeingObserved(bool observed) { m_isBeingObserved = observed; }
    // The certificate digest pinned at the first successful pull; empty until then.
    const QByteArray& pinnedCertificate() const { return m_pinnedCertificate; }
    void setPinnedCertificate(const QByteArray& digest) { m_pinnedCertificate = digest; }

    // "user" of the TXT record: the full name of the user on the peer.
    QString userName() const;
    // The computer's name: "service" after its first "@", else the localised "Unspecified".
    QString deviceName() const;
    // "seq" read as a whole number that is not negative (text or number); none otherwise.
    static std::optional<qint64> wholeSequence(const QVariant& value);
    // The same, 0 when missing or not one.
    static qint64 sequenceOf(const QVariant& value) { return wholeSequence(value).value_or(0); }

    // Resolves the service (2 s) and watches its TXT record.
    void startMonitoring();
    void stopMonitoring();
    // The browser's answers, routed here by the manager.
    void netServiceDidResolveAddress(const qv::ResolvedService& service);
    void netServiceDidNotResolve();
    void netServiceDidUpdateTXTRecordData();
    // Replaces the TXT record by the decoded one, values as UTF-8 text, "service" = the name.
    void updateTXTRecordWithService(const QString& serviceName, const qv::TXTRecord& txt);

    // https://<address>:<port>/<document id>, or an empty URL while unresolved. Credentials
    // never go into it: the pull sends them in its Authorization header.
    QUrl peerURLWithSSL(bool ssl) const;

signals:
    void txtRecordChanged();

private:
    QPointer<qv::ServiceBrowser> m_browser;
    QString m_serviceName;
    std::weak_ptr<QVDatabaseDocument> m_document;
    QVariantMap m_txtRecord;
    std::optional<qv::ResolvedService> m_resolved;
    qint64 m_lastSequence = 0;
    qint64 m_incomingSequence = 0;
    bool m_isOnline = false;
    bool m_isBeingObserved = false;
    bool m_monitoring = false;
    QByteArray m_pinnedCertificate;
};
