#pragma once

#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtNetwork/QSslServer>

#include <chrono>

class QSslSocket;
class QTimer;

namespace docstore {

// The bounds every connection of the listener lives within. Qt's HTTP server reads whatever a
// client sends, so these are what keeps a hostile client from holding memory or sockets.
struct ListenerLimits
{
    // Connections served at once. A puller fetches each attachment of a batch of 100 documents
    // on a connection of its own, and keeps them open between batches.
    int maxConnections = 128;
    // Connections beyond `maxConnections` wait, accepted but not served, for a free slot (a
    // puller fetches a batch's attachments over many connections side by side); beyond these
    // too they are closed at once. While any wait, the rest stay in the kernel's backlog, and
    // connections idle between requests are closed to make room.
    int maxWaitingConnections = 64;
    qint64 readBufferBytes = 256 * 1024;   // unread bytes a socket buffers before it stops reading
    qint64 requestBytes = 4 * 1024 * 1024; // bytes one request may send (headers and body)
    std::chrono::milliseconds handshakeTimeout{10000};
    std::chrono::milliseconds idleTimeout{60000}; // no byte in or out: the connection is closed
};

// A TLS server whose connections reach the HTTP layer only once their handshake is done, each
// with a bounded read buffer, a handshake and an idle timeout and a byte budget per request.
// Lives on the listener's thread.
class ListenerServer : public QSslServer
{
    Q_OBJECT
public:
    explicit ListenerServer(const ListenerLimits& limits, QObject* parent = nullptr);

    int openConnections() const { return m_open; }
    // Connections accepted beyond the limit, waiting for a slot.
    bool hasWaitingConnections() const { return !m_waiting.isEmpty(); }
    // A request of `socket` has been read whole: its budget starts again for the next one.
    static void requestDispatched(QTcpSocket* socket);
    // A kept response (a changes feed) writes on: the idle timeout does not apply while it runs.
    static void setStreaming(QTcpSocket* socket, bool streaming);

    ~ListenerServer() override;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(qintptr handle);
    void connectionClosed();
    // While connections wait: closes, for each, one connection idle between requests (kept
    // alive in a client's pool) for a moment, so that the waiting ones get their slots.
    void closeIdleConnections();

    ListenerLimits m_limits;
    int m_open = 0;
    QQueue<qintptr> m_waiting;
    QList<QPointer<QSslSocket>> m_connections;
    QTimer* m_reclaimTimer = nullptr;
};

} // namespace docstore
