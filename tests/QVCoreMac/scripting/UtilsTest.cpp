/*
 * Tests the Utils functions that reach the network or open links, using real HTTP requests to a
 * small server inside the test process. Requests block the thread that runs the script, so the
 * server lives on its own thread and the two share replies and recorded requests under a mutex. A
 * test sets its replies first, then runs the script, then looks at the results and the raw
 * requests. Links are caught by a capturing workspace instead of being opened.
 */
#include "ScriptFixture.h"

#include "scripting/JSCoreUtils.h"

#include "foundation/Workspace.h"
#include "utilities/Utilities.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

// A loopback HTTP server on a thread of its own (the requests block the test's thread). Each
// request is answered from `reply` by its path; the raw requests are kept.
class LoopbackServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
    };

    LoopbackServer()
    {
        // Functions invoked on the anchor run in the thread it belongs to. That is how the server
        // comes to be created, and later deleted, on the server's thread.
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_server = new QTcpServer;
                // Port 0 lets the system pick a free port. It is read back below, and because the
                // invocation blocks, it is known before the constructor returns.
                m_server->listen(QHostAddress::LocalHost, 0);
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                    while (QTcpSocket* socket = m_server->nextPendingConnection())
                        serve(socket);
                });
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~LoopbackServer()
    {
        // The server must be deleted on its own thread, and that needs the thread's event loop, so
        // this comes before quit.
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_server; },
                                  Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    void setReply(const QString& path, Reply reply)
    {
        // Called from the test's thread while the server's thread may be looking up a reply.
        QMutexLocker lock(&m_mutex);
        m_replies[path] = reply;
    }
    QList<QByteArray> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    void serve(QTcpSocket* socket)
    {
        // A request can arrive in several pieces. The buffer is shared with the handler below,
        // which adds to it until the request is complete.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray& line : buffer->left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 counts the blank line's two line ends. A body that is still incomplete waits
            // for the next piece.
            if (buffer->size() < end + 4 + length)
                return;
            // The second word of the request line: "GET /text HTTP/1.1" gives /text. The path
            // stays percent-encoded, so replies must be set under the encoded form.
            const QByteArray path = buffer->split(' ').value(1);
            Reply reply;
            {
                QMutexLocker lock(&m_mutex);
                m_requests.append(*buffer);
                // A path without a set reply gets the defaults: status 200 and an empty body.
                reply = m_replies.value(QString::fromUtf8(path));
            }
            buffer->clear();
            // The delay holds up the server's thread only, and it comes after the lock is
            // released, so the test can still use the server's methods.
            if (reply.delayMs > 0)
                QThread::msleep(reply.delayMs);
            socket->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                          " X\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + reply.body);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QThread m_thread;
    QObject m_anchor;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QString, Reply> m_replies;
    QList<QByteArray> m_requests;
};

class UtilsTest : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        server = std::make_unique<LoopbackServer>();
    }
    void TearDown() override
    {
        // Stops the server's thread before the context and form are taken down.
        server.reset();
        ScriptFixture::TearDown();
    }
    std::unique_ptr<LoopbackServer> server;
};

} // namespace

TEST_F(UtilsTest, RequestsAgainstALoopbackServer)
{
    qvtest::ExpectWarning warning(QStringLiteral("127.0.0.1"));
    // The script asks for "/a b" and the request carries "/a%20b", so the reply is found only if
    // the space was encoded.
    server->setReply("/a%20b", {200, R"({"k": [1, 2]})"});
    server->setReply("/text", {200, "gr\xc3\xbc\xc3\x9f"});
    server->setReply("/bad", {200, "{not json"});
    server->setReply("/missing", {404, R"({"error": true})"});
    server->setReply("/post", {201, R"({"ok": 1})"});
    // The spaces and the line end around the URLs must be trimmed away. The posted text starts
    // with U+FFFC, the object replacement character, which must not be sent.
    const QString code = QStringLiteral(
        "[JSON.stringify(Utils.getJsonFromUrl(' %1 ')), Utils.getTextFromUrl(' %2\\n'),"
        " Utils.getJsonFromUrl('%3'), Utils.getJsonFromUrl('%4'),"
        " JSON.stringify(Utils.postContentToUrlWithContentType('\\ufffcé', '%5', 'text/csv'))]")
                             .arg(server->url("/a b"), server->url("/text"), server->url("/bad"),
                                  server->url("/missing"), server->url("/post"));
    const QVariantList got = QVScriptContext::fromScriptValue(run(code)).toList();
    ASSERT_EQ(got.size(), 5);
    EXPECT_EQ(got[0].toString(), QStringLiteral(R"({"k":[1,2]})"));
    EXPECT_EQ(got[1].toString(), QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
    EXPECT_FALSE(got[2].isValid()); // invalid JSON
    EXPECT_FALSE(got[3].isValid()); // 404 with a body is no success
    EXPECT_EQ(got[4].toString(), QStringLiteral(R"({"ok":1})"));
    // The array's elements are evaluated in order, so the post is the last request. Its body must
    // be just é in UTF-8, directly after the blank line.
    const QByteArray post = server->requests().last();
    EXPECT_TRUE(post.contains("Content-Type: text/csv")) << post.constData();
    EXPECT_TRUE(post.endsWith("\r\n\r\n\xc3\xa9")) << post.constData();
}

TEST_F(UtilsTest, ARequestThatOutlastsItsTimeOutGivesNull)
{
    qvtest::ExpectWarning warning(QStringLiteral("127.0.0.1"));
    server->setReply("/slow", {200, "late", 1500});
    // The reply takes 1500 ms, well over the 300 ms allowed. The server's thread still sleeps out
    // its delay, and TearDown waits for it.
    Utilities::setRequestTimeoutMilliseconds(300);
    const QJSValue result = run(QStringLiteral("Utils.getTextFromUrl('%1')").arg(server->url("/slow")));
    // The time-out is a global setting, so it is set back before the check and does not reach
    // other tests.
    Utilities::setRequestTimeoutMilliseconds(0);
    EXPECT_TRUE(result.isNull());
}

TEST_F(UtilsTest, OpenUrlAllowsWebAndMailLinksOnly)
{
    auto workspace = std::make_shared<qv::CapturingWorkspace>();
    qv::ScopedWorkspace scoped(workspace);
    run(QStringLiteral("Utils.openUrl('example.com/a%20b'); Utils.openUrl('mailto:a@b.c');"
                       "Utils.openUrl('file:///etc/passwd'); Utils.openUrl('x-custom:run');"
                       "Utils.openUrl(''); Utils.openUrl(42)"));
    const QList<QUrl> opened = workspace->openedURLs();
    // Of six calls two get through. The address without a scheme becomes an http one and its %20
    // is not encoded again; file and custom schemes, empty text and a number open nothing.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QStringLiteral("http://example.com/a%20b"));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("mailto"));
}
