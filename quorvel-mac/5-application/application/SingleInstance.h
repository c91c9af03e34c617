#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QLocalServer;

// One running program per user: a later start hands its arguments to the running one over a
// local socket in the user's runtime folder and ends. Messages are capped and only their
// texts are passed on; what they name is checked by whoever handles them.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList& arguments)>;

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance took the arguments.
    bool forwardToRunningInstance(const QStringList& arguments, int timeoutMs = 1000) const;
    // Starts answering later starts; false when the socket cannot be made.
    bool listen(Handler handler);

    static QString defaultServerName();
    static constexpr qint64 maximumMessageSize = 64 * 1024;

    static QByteArray encode(const QStringList& arguments);
    // None for anything but a well-formed message within the size limit.
    static std::optional<QStringList> decode(const QByteArray& message);

private:
    QString m_serverName;
    QLocalServer* m_server = nullptr;
    Handler m_handler;
};
