#include "docstore/listener/ListenerServer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcListenerServer, "quorvel.docstore.listener")

namespace docstore {

namespace {

// Rides on each socket as its child: the timers and the byte count of the request under way.
class ListenerConnectionGuard : public QObject
{
public:
    ListenerConnectionGuard(QSslSocket* socket, const ListenerLimits& limits)
        : QObject(socket), m_socket(socket), m_limits(limits)
    {
        setObjectName(QStringLiteral("ListenerConnectionGuard"));
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_socket)
                m_socket->abort();
        });
        m_timer.start(m_limits.handshakeTimeout);
        // Connected before the HTTP layer's own slot, so this sees each arrival before it is read.
        connect(socket, &QIODevice::readyRead, this, [this] {
            if (!m_socket)
                return;
            m_requestBytes += m_socket->bytesAvailable();
            if (m_requestBytes > m_limits.requestBytes) {
                qCInfo(lcListenerServer) << "Closing a connection that sent more than"
                                         << m_limits.requestBytes << "bytes in one request";
                // Nobody else reads this arrival: the connection ends once the signal returns.
                QObject::disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
                QMetaObject::invokeMethod(m_socket, &QAbstractSocket::abort, Qt::QueuedConnection);
                return;
            }
            touch();
        });
        connect(socket, &QIODevice::bytesWritten, this, [this] { touch(); });
    }

    void handshakeDone()
    {
        m_handshakeDone = true;
        touch();
    }
    // Between requests for at least `ms`: the last answer is written and nothing of a next
    // request has come.
    bool isIdle(qint64 ms) const
    {
        return m_socket && m_handshakeDone && m_sinceActivity.hasExpired(ms) && !m_streaming && m_requestBytes == 0 &&
               m_socket->bytesAvailable() == 0 && m_socket->bytesToWrite() == 0 &&
               m_socket->encryptedBytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState;
    }
    void requestDispatched() { m_requestBytes = 0; }
    void setStreaming(bool streaming)
    {
        m_streaming = streaming;
        touch();
    }

private:
    void touch()
    {
        m_sinceActivity.start();
        if (m_streaming)
            m_timer.stop();
        else
            m_timer.start(m_limits.idleTimeout);
    }

    QPointer<QSslSocket> m_socket;
    ListenerLimits m_limits;
    QTimer m_timer;
    qint64 m_requestBytes = 0;
    bool m_streaming = false;
    bool m_handshakeDone = false;
    QElapsedTimer m_sinceActivity;
};

ListenerConnectionGuard* listenerGuardOf(QObject* socket)
{
    return socket ? socket->findChild<ListenerConnectionGuard*>(QStringLiteral("ListenerConnectionGuard"),
                                                               Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace

ListenerServer::ListenerServer(const ListenerLimits& limits, QObject* parent)
    : QSslServer(parent), m_limits(limits)
{}

void ListenerServer::requestDispatched(QTcpSocket* socket)
{
    if (auto* guard = listenerGuardOf(socket))
        guard->requestDispatched();
}

void ListenerServer::setStreaming(QTcpSocket* socket, bool streaming)
{
    if (auto* guard = listenerGuardOf(socket))
        guard->setStreaming(streaming);
}

ListenerServer::~ListenerServer()
{
    for (qintptr handle : std::as_const(m_waiting))
        ::close(int(handle));
}

void ListenerServer::incomingConnection(qintptr handle)
{
    if (m_open < m_limits.maxConnections && m_waiting.isEmpty()) {
        serve(handle);
        return;
    }
    if (m_waiting.size() >= m_limits.maxWaitingConnections) {
        ::close(int(handle));
        return;
    }
    m_waiting.enqueue(handle);
    pauseAccepting();
    if (!m_reclaimTimer) {
        m_reclaimTimer = new QTimer(this);
        m_reclaimTimer->setInterval(100);
        connect(m_reclaimTimer, &QTimer::timeout, this, [this] { closeIdleConnections(); });
    }
    m_reclaimTimer->start();
}

void ListenerServer::closeIdleConnections()
{
    if (m_waiting.isEmpty()) {
        m_reclaimTimer->stop();
        return;
    }
    m_connections.removeAll(nullptr);
    // Idle for a moment, so that a request a client is sending on it right now is unlikely.
    // Closed connections free their slots once gone; the next tick counts again.
    qsizetype wanted = m_waiting.size() - (m_limits.maxConnections - m_open);
    for (const QPointer<QSslSocket>& socket : std::as_const(m_connections)) {
        if (wanted <= 0)
            break;
        const ListenerConnectionGuard* guard = listenerGuardOf(socket);
        if (guard && guard->isIdle(200) && socket->state() == QAbstractSocket::ConnectedState) {
            socket->disconnectFromHost();
            --wanted;
        }
    }
}

void ListenerServer::connectionClosed()
{
    --m_open;
    while (m_open < m_limits.maxConnections && !m_waiting.isEmpty())
        serve(m_waiting.dequeue());
    if (m_waiting.isEmpty())
        resumeAccepting();
}

void ListenerServer::serve(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        ::close(int(handle));
        return;
    }
    ++m_open;
    m_connections.append(socket);
    connect(socket, &QObject::destroyed, this, [this] { connectionClosed(); });
    socket->setReadBufferSize(m_limits.readBufferBytes);
    socket->setSslConfiguration(sslConfiguration());
    auto* guard = new ListenerConnectionGuard(socket, m_limits);
    // Until the HTTP layer has it, the socket is ours to drop; afterwards the HTTP layer drops
    // it too, and a second deleteLater is harmless.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
        if (!socket->isEncrypted())
            socket->deleteLater();
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, guard] {
        guard->handshakeDone();
        addPendingConnection(socket);
    });
    socket->startServerEncryption();
}

} // namespace docstore
