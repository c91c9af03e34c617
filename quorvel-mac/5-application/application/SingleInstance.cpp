#include "application/SingleInstance.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <optional>
#include <unistd.h>

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quorvel-%1.socket").arg(::getuid()));
}

QByteArray SingleInstance::encode(const QStringList& arguments)
{
    const QByteArray body = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << quint32(body.size());
    message.append(body);
    return message;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray& message)
{
    if (message.size() < 4 || message.size() > maximumMessageSize)
        return std::nullopt;
    QDataStream in(message);
    quint32 length = 0;
    in >> length;
    if (qint64(length) != message.size() - 4)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.mid(4), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

bool SingleInstance::forwardToRunningInstance(const QStringList& arguments, int timeoutMs) const
{
    const QByteArray message = encode(arguments);
    if (message.size() > maximumMessageSize)
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance closes the connection once it has read the message.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen(Handler handler)
{
    m_handler = std::move(handler);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // A socket left by a program that ended without closing it.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
                if (buffer.size() > maximumMessageSize) {
                    socket->abort();
                    return;
                }
                socket->setProperty("buffer", buffer);
                if (buffer.size() < 4)
                    return;
                QDataStream in(buffer);
                quint32 length = 0;
                in >> length;
                if (qint64(length) + 4 > maximumMessageSize) {
                    socket->abort();
                    return;
                }
                if (buffer.size() < qint64(length) + 4)
                    return;
                const auto arguments = decode(buffer.left(qint64(length) + 4));
                socket->disconnectFromServer();
                if (arguments && m_handler)
                    m_handler(*arguments);
            });
        }
    });
    return true;
}
