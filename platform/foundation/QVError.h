#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// The one error value of the system: a domain, a code and a message for the user.
// Operations that can fail return bool (or an empty pointer) and take `QVError* error = nullptr`
// last; they fill it only on failure. No exception crosses a library boundary.
class QVError
{
public:
    QVError() = default;
    QVError(QString domain, int code, QString message, QVariantMap userInfo = {})
        : m_domain(std::move(domain)), m_code(code), m_message(std::move(message)),
          m_userInfo(std::move(userInfo))
    {}

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QVariantMap& userInfo() const { return m_userInfo; }

    // An error is "set" once it carries a domain; a default-constructed one means "no error".
    bool isSet() const { return !m_domain.isEmpty(); }
    explicit operator bool() const { return isSet(); }

    // "domain code: message", for logs and test failures.
    QString description() const;

    // Fills *out when out is not null; returns false so callers can write
    // `return QVError::set(error, ...);`.
    static bool set(QVError* out, const QString& domain, int code, const QString& message,
                    const QVariantMap& userInfo = {});
    static bool set(QVError* out, const QVError& error);

    bool operator==(const QVError& other) const
    {
        return m_domain == other.m_domain && m_code == other.m_code && m_message == other.m_message;
    }

private:
    QString m_domain;
    int m_code = 0;
    QString m_message;
    QVariantMap m_userInfo;
};

Q_DECLARE_METATYPE(QVError)
