// Discovery over the Avahi daemon (mDNS/DNS-SD on the local network), on the Qt event loop.
// A client made with AVAHI_CLIENT_NO_FAIL waits for a daemon that is missing or restarting;
// whatever was asked for is set up again each time the daemon is back.
#include "net/AvahiQtPoll.h"
#include "net/ServiceDiscovery.h"

#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/defs.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <functional>

Q_LOGGING_CATEGORY(lcDiscovery, "quorvel.platform.discovery")

namespace qv {

namespace {

const QString kDaemonMissingText = QStringLiteral(
    "No mDNS daemon (avahi-daemon) is running: nearby devices cannot be found or find this one "
    "until it starts.");

// One Avahi client, made again after a failure; `running` is called each time it is (again)
// connected to the daemon, `lost` when it is not.
class AvahiDiscoveryClient
{
public:
    // Both hooks are set after construction, while the constructor already connects: a state
    // reported inside avahi_client_new finds them empty. Owners therefore also check isRunning()
    // when they are asked for something.
    std::function<void()> running;
    std::function<void(const QString&)> lost;

    AvahiDiscoveryClient() { connectClient(); }
    ~AvahiDiscoveryClient()
    {
        if (m_client)
            avahi_client_free(m_client);
    }
    AvahiClient* client() const { return m_client; }
    bool isRunning() const { return m_client && avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING; }

private:
    void connectClient()
    {
        int error = 0;
        m_client = avahi_client_new(avahiQtPoll(), AVAHI_CLIENT_NO_FAIL, &AvahiDiscoveryClient::callback,
                                    this, &error);
        if (!m_client)
            qCWarning(lcDiscovery) << "mDNS client:" << avahi_strerror(error);
    }
    // RUNNING lets the owner set up its request again; CONNECTING and FAILURE tell it to forget
    // its Avahi objects. Only FAILURE needs a new client, since a connecting one reaches the
    // daemon by itself.
    static void callback(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<AvahiDiscoveryClient*>(userdata);
        if (!self->m_client)
            self->m_client = client; // the first call comes from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            if (self->running)
                self->running();
            break;
        case AVAHI_CLIENT_CONNECTING:
            qCInfo(lcDiscovery).noquote() << kDaemonMissingText;
            if (self->lost)
                self->lost(kDaemonMissingText);
            break;
        case AVAHI_CLIENT_FAILURE:
            // The daemon went away: a new client waits for it to return.
            if (self->lost)
                self->lost(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            QTimer::singleShot(0, [self, client] {
                if (self->m_client != client)
                    return;
                avahi_client_free(self->m_client);
                // Must be null before reconnecting: callback() adopts the new client only when
                // m_client is null, and would otherwise keep the freed pointer during the first
                // call.
                self->m_client = nullptr;
                self->connectClient();
            });
            break;
        default:
            break;
        }
    }

    AvahiClient* m_client = nullptr;
};

// Each pair becomes one `key=value` entry: key `path` with value `/x` gives `path=/x`, and an
// empty value still leaves the `=`. The size is passed explicitly, so a zero byte in a value does
// not end the entry. The caller frees the list; an empty record gives null.
AvahiStringList* avahiTXTList(const TXTRecord& txt)
{
    AvahiStringList* list = nullptr;
    for (auto it = txt.constBegin(); it != txt.constEnd(); ++it) {
        const QByteArray entry = it.key().toUtf8() + '=' + it.value();
        list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t*>(entry.constData()),
                                               size_t(entry.size()));
    }
    return list;
}

// Rebuilds the DNS wire form, a length byte before each string, so that one decoder serves
// resolver results and raw records alike. The entry `a=1` becomes the byte 3 followed by its three
// characters.
TXTRecord avahiTXTRecord(AvahiStringList* list)
{
    QByteArray data;
    for (AvahiStringList* l = list; l; l = avahi_string_list_get_next(l)) {
        // The length has to fit in one byte. Without the cut a 300-byte entry would get the length
        // 44, and its remaining bytes would be read as further entries.
        const size_t size = std::min<size_t>(avahi_string_list_get_size(l), 255);
        data += char(size);
        data += QByteArray(reinterpret_cast<const char*>(avahi_string_list_get_text(l)), qsizetype(size));
    }
    return ServiceDiscovery::decodeTXTRecord(data);
}

// Keeps one service advertised across daemon restarts: the request is stored in the members, and
// registerService() replays it each time the client runs. A non-empty m_name marks that something
// is to be published; without it the daemon's return registers nothing and its loss is not
// reported.
class AvahiDiscoveryAdvertiser : public ServiceAdvertiser
{
public:
    AvahiDiscoveryAdvertiser()
    {
        m_client.running = [this] { registerService(); };
        m_client.lost = [this](const QString& why) {
            m_group = nullptr; // freed with the client
            if (!m_name.isEmpty())
                setState(State::DaemonMissing, why);
        };
    }
    ~AvahiDiscoveryAdvertiser() override { stop(); }

    void publish(const QString& name, const QString& type, quint16 port, const TXTRecord& txt) override
    {
        // Has to come first: stop() clears m_name and would wipe the new request if it ran after
        // the assignments.
        stop();
        m_name = name;
        m_type = type;
        m_port = port;
        m_txt = txt;
        if (m_client.isRunning())
            registerService();
        else
            setState(State::DaemonMissing, kDaemonMissingText);
    }
    void setTXTRecord(const TXTRecord& txt) override
    {
        // Stored even when there is no group yet, so that the next registration carries the newest
        // record. A live group is updated in place, without withdrawing the service.
        m_txt = txt;
        if (!m_group || m_name.isEmpty())
            return;
        AvahiStringList* list = avahiTXTList(m_txt);
        avahi_entry_group_update_service_txt_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    AvahiPublishFlags(0), m_name.toUtf8().constData(),
                                                    m_type.toUtf8().constData(), nullptr, list);
        avahi_string_list_free(list);
    }
    void stop() override
    {
        if (m_group) {
            avahi_entry_group_free(m_group);
            m_group = nullptr;
        }
        m_name.clear();
        setState(State::Idle);
    }

private:
    void registerService()
    {
        if (m_name.isEmpty() || !m_client.client())
            return;
        // A group is kept after a collision or a failed attempt and used again; after the loss of
        // the client it is null and is made on the new one.
        if (!m_group)
            m_group = avahi_entry_group_new(m_client.client(), &AvahiDiscoveryAdvertiser::groupCallback, this);
        if (!m_group) {
            setState(State::Failed, QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client.client()))));
            return;
        }
        // Empties a reused group, so that the service is not added beside its own earlier entry.
        avahi_entry_group_reset(m_group);
        AvahiStringList* list = avahiTXTList(m_txt);
        const int result = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), m_name.toUtf8().constData(),
            m_type.toUtf8().constData(), nullptr, nullptr, m_port, list);
        // Avahi does not take the list over, so it is freed here, before the result splits the
        // path.
        avahi_string_list_free(list);
        if (result < 0 || avahi_entry_group_commit(m_group) < 0) {
            // The add call returns its error code itself; for a failed commit the code is read
            // from the client.
            const QString why = QString::fromUtf8(avahi_strerror(result < 0 ? result : avahi_client_errno(m_client.client())));
            qCWarning(lcDiscovery).noquote() << "The service" << m_name << "cannot be advertised:" << why;
            setState(State::Failed, why);
            return;
        }
        // The entry is only handed over so far; groupCallback() moves the state on when the daemon
        // answers.
        setState(State::Registering);
    }
    static void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata)
    {
        auto* self = static_cast<AvahiDiscoveryAdvertiser*>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->setState(State::Published);
            break;
        // A collision is reported and left at that: no other name is tried here, so picking one is
        // up to the owner.
        case AVAHI_ENTRY_GROUP_COLLISION:
            qCWarning(lcDiscovery).noquote() << "Another device advertises" << self->m_name;
            self->setState(State::Collision, QStringLiteral("Another device advertises %1").arg(self->m_name));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->setState(State::Failed, QStringLiteral("The advertisement failed"));
            break;
        default:
            break;
        }
    }

    AvahiDiscoveryClient m_client;
    AvahiEntryGroup* m_group = nullptr;
    QString m_name;
    QString m_type;
    quint16 m_port = 0;
    TXTRecord m_txt;
};

// Searches for one service type at a time, and resolves or monitors names of that type. m_type
// stays set while a search is wanted, even with no daemon, and the running hook then starts the
// browser. Resolvers and record browsers are kept by service name, at most one of each per name.
class AvahiDiscoveryBrowser : public ServiceBrowser
{
public:
    AvahiDiscoveryBrowser()
    {
        m_client.running = [this] { startBrowser(); };
        m_client.lost = [this](const QString& why) {
            // Browsers and resolvers die with the client; they are made again when it runs.
            m_browser = nullptr;
            m_resolvers.clear();
            m_recordBrowsers.clear();
            if (!m_type.isEmpty())
                emit searchFailed(why);
        };
    }
    ~AvahiDiscoveryBrowser() override
    {
        // m_client is declared first and so destroyed last. With the hooks gone, a state change at
        // that point cannot reach members that no longer exist.
        m_client.running = nullptr;
        m_client.lost = nullptr;
        stopBrowsing();
    }

    void startBrowsing(const QString& type) override
    {
        stopBrowsing();
        m_type = type;
        if (m_client.isRunning())
            startBrowser();
        else
            QTimer::singleShot(0, this, [this] {
                // Checked again when the timer fires, as the search may have been stopped or the
                // daemon may have appeared meanwhile. The delay lets the caller return from
                // startBrowsing() before it hears of the failure.
                if (!m_type.isEmpty() && !m_client.isRunning())
                    emit searchFailed(kDaemonMissingText);
            });
    }
    void stopBrowsing() override
    {
        for (AvahiRecordBrowser* b : std::as_const(m_recordBrowsers))
            avahi_record_browser_free(b);
        m_recordBrowsers.clear();
        // Requests still under way end without a signal: their timers later find no entry for the
        // name and return.
        for (AvahiServiceResolver* r : std::as_const(m_resolvers))
            avahi_service_resolver_free(r);
        m_resolvers.clear();
        if (m_browser)
            avahi_service_browser_free(m_browser);
        m_browser = nullptr;
        m_type.clear();
    }
    void resolve(const QString& name, std::chrono::milliseconds timeout) override
    {
        if (!m_client.isRunning() || m_type.isEmpty()) {
            // Failures are signalled from a later turn, as successes are, so a caller never gets
            // its answer inside resolve().
            QTimer::singleShot(0, this, [this, name] { emit resolveFailed(name); });
            return;
        }
        // A repeated request for a name replaces the one under way.
        if (AvahiServiceResolver* old = m_resolvers.take(name))
            avahi_service_resolver_free(old);
        // AVAHI_PROTO_INET asks for an IPv4 address, whichever protocol carries the query.
        AvahiServiceResolver* resolver = avahi_service_resolver_new(
            m_client.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.toUtf8().constData(),
            m_type.toUtf8().constData(), nullptr, AVAHI_PROTO_INET, AvahiLookupFlags(0),
            &AvahiDiscoveryBrowser::resolveCallback, this);
        if (!resolver) {
            QTimer::singleShot(0, this, [this, name] { emit resolveFailed(name); });
            return;
        }
        m_resolvers.insert(name, resolver);
        // Avahi keeps trying; past the time given, the name counts as unresolvable.
        QTimer::singleShot(timeout, this, [this, name, resolver] {
            // Once the request was answered, stopped or replaced the resolver has been freed, so
            // the captured pointer is only compared here, not followed.
            if (m_resolvers.value(name) != resolver)
                return;
            avahi_service_resolver_free(m_resolvers.take(name));
            emit resolveFailed(name);
        });
    }
    void monitorTXTRecord(const QString& name, bool on) override
    {
        if (AvahiRecordBrowser* old = m_recordBrowsers.take(name))
            avahi_record_browser_free(old);
        if (!on || !m_client.isRunning() || m_type.isEmpty())
            return;
        // A record browser wants the full DNS name: `Desk` and `_http._tcp` become
        // `Desk._http._tcp.local`. The join also escapes special characters such as dots in the
        // service name, which plain concatenation would not.
        char fullName[AVAHI_DOMAIN_NAME_MAX];
        if (avahi_service_name_join(fullName, sizeof fullName, name.toUtf8().constData(),
                                    m_type.toUtf8().constData(), "local") < 0)
            return;
        AvahiRecordBrowser* browser = avahi_record_browser_new(
            m_client.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, fullName, AVAHI_DNS_CLASS_IN,
            AVAHI_DNS_TYPE_TXT, AvahiLookupFlags(0), &AvahiDiscoveryBrowser::recordCallback, this);
        if (browser)
            m_recordBrowsers.insert(name, browser);
    }

private:
    void startBrowser()
    {
        // Reached from startBrowsing() and from the running hook; the check of m_browser keeps a
        // second call from making a second browser.
        if (m_type.isEmpty() || m_browser)
            return;
        m_browser = avahi_service_browser_new(m_client.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                              m_type.toUtf8().constData(), nullptr, AvahiLookupFlags(0),
                                              &AvahiDiscoveryBrowser::browseCallback, this);
        if (!m_browser) {
            // Read now, because the client's last error may be a different one by the time the
            // timer fires.
            const QString why = QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client.client())));
            QTimer::singleShot(0, this, [this, why] { emit searchFailed(why); });
        }
    }
    static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                               const char* name, const char*, const char*, AvahiLookupResultFlags flags,
                               void* userdata)
    {
        auto* self = static_cast<AvahiDiscoveryBrowser*>(userdata);
        const QString service = QString::fromUtf8(name ? name : "");
        switch (event) {
        case AVAHI_BROWSER_NEW:
            // Each interface and protocol reports the same name; one report is enough.
            if (!self->m_seen[service]++)
                emit self->serviceFound(service);
            Q_UNUSED(flags);
            break;
        case AVAHI_BROWSER_REMOVE:
            // The counterpart of the count above: a name reported on two interfaces stands at 2,
            // so the first removal leaves 1 and stays quiet, and the second reaches 0 and is
            // signalled.
            if (--self->m_seen[service] <= 0) {
                self->m_seen.remove(service);
                emit self->serviceRemoved(service);
            }
            break;
        case AVAHI_BROWSER_FAILURE:
            emit self->searchFailed(QString::fromUtf8(avahi_strerror(avahi_client_errno(self->m_client.client()))));
            break;
        default:
            break;
        }
    }
    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                AvahiResolverEvent event, const char* name, const char*, const char*,
                                const char* hostName, const AvahiAddress* address, uint16_t port,
                                AvahiStringList* txt, AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<AvahiDiscoveryBrowser*>(userdata);
        const QString service = QString::fromUtf8(name ? name : "");
        if (self->m_resolvers.value(service) != resolver)
            return;
        // Taken out of the map before the outcome is queued, so that neither the timeout nor
        // stopBrowsing() frees this resolver a second time.
        self->m_resolvers.remove(service);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            ResolvedService resolved{service, QString::fromUtf8(hostName ? hostName : ""),
                                     QString::fromUtf8(text), port, avahiTXTRecord(txt)};
            // Emitted on a later turn, when the resolver is already freed below, so a handler may
            // call resolve() again or destroy the browser. With `self` as context the signal is
            // dropped if the browser is gone by then.
            QTimer::singleShot(0, self, [self, resolved] { emit self->resolved(resolved); });
        } else {
            QTimer::singleShot(0, self, [self, service] { emit self->resolveFailed(service); });
        }
        avahi_service_resolver_free(resolver);
    }
    static void recordCallback(AvahiRecordBrowser* browser, AvahiIfIndex, AvahiProtocol,
                               AvahiBrowserEvent event, const char*, uint16_t, uint16_t,
                               const void* rdata, size_t size, AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<AvahiDiscoveryBrowser*>(userdata);
        // Only additions matter: a changed record arrives as a new one, and the removal of the old
        // one brings no content to report.
        if (event != AVAHI_BROWSER_NEW || !rdata)
            return;
        // Avahi passes the full DNS name, so the service name is found through the browser's own
        // map entry. This is a linear search over the monitored names; a browser not in the map
        // gives an empty name.
        const QString service = self->m_recordBrowsers.key(browser);
        if (service.isEmpty())
            return;
        const TXTRecord txt = ServiceDiscovery::decodeTXTRecord(
            QByteArray(static_cast<const char*>(rdata), qsizetype(size)));
        emit self->txtRecordChanged(service, txt);
    }

    AvahiDiscoveryClient m_client;
    QString m_type;
    AvahiServiceBrowser* m_browser = nullptr;
    QHash<QString, int> m_seen;
    QHash<QString, AvahiServiceResolver*> m_resolvers;
    QHash<QString, AvahiRecordBrowser*> m_recordBrowsers;
};

// Each advertiser and browser made here owns an Avahi client of its own, so destroying one leaves
// the others connected.
class AvahiServiceDiscovery : public ServiceDiscovery
{
public:
    std::unique_ptr<ServiceAdvertiser> makeAdvertiser() override
    {
        return std::make_unique<AvahiDiscoveryAdvertiser>();
    }
    std::unique_ptr<ServiceBrowser> makeBrowser() override
    {
        return std::make_unique<AvahiDiscoveryBrowser>();
    }
    QString backendName() const override { return QStringLiteral("avahi"); }
};

} // namespace

std::shared_ptr<ServiceDiscovery> ServiceDiscovery::makeAvahi()
{
    return std::make_shared<AvahiServiceDiscovery>();
}

} // namespace qv
