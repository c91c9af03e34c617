#include "contacts/ContactStore.h"

#include <QtCore/QRegularExpression>

namespace qv {

namespace {
std::mutex g_lock;
std::shared_ptr<ContactStore>& sharedStore()
{
    static std::shared_ptr<ContactStore> store = std::make_shared<EmptyContactStore>();
    return store;
}

// Case and diacritics folded, so "áb" matches "AB".
QString folded(const QString& text)
{
    QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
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
    sharedStore() = store ? std::move(store) : std::make_shared<EmptyContactStore>();
    return previous;
}

bool EmptyContactStore::fullNamesMatchingName(const QString&, QStringList* names) const
{
    if (names)
        names->clear();
    return true;
}

bool MemoryContactStore::fullNamesMatchingName(const QString& text, QStringList* names) const
{
    if (names)
        names->clear();
    if (m_failing)
        return false;
    const QString needle = folded(text.trimmed());
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& name : m_names) {
        if (name.trimmed().isEmpty())
            continue;
        bool matches = needle.isEmpty();
        for (const QString& part : name.split(blanks, Qt::SkipEmptyParts))
            matches = matches || folded(part).startsWith(needle);
        if (matches && names)
            names->append(name);
    }
    return true;
}

} // namespace qv
