/*
 * Holds the secrets in a map guarded by a mutex, so they last only as long as the object; no
 * operation here reports an error.
 */
#include "keychain/Keychain.h"

#include <QtCore/QMap>

#include <mutex>

namespace qv {
namespace {

class MemoryKeychain final : public Keychain
{
public:
    bool setPassword(const QString& service, const QString& account, const QByteArray& secret,
                     QVError*) override
    {
        std::lock_guard lock(m_mutex);
        // insert() overwrites the value of an existing key, which gives the replace behaviour.
        m_items.insert({service, account}, secret);
        return true;
    }

    std::optional<QByteArray> password(const QString& service, const QString& account,
                                       QVError*) override
    {
        std::lock_guard lock(m_mutex);
        // Looking up an iterator tells a missing item from one whose secret is empty; value()
        // would return an empty array for both.
        const auto it = m_items.constFind({service, account});
        if (it == m_items.cend())
            return std::nullopt;
        return *it;
    }

    bool removePassword(const QString& service, const QString& account, bool* removed,
                        QVError*) override
    {
        std::lock_guard lock(m_mutex);
        const bool found = m_items.remove({service, account}) > 0;
        if (removed)
            *removed = found;
        return true;
    }

    QString backendName() const override { return QStringLiteral("memory"); }

private:
    std::mutex m_mutex;
    QMap<std::pair<QString, QString>, QByteArray> m_items;
};

} // namespace

// Each call makes a separate, empty store, so two results share no items.
std::shared_ptr<Keychain> Keychain::makeMemoryKeychain()
{
    return std::make_shared<MemoryKeychain>();
}

} // namespace qv
