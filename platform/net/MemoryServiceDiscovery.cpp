// Discovery inside one process: advertisers register in a shared table, browsers of the same
// discovery object see them. Everything is announced on a later turn of the event loop, as a
// network service would.
#include "net/ServiceDiscovery.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>

namespace qv {

namespace {

class MemoryDiscoveryBrowser;

// The table keys entries by service name alone, so one name belongs to one advertiser at a time,
// whatever the type.
struct MemoryDiscoveryEntry
{
    QString type;
    quint16 port = 0;
    TXTRecord txt;
    // Identifies the advertiser that made the entry. It is compared with `this` and never
    // dereferenced.
    const void* owner = nullptr;
};

// Held through shared_ptr by the discovery object and by each advertiser and browser it makes, so
// the table lives on for those that outlast the discovery object.
struct MemoryDiscoveryTable
{
    QMap<QString, MemoryDiscoveryEntry> services;
    QList<QPointer<MemoryDiscoveryBrowser>> browsers;

    void announce(const QString& name, const QString& type, bool added);
    void announceTXT(const QString& name);
};

class MemoryDiscoveryBrowser : public ServiceBrowser
{
public:
    explicit MemoryDiscoveryBrowser(std::shared_ptr<MemoryDiscoveryTable> table) : m_table(std::move(table))
    {
        m_table->browsers.append(this);
    }
    // This runs before the QObject part is torn down, so the QPointer in the list still compares
    // equal to `this` and is removed.
    ~MemoryDiscoveryBrowser() override { m_table->browsers.removeAll(this); }

    void startBrowsing(const QString& type) override
    {
        m_type = type;
        // Services already registered are collected now; one published later reaches this browser
        // through serviceChanged() instead.
        QStringList names;
        for (auto it = m_table->services.constBegin(); it != m_table->services.constEnd(); ++it)
            if (it.value().type == type)
                names.append(it.key());
        later([this, names] {
            // Things may have changed since the names were collected: a name that has left the
            // table is skipped, and after stopBrowsing() none is reported.
            for (const QString& name : names)
                if (m_table->services.contains(name) && !m_type.isEmpty())
                    emit serviceFound(name);
        });
    }
    // An empty type means "not browsing". Announcements already queued check it when they run and
    // then emit nothing. TXT monitoring and pending resolves do not depend on it and carry on.
    void stopBrowsing() override { m_type.clear(); }
    void resolve(const QString& name, std::chrono::milliseconds) override
    {
        // The lookup happens on the later turn, so the answer reflects the table at that moment: a
        // service stopped right after this call gives `resolveFailed`. The timeout plays no part,
        // as the answer needs no waiting.
        later([this, name] {
            const auto it = m_table->services.constFind(name);
            if (it == m_table->services.constEnd()) {
                emit resolveFailed(name);
                return;
            }
            emit resolved(ResolvedService{name, QStringLiteral("localhost"),
                                          QStringLiteral("127.0.0.1"), it->port, it->txt});
        });
    }
    void monitorTXTRecord(const QString& name, bool on) override
    {
        if (on)
            m_monitored.insert(name);
        else
            m_monitored.remove(name);
    }

    void serviceChanged(const QString& name, const QString& type, bool added)
    {
        if (type != m_type)
            return;
        // The type is compared at the time of the change, but whether browsing is still on is
        // checked at delivery.
        later([this, name, added] {
            if (m_type.isEmpty())
                return;
            if (added)
                emit serviceFound(name);
            else
                emit serviceRemoved(name);
        });
    }
    void txtChanged(const QString& name)
    {
        if (!m_monitored.contains(name))
            return;
        // The record is read at delivery, not captured. If a value goes from 1 to 2 to 3 within
        // one turn, two signals follow and both carry 3.
        later([this, name] {
            const auto it = m_table->services.constFind(name);
            if (it != m_table->services.constEnd() && m_monitored.contains(name))
                emit txtRecordChanged(name, it->txt);
        });
    }

private:
    // Passing `this` as the context makes Qt drop the call when the browser is destroyed first, so
    // the lambdas may capture `this`.
    void later(std::function<void()> fn) { QTimer::singleShot(0, this, std::move(fn)); }

    std::shared_ptr<MemoryDiscoveryTable> m_table;
    QString m_type;
    QSet<QString> m_monitored;
};

// Reaches the browsers directly, but they only queue their signals, so no receiver's code runs
// while the list is being walked.
void MemoryDiscoveryTable::announce(const QString& name, const QString& type, bool added)
{
    for (const auto& browser : std::as_const(browsers))
        if (browser)
            browser->serviceChanged(name, type, added);
}

void MemoryDiscoveryTable::announceTXT(const QString& name)
{
    for (const auto& browser : std::as_const(browsers))
        if (browser)
            browser->txtChanged(name);
}

class MemoryDiscoveryAdvertiser : public ServiceAdvertiser
{
public:
    explicit MemoryDiscoveryAdvertiser(std::shared_ptr<MemoryDiscoveryTable> table) : m_table(std::move(table)) {}
    ~MemoryDiscoveryAdvertiser() override { stop(); }

    void publish(const QString& name, const QString& type, quint16 port, const TXTRecord& txt) override
    {
        // Withdraws whatever this advertiser had published. Publishing again under the same name
        // is therefore no collision with itself, and browsers see a removal followed by a new
        // service.
        stop();
        const auto it = m_table->services.constFind(name);
        if (it != m_table->services.constEnd() && it->owner != this) {
            setState(State::Collision, QStringLiteral("Another service is called %1").arg(name));
            return;
        }
        // Set only once the name is known to be free. After a collision it stays empty, so
        // setTXTRecord() and stop() leave the other advertiser's entry alone.
        m_name = name;
        m_table->services.insert(name, MemoryDiscoveryEntry{type, port, txt, this});
        m_table->announce(name, type, true);
        setState(State::Published);
    }
    void setTXTRecord(const TXTRecord& txt) override
    {
        auto it = m_table->services.find(m_name);
        // An unchanged record is not announced, so browsers hear of real changes only.
        if (m_name.isEmpty() || it == m_table->services.end() || it->txt == txt)
            return;
        it->txt = txt;
        m_table->announceTXT(m_name);
    }
    void stop() override
    {
        if (m_name.isEmpty())
            return;
        const auto it = m_table->services.constFind(m_name);
        if (it != m_table->services.constEnd() && it->owner == this) {
            // Copied because removing the entry invalidates the iterator, and the announcement
            // still needs the type.
            const QString type = it->type;
            m_table->services.remove(m_name);
            m_table->announce(m_name, type, false);
        }
        // Cleared last, since the removal and the announcement use it. A second stop() then
        // returns at once.
        m_name.clear();
        setState(State::Idle);
    }

private:
    std::shared_ptr<MemoryDiscoveryTable> m_table;
    QString m_name;
};

class MemoryServiceDiscovery : public ServiceDiscovery
{
public:
    std::unique_ptr<ServiceAdvertiser> makeAdvertiser() override
    {
        return std::make_unique<MemoryDiscoveryAdvertiser>(m_table);
    }
    std::unique_ptr<ServiceBrowser> makeBrowser() override
    {
        return std::make_unique<MemoryDiscoveryBrowser>(m_table);
    }
    QString backendName() const override { return QStringLiteral("memory"); }

private:
    std::shared_ptr<MemoryDiscoveryTable> m_table = std::make_shared<MemoryDiscoveryTable>();
};

} // namespace

std::shared_ptr<ServiceDiscovery> ServiceDiscovery::makeMemory()
{
    return std::make_shared<MemoryServiceDiscovery>();
}

} // namespace qv
