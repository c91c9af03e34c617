/*
 * Holds the one address book the process shares and the queries that work on any store. Callers
 * take the current store from shared(), and setShared() swaps it under the same lock. The base
 * class answers its lookups by scanning allContacts(), so a store that overrides only that still
 * supports them.
 */
#include "contacts/ContactStore.h"
#include "foundation/TextFolding.h"

#include <QtCore/QRegularExpression>

namespace qv {

namespace {
// Guards the shared pointer alone; a store has to protect its own contents.
std::mutex g_lock;
std::shared_ptr<ContactStore>& sharedStore()
{
    // Made at the first call and never null, so callers of shared() need no check.
    static std::shared_ptr<ContactStore> store = std::make_shared<EmptyContactStore>();
    return store;
}

// Case and diacritics folded, so "áb" matches "AB".
QString folded(const QString& text)
{
    return qv::foldedCaseAndAccents(text, QString::NormalizationForm_KD);
}
} // namespace

ContactStore::~ContactStore() = default;

std::shared_ptr<ContactStore> ContactStore::shared()
{
    std::lock_guard lock(g_lock);
    return sharedStore();
}

std::shared_ptr<ContactStore> ContactStore::setShared(std::shared_ptr<ContactStore> store)
{
    std::lock_guard lock(g_lock);
    auto previous = sharedStore();
    // The old store is still held by `previous`, so it is not destroyed while the lock is taken.
    sharedStore() = store ? std::move(store) : std::make_shared<EmptyContactStore>();
    return previous;
}

bool EmptyContactStore::fullNamesMatchingName(const QString&, QStringList* names) const
{
    if (names)
        names->clear();
    return true;
}

std::optional<Contact> ContactStore::contactWithIdentifier(const QString& identifier) const
{
    // allContacts() returns a list of its own, so moving a contact out of it leaves the store's
    // data whole.
    for (Contact& contact : allContacts())
        if (contact.identifier == identifier)
            return std::move(contact);
    return std::nullopt;
}

QList<Contact> ContactStore::contactsWithFullName(const QString& fullName) const
{
    QList<Contact> found;
    const QString wanted = fullName.trimmed();
    // Without this a blank name would equal the empty full name of every nameless contact.
    if (wanted.isEmpty())
        return found;
    for (Contact& contact : allContacts())
        if (contact.fullName().compare(wanted, Qt::CaseInsensitive) == 0)
            found.append(std::move(contact));
    return found;
}

bool contactNameMatches(const Contact& contact, const QString& text)
{
    const QString name = contact.fullName();
    if (name.isEmpty())
        return false;
    const QString needle = folded(text.trimmed());
    if (needle.isEmpty())
        return true;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = name.split(blanks, Qt::SkipEmptyParts);
    // The fields are added whole because a typed text may hold a blank: "de la" begins the family
    // name "de la Cruz" but none of its single words.
    words << contact.givenName << contact.familyName << contact.organizationName;
    for (const QString& word : std::as_const(words))
        if (!word.isEmpty() && folded(word).startsWith(needle))
            return true;
    return false;
}

MemoryContactStore::MemoryContactStore(const QStringList& fullNames)
{
    int position = 0;
    for (const QString& name : fullNames) {
        Contact contact;
        contact.identifier = QStringLiteral("memory#%1").arg(++position);
        contact.formattedName = name;
        m_contacts.append(contact);
    }
}

bool MemoryContactStore::fullNamesMatchingName(const QString& text, QStringList* names) const
{
    // Cleared before the failure test, so a failed query leaves no earlier names behind.
    if (names)
        names->clear();
    if (m_failing)
        return false;
    for (const Contact& contact : m_contacts)
        if (contactNameMatches(contact, text) && names)
            names->append(contact.fullName());
    return true;
}

QList<Contact> MemoryContactStore::allContacts() const
{
    return m_failing ? QList<Contact>() : m_contacts;
}

} // namespace qv
