/*
 * Runs an HTTPS server on a thread of its own and hides that thread behind blocking start and stop
 * calls. start() prepares the TLS setup and settings, moves the server and a helper object to the
 * new thread and opens the port there; stop() undoes this in reverse. A set m_thread means
 * started, and a nonzero m_port means bound.
 */
#include "docstore/listener/Listener.h"

#include "docstore/Manager.h"
#include "docstore/listener/ListenerHttpServer.h"
#include "foundation/QVError.h"

#include <QtCore/QThread>
#include <QtNetwork/QSslConfiguration>

namespace docstore {

Listener::Listener(const Manager& manager, QString databaseName, QString encryptionKey,
                   Options options, QObject* parent)
    : QObject(parent), m_manager(manager), m_databaseName(std::move(databaseName)),
      m_encryptionKey(std::move(encryptionKey)), m_options(std::move(options))
{}

Listener::~Listener()
{
    stop();
}

bool Listener::start(QVError* error)
{
    const QString domain = QStringLiteral("docstore.listener");
    // A second start() changes nothing and reports success.
    if (m_thread)
        return true;
    if (m_options.identity.certificate.isNull() || m_options.identity.privateKey.isNull())
        return QVError::set(error, domain, 500, QStringLiteral("The listener has no TLS identity"));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_options.identity.certificate);
    tls.setPrivateKey(m_options.identity.privateKey);
    // Clients are not asked for a certificate; when a user is set they identify themselves by HTTP
    // Basic.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);

    ListenerHttpServer::Settings settings;
    settings.databaseName = m_databaseName;
    settings.encryptionKey = m_encryptionKey;
    settings.user = m_options.user;
    settings.passwordForUser = m_options.passwordForUser;
    settings.limits = m_options.limits;

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Listener"));
    // Lives on the new thread only to give invokeMethod a target there, so it must outlast the
    // server it helps to delete.
    m_context = new QObject;
    m_server = new ListenerHttpServer(m_manager.copy(), std::move(settings));
    m_context->moveToThread(m_thread);
    m_server->moveToThread(m_thread);
    m_thread->start();
    QString why;
    quint16 port = 0;
    ListenerHttpServer* server = m_server;
    const QHostAddress address = m_options.address;
    // Blocking keeps the locals captured by reference alive until open() returns; calling this
    // from the listener's own thread would deadlock.
    QMetaObject::invokeMethod(
        m_context, [&] { port = server->open(address, tls, &why); }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        stop();
        return QVError::set(error, domain, 500,
                            QStringLiteral("The listener could not start: %1").arg(why));
    }
    m_port = port;
    return true;
}

void Listener::stop()
{
    if (!m_thread)
        return;
    ListenerHttpServer* server = m_server;
    // The server and its connections end on their own thread.
    QMetaObject::invokeMethod(
        m_context, [server] { delete server; }, Qt::BlockingQueuedConnection);
    m_server = nullptr;
    // The event loop must have ended before the context object is deleted from this thread.
    m_thread->quit();
    m_thread->wait();
    delete m_context;
    m_context = nullptr;
    delete m_thread;
    m_thread = nullptr;
    m_port = 0;
}

} // namespace docstore
