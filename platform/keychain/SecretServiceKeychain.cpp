// glib's headers use `signals` as an identifier, which Qt defines as a macro. The macro is put
// back afterwards: in a unity build the files compiled after this one declare Qt signals.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "keychain/Keychain.h"

#include <QtCore/QByteArray>

namespace qv {
namespace {

QString takeMessage(GError* gerror)
{
    const QString message = gerror && gerror->message ? QString::fromUtf8(gerror->message)
                                                      : QStringLiteral("unknown error");
    if (gerror)
        g_error_free(gerror);
    return message;
}

// Items are plain secrets in the default collection, with the attributes "service" and
// "account" under a schema of our own, so only our items are ever matched.
class SecretServiceKeychain final : public Keychain
{
public:
    explicit SecretServiceKeychain(const QString& schemaName) : m_schemaName(schemaName.toUtf8())
    {
        m_schema.name = m_schemaName.constData();
        m_schema.flags = SECRET_SCHEMA_NONE;
        m_schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        m_schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        m_schema.attributes[2] = {nullptr, SecretSchemaAttributeType(0)};
    }

    bool setPassword(const QString& service, const QString& account, const QByteArray& secret,
                     QVError* error) override
    {
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        const QByteArray label = s + " (" + a + ")";
        SecretValue* value =
            secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
        GError* gerror = nullptr;
        // Storing under attributes that already name an item replaces that item's secret.
        const gboolean ok = secret_password_store_binary_sync(
            &m_schema, SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &gerror,
            "service", s.constData(), "account", a.constData(), nullptr);
        secret_value_unref(value);
        if (!ok)
            return QVError::set(error, errorDomain, WriteFailed, takeMessage(gerror));
        return true;
    }

    std::optional<QByteArray> password(const QString& service, const QString& account,
                                       QVError* error) override
    {
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        GError* gerror = nullptr;
        SecretValue* value =
            secret_password_lookup_binary_sync(&m_schema, nullptr, &gerror, "service",
                                               s.constData(), "account", a.constData(), nullptr);
        if (gerror) {
            QVError::set(error, errorDomain, ReadFailed, takeMessage(gerror));
            return std::nullopt;
        }
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        QByteArray result(bytes, qsizetype(length));
        secret_value_unref(value);
        return result;
    }

    bool removePassword(const QString& service, const QString& account, bool* removed,
                        QVError* error) override
    {
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        GError* gerror = nullptr;
        const gboolean found =
            secret_password_clear_sync(&m_schema, nullptr, &gerror, "service", s.constData(),
                                       "account", a.constData(), nullptr);
        if (removed)
            *removed = found;
        if (gerror)
            return QVError::set(error, errorDomain, WriteFailed, takeMessage(gerror));
        return true;
    }

    QString backendName() const override { return QStringLiteral("secret-service"); }

private:
    QByteArray m_schemaName;
    SecretSchema m_schema{};
};

} // namespace

std::shared_ptr<Keychain> Keychain::makeSecretServiceKeychain(QVError* error,
                                                              const QString& schemaName)
{
    // Without a session bus there is nothing to ask; don't let D-Bus try to start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        QVError::set(error, errorDomain, Unavailable, QStringLiteral("No session bus."));
        return nullptr;
    }
    GError* gerror = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &gerror);
    if (!service) {
        QVError::set(error, errorDomain, Unavailable, takeMessage(gerror));
        return nullptr;
    }
    g_object_unref(service);
    return std::make_shared<SecretServiceKeychain>(schemaName);
}

} // namespace qv
