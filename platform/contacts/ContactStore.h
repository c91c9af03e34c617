#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <mutex>

namespace qv {

// The user's address book, as far as the program reads it: the full names of the people and
// companies whose name matches a typed text. The desktop has no common address book service,
// so the shared store answers nothing; tests and a later desktop binding install their own.
class ContactStore
{
public:
    virtual ~ContactStore();

    // Full names of the contacts whose given, family or company name begins with `text`
    // (case and diacritics ignored), in the store's order; contacts without a name are left
    // out. False, with nothing in *names, when the store cannot be read (no permission).
    virtual bool fullNamesMatchingName(const QString& text, QStringList* names) const = 0;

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

// A fixed list of full names, for tests. Failing makes every query fail.
class MemoryContactStore : public ContactStore
{
public:
    explicit MemoryContactStore(QStringList fullNames = {}) : m_names(std::move(fullNames)) {}
    bool fullNamesMatchingName(const QString& text, QStringList* names) const override;
    void setFailing(bool failing) { m_failing = failing; }

private:
    QStringList m_names;
    bool m_failing = false;
};

} // namespace qv
