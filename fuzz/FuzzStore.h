#pragma once

// A document store for the targets that read into one (templates, record imports): a fresh
// database every few hundred inputs, so the store stays small and the runs stay fast. Made with
// new and never destroyed: the store's own registries are gone by the time static objects are
// destroyed at exit.

#include "FuzzSupport.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "model/QVModelClasses.h"

#include <QtCore/QDir>

#include <memory>

namespace qvfuzz {

class FuzzStore
{
public:
    // The database to read the next input into; `prepare` runs on each new one, `release`
    // before the one in use is closed (to let go of its models).
    template <class Prepare, class Release>
    std::shared_ptr<docstore::Database> next(const Prepare& prepare, const Release& release)
    {
        if (!m_database || ++m_uses > kUsesPerDatabase) {
            release();
            m_database.reset();
            m_manager.reset();
            const QString folder = scratchFolder() + QStringLiteral("/store.quorvel");
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            m_manager = std::make_unique<docstore::Manager>(folder);
            m_database = m_manager->databaseNamed(
                QStringLiteral("db-0123456789abcdef0123456789abcdef"), {}, nullptr);
            if (!m_database)
                return nullptr;
            registerModelClasses(*docstore::ModelFactory::forDatabase(m_database));
            prepare(m_database);
            m_uses = 0;
        }
        return m_database;
    }

private:
    static constexpr int kUsesPerDatabase = 300;
    std::unique_ptr<docstore::Manager> m_manager;
    std::shared_ptr<docstore::Database> m_database;
    int m_uses = 0;
};

} // namespace qvfuzz
