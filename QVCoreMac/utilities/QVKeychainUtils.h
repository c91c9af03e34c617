#pragma once

#include "foundation/QVError.h"

#include <QtCore/QString>

#include <optional>

// Generic password items by service and account, kept in the process's keychain
// (qv::Keychain::defaultKeychain()). The only code that talks to the keychain. Class
// operations only; any thread. Secrets are UTF-8 texts.
//
// Items the program keeps:
//   service "Quorvel App", account "QVAppUUID": the application identifier;
//   service <document identifier>, accounts "masterKey", "syncPassword", "cloudant-user",
//   "cloudant-password", "cloudant-server", "cloudant-share-user", "cloudant-share-server",
//   "couchdb-user", "couchdb-password", "couchdb-server".
class QVKeychainUtils
{
public:
    QVKeychainUtils() = delete;

    // Adds the item or replaces its password in place (one item per pair, also when the old
    // data was unreadable). False, with the keychain's error, when the password was not
    // stored; the status is logged either way.
    static bool setPassword(const QString& password, const QString& service, const QString& account,
                            QVError* error = nullptr);

    // The password, or a null QString when there is no item, the keychain cannot be read, or
    // the stored bytes are not valid UTF-8.
    static QString passwordForService(const QString& service, const QString& account);

    // Deletes the item when there is one; a missing item is no failure and logs nothing.
    static bool removePasswordForService(const QString& service, const QString& account,
                                         QVError* error = nullptr);

    // A reference naming the item, or nullopt when there is none.
    struct ItemRef
    {
        QString service;
        QString account;
    };
    static std::optional<ItemRef> copyItemRefForService(const QString& service,
                                                        const QString& account);

    static inline const QString appService = QStringLiteral("Quorvel App");
    static inline const QString appUUIDAccount = QStringLiteral("QVAppUUID");
};
