// The nearby listener's reading of requests: whatever bytes a client on the network sends,
// parsed as HTTP and routed through the replication protocol's handlers (paths, query
// options, JSON bodies, authorization) against a small database.
//
// The bytes go over a plain loopback connection bound to the same server: TLS only wraps them,
// and a handshake per input would leave little time for the requests themselves.
#include "FuzzSupport.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/listener/ListenerHttpServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <cstdlib>

namespace {

// Made once and never destroyed: the store's own registries are gone by the time static
// objects are destroyed at exit.
docstore::Manager* g_manager = nullptr;
docstore::ListenerHttpServer* g_server = nullptr;
QTcpServer* g_plain = nullptr;

void startServer()
{
    const QString folder = qvfuzz::scratchFolder() + QStringLiteral("/store.quorvel");
    g_manager = new docstore::Manager(folder);
    const auto database = g_manager->databaseNamed(QStringLiteral("db-test"));
    if (!database)
        std::abort();
    const QVariantMap attachment{{QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                 {QStringLiteral("data"), QStringLiteral("aGVsbG8=")}};
    database->document(QStringLiteral("a"))->putProperties({{QStringLiteral("n"), 1}});
    database->document(QStringLiteral("b/c"))
        ->putProperties({{QStringLiteral("n"), 2},
                         {QStringLiteral("_attachments"),
                          QVariantMap{{QStringLiteral("note.txt"), attachment}}}});
    docstore::ListenerHttpServer::Settings settings;
    settings.databaseName = QStringLiteral("db-test");
    settings.user = QStringLiteral("peer");
    settings.passwordForUser = [](const QString&) { return QStringLiteral("secret"); };
    g_server = new docstore::ListenerHttpServer(g_manager->copy(), settings);
    QString why;
    if (g_server->open(QHostAddress::LocalHost, QSslConfiguration::defaultConfiguration(), &why) == 0)
        std::abort();
    g_plain = new QTcpServer;
    if (!g_plain->listen(QHostAddress::LocalHost, 0))
        std::abort();
    g_server->bind(g_plain);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    startServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, g_plain->serverPort());
    if (!client.waitForConnected(1000))
        return 0;
    client.write(reinterpret_cast<const char*>(data), qint64(size));
    // Until the server closes the connection, or has answered and gone quiet, or at most 20 ms
    // (a request cut short, a changes feed left open).
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    qint64 received = 0;
    while (client.state() == QAbstractSocket::ConnectedState && total.elapsed() < 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const qint64 now = received + client.readAll().size();
        if (now != received) {
            received = now;
            quiet.restart();
        } else if (received > 0 && quiet.elapsed() > 3) {
            break;
        }
    }
    client.abort();
    // Lets the server see the connection go.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return 0;
}
