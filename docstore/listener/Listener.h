#pragma once

#include "docstore/listener/ListenerIdentity.h"
#include "docstore/listener/ListenerServer.h"

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

#include <functional>

class QThread;
class QVError;

namespace docstore {

class ListenerHttpServer;
class Manager;

// Serves one database of a manager, read-only, over HTTPS by the replication protocol, so
// that peers can pull from it: the database's information, its changes feed (normal, long
// poll, continuous), documents with their histories, open revisions and attachments,
// _all_docs, _bulk_get and _revs_diff. Every write, "_local" included, is refused with 403
// (pullers keep their checkpoints on their side); any other database is 404.
//
// The listener works on a thread of its own with its own connection (`Manager::copy()`); this
// object belongs to the thread that made it.
class Listener : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress address = QHostAddress::Any;
        ListenerIdentity identity;
        // With a user, every request must authenticate with HTTP Basic as that user; the
        // password is asked of `passwordForUser` (on the listener's thread) each time.
        QString user;
        std::function<QString(const QString& user)> passwordForUser;
        ListenerLimits limits;
    };

    Listener(const Manager& manager, QString databaseName, QString encryptionKey, Options options,
             QObject* parent = nullptr);
    ~Listener() override;

    // Listens on a free port of the address. False, with the reason, when the identity is
    // missing, the database does not exist or the address cannot be bound.
    bool start(QVError* error = nullptr);
    void stop();
    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    const QString& databaseName() const { return m_databaseName; }
    const ListenerIdentity& identity() const { return m_options.identity; }

private:
    const Manager& m_manager;
    QString m_databaseName;
    QString m_encryptionKey;
    Options m_options;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    ListenerHttpServer* m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace docstore
