#pragma once

#include "contacts/Contact.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

enum class ContactAuthorization
{
    NotDetermined,
    Denied,
    Authorized,
};

// The user's address book, as far as the program reads it: its contacts, and the full names of
// the people and companies whose name matches a typed text. The desktop has no common address
// book service: the program installs a store over the user's folder of vCard files at launch;
// until then the shared store answers nothing.
class ContactStore
{
public:
    virtual ~ContactStore();

    // Full names of the contacts whose given, family or company name begins with `text`
    // (case and diacritics ignored), in the store's order; contacts without a name are left
    // out. False, with nothing in *names, when the store cannot be read (no permission).
    virtual bool fullNamesMatchingName(const QString& text, QStringList* names) const = 0;

    // Whether the program may read the store.
    virtual ContactAuthorization authorizationStatus() const
    {
        return ContactAuthorization::Authorized;
    }
    // Asks for access; `done` learns the answer, on the calling thread, possibly at once.
    virtual void requestAccess(const std::function<void(bool granted)>& done)
    {
        done(authorizationStatus() == ContactAuthorization::Authorized);
    }
    // Every contact, in the store's order (by full name); none without access.
    virtual QList<Contact> allContacts() const { return {}; }
    // Every contact read afresh, for a whole copy of the address book; *error (may be null)
    // says what could not be read (empty when everything could). What was read is returned
    // even then.
    virtual QList<Contact> enumerateContacts(QString* error) const
    {
        if (error)
            error->clear();
        return allContacts();
    }
    // Where the store keeps its contacts, for messages; empty when it has no place of its own.
    virtual QString location() const { return {}; }
    // The contact with that identifier; none when there is none or no access.
    virtual std::optional<Contact> contactWithIdentifier(const QString& identifier) const;
    // The contacts whose full name is exactly `fullName` (case ignored), in the store's order.
    QList<Contact> contactsWithFullName(const QString& fullName) const;

    static std::shared_ptr<ContactStore> shared();
    // Installs `store` (null restores the empty one) and returns the one it replaces.
    static std::shared_ptr<ContactStore> setShared(std::shared_ptr<ContactStore> store);
};

// No contacts at all.
class EmptyContactStore : public ContactStore
{
public:
    bool fullNamesMatchingName(const QString&, QStringList* names) const override;
};

// A fixed list of contacts, for tests. Failing makes every query fail, as a store the user has
// refused access to does.
class MemoryContactStore : public ContactStore
{
public:
    // Contacts with these full names, identified "memory#1", "memory#2", ...
    explicit MemoryContactStore(const QStringList& fullNames = {});
    explicit MemoryContactStore(QList<Contact> contacts) : m_contacts(std::move(contacts)) {}
    bool fullNamesMatchingName(const QString& text, QStringList* names) const override;
    ContactAuthorization authorizationStatus() const override
    {
        return m_failing ? ContactAuthorization::Denied : ContactAuthorization::Authorized;
    }
    QList<Contact> allContacts() const override;
    void setFailing(bool failing) { m_failing = failing; }

private:
    QList<Contact> m_contacts;
    bool m_failing = false;
};

// Whether `contact`'s given, family, company or any other word of its full name begins with
// `text`, case and diacritics ignored. An empty text matches every named contact.
bool contactNameMatches(const Contact& contact, const QString& text);

} // namespace qv
