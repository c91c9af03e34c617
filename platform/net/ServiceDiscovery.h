#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <memory>

namespace qv {

// A DNS-SD TXT record, decoded: key → value bytes.
using TXTRecord = QMap<QString, QByteArray>;

// A resolved service: where it listens and what it advertises. `address` is numeric, so a
// client reaches it without a multicast name lookup.
struct ResolvedService
{
    QString name;
    QString hostName;
    QString address;
    quint16 port = 0;
    TXTRecord txt;
};

// Advertises one service on the local network. Main thread.
class ServiceAdvertiser : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        Registering,
        Published,
        Collision,     // another host advertises the name
        DaemonMissing, // no mDNS daemon answers; registration follows when one starts
        Failed
    };
    using QObject::QObject;

    virtual void publish(const QString& name, const QString& type, quint16 port, const TXTRecord& txt) = 0;
    virtual void setTXTRecord(const TXTRecord& txt) = 0;
    virtual void stop() = 0;

    State state() const { return m_state; }
    // A sentence for the log and the user: why the service is not published.
    const QString& stateText() const { return m_stateText; }

signals:
    void stateChanged(qv::ServiceAdvertiser::State state);

protected:
    void setState(State state, const QString& text = {});

private:
    State m_state = State::Idle;
    QString m_stateText;
};

// Browses for services of one type in the default domain, resolves them and watches their TXT
// records. Every signal arrives on the main thread, never inside the call that caused it.
class ServiceBrowser : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void startBrowsing(const QString& type) = 0;
    virtual void stopBrowsing() = 0;
    // `resolved` or `resolveFailed` follows, the latter after `timeout` at most.
    virtual void resolve(const QString& name, std::chrono::milliseconds timeout) = 0;
    // While on, `txtRecordChanged` follows each change of the service's TXT record.
    virtual void monitorTXTRecord(const QString& name, bool on) = 0;

signals:
    void serviceFound(const QString& name);
    void serviceRemoved(const QString& name);
    // The search could not start or broke off (no daemon, say); the reason is for the log.
    void searchFailed(const QString& reason);
    void resolved(const qv::ResolvedService& service);
    void resolveFailed(const QString& name);
    void txtRecordChanged(const QString& name, const qv::TXTRecord& txt);
};

// Makes advertisers and browsers: Avahi on the desktop, an in-process registry in tests.
class ServiceDiscovery
{
public:
    virtual ~ServiceDiscovery() = default;
    virtual std::unique_ptr<ServiceAdvertiser> makeAdvertiser() = 0;
    virtual std::unique_ptr<ServiceBrowser> makeBrowser() = 0;
    virtual QString backendName() const = 0;

    // The process's discovery: QV_DISCOVERY=memory gives the in-process one, anything else
    // Avahi.
    static std::shared_ptr<ServiceDiscovery> defaultDiscovery();
    static void setDefaultDiscovery(std::shared_ptr<ServiceDiscovery> discovery);

    static std::shared_ptr<ServiceDiscovery> makeAvahi();
    // Advertisers and browsers of one such object see each other, and nothing else.
    static std::shared_ptr<ServiceDiscovery> makeMemory();

    // DNS-SD TXT record data (length-prefixed "key=value" strings) and back. Strings without
    // "=" are keys with empty values; malformed lengths end the decoding.
    static QByteArray encodeTXTRecord(const TXTRecord& txt);
    static TXTRecord decodeTXTRecord(const QByteArray& data);
};

} // namespace qv
