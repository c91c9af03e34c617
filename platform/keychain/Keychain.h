#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace qv {

// A store of generic passwords, each named by a service and an account. A pair names at most
// one item: storing under a pair that has an item replaces that item's secret in place.
//
// Backends: the Secret Service (libsecret) where one answers on the session bus; otherwise a
// file in the user's config folder readable by its owner only; an in-memory store when
// QV_KEYCHAIN=memory (tests and CI). Every backend may be used from any thread.
class Keychain
{
public:
    virtual ~Keychain() = default;

    // Adds the item or replaces its secret. False (with the backend's error) when the secret
    // did not reach the store; the previous secret, if any, is then still there.
    virtual bool setPassword(const QString& service, const QString& account,
                             const QByteArray& secret, QVError* error = nullptr) = 0;

    // The stored secret; nullopt when there is no such item (error left unset) or when the
    // store could not be read (error set).
    virtual std::optional<QByteArray> password(const QString& service, const QString& account,
                                               QVError* error = nullptr) = 0;

    // Deletes the item. Removing a pair that has no item succeeds and changes nothing.
    // *removed tells whether an item was there.
    virtual bool removePassword(const QString& service, const QString& account,
                                bool* removed = nullptr, QVError* error = nullptr) = 0;

    // A short name of the backend: "memory", "file" or "secret-service".
    virtual QString backendName() const = 0;

    // The process's keychain, chosen once: QV_KEYCHAIN=memory gives the in-memory store,
    // QV_KEYCHAIN=file the file store, QV_KEYCHAIN=secret-service the Secret Service (falling
    // back to the file store when none answers); unset picks the Secret Service when one
    // answers and the file store otherwise.
    static std::shared_ptr<Keychain> defaultKeychain();
    // Replaces the process's keychain (null restores the automatic choice).
    static void setDefaultKeychain(std::shared_ptr<Keychain> keychain);

    static std::shared_ptr<Keychain> makeMemoryKeychain();
    // `path` is the file to keep the items in; empty means "keychain.dat" in the user's
    // config folder for this application.
    static std::shared_ptr<Keychain> makeFileKeychain(const QString& path = {});
    // Null (with an error) when no Secret Service answers. `schemaName` names the item
    // schema; items of other schemas are never seen or touched.
    static std::shared_ptr<Keychain>
    makeSecretServiceKeychain(QVError* error = nullptr,
                              const QString& schemaName = QStringLiteral("com.quorvel.password"));

    static QString defaultFilePath();

    static inline const QString errorDomain = QStringLiteral("Keychain");
    enum ErrorCode
    {
        ReadFailed = 1,
        WriteFailed = 2,
        Damaged = 3,
        Unavailable = 4
    };
};

} // namespace qv
