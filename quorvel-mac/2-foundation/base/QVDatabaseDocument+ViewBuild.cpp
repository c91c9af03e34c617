// Indexes a store arrives without (copied from another computer, restored from a backup) are
// built on the background connection, so the window opens and takes events meanwhile.
#include "base/QVDatabaseDocument.h"

#include "base/QVAppNotifications.h"
#include "model/QVDocumentViews.h"
#include "model/QVForm.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/SQLiteConnection.h"
#include "docstore/Statement.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)

namespace {

// Bodies to map beyond this many bytes (or this many revisions) hold the main thread for a
// noticeable time: a record list would wait on its index while nothing else of the window
// answers.
constexpr qlonglong kFarBehindBytes = 8 << 20;
constexpr qlonglong kFarBehindRevisions = 20000;

} // namespace

bool QVDatabaseDocument::viewsFarBehind(const QStringList& viewNames)
{
    const auto db = currentDatabase();
    if (!db || !db->isOpen())
        return false;
    docstore::SQLiteConnection& sql = db->sql();
    // A view never indexed here (or emptied) counts from the start of the store.
    QHash<QString, qlonglong> covered;
    {
        docstore::Statement s = sql.prepare("SELECT name, lastsequence, version FROM views");
        while (s.isValid() && s.step())
            covered.insert(s.text(0), s.text(2).isEmpty() ? 0 : s.int64(1));
    }
    qlonglong since = -1;
    for (const QString& name : viewNames) {
        const qlonglong at = covered.value(name, 0);
        since = since < 0 ? at : std::min(since, at);
    }
    return since >= 0 && db->changesSinceExceed(since, kFarBehindRevisions, kFarBehindBytes);
}

void QVDatabaseDocument::buildViewsInBackgroundIfFarBehind()
{
    if (m_buildingViews || m_storeState != StoreState::Open || !m_docstoreQueue)
        return;
    QStringList formIDs;
    QStringList viewNames{QVDocumentViews::kFavouritesViewName, QVDocumentViews::kAlertsViewName};
    for (const auto& form : std::as_const(m_forms)) {
        formIDs.append(form->documentID());
        viewNames.append(form->recordsViewName());
    }
    if (!viewsFarBehind(viewNames))
        return;
    m_buildingViews = true;
    if (const auto db = currentDatabase())
        db->setIndexesBuildingElsewhere(true);
    qCInfo(lcDocument) << "Building the views of" << formIDs.size()
                       << "forms on the background connection";
    // Started once the window is up: what it builds on the main connection as it opens
    // (its small views) is then written, and the build below meets it committed.
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    qv::DispatchQueue::main().async([weak, formIDs] {
        const auto self = weak.lock();
        if (!self || !self->m_docstoreQueue) {
            if (self)
                self->finishBuildingViews();
            return;
        }
        self->m_docstoreQueue->async([weak, formIDs] { buildViewsOnBackgroundConnection(weak, formIDs); });
    });
}

void QVDatabaseDocument::buildViewsOnBackgroundConnection(const std::weak_ptr<QVDatabaseDocument>& weak,
                                                          const QStringList& formIDs)
{
    std::shared_ptr<docstore::Database> db;
    if (auto self = weak.lock())
        db = self->backgroundDatabase();
    if (db && db->isOpen()) {
        // What the main connection saved while it opened.
        db->checkForExternalChanges();
        const auto factory = docstore::ModelFactory::forDatabase(db);
        // Each view is built in a transaction of its own, its documents read and mapped before
        // the file's write lock is taken: the main connection's writes (a view it defines as
        // the window opens, an edit) go on meanwhile. A commit of the main connection in that
        // time makes the build start again from what the file then holds; the last try takes
        // the lock up front.
        constexpr int kTries = 4;
        const auto build = [&](const std::shared_ptr<docstore::View>& view) {
            QVError error;
            for (int attempt = 1; view && attempt <= kTries; ++attempt) {
                if (weak.expired())
                    return;
                error = {};
                const bool built = attempt < kTries ? view->updateIndexReadingFirst(&error)
                                                    : view->updateIndex(&error);
                if (built)
                    return;
                db->checkForExternalChanges();
            }
            if (view)
                qCWarning(lcDocument).noquote() << QStringLiteral("The view %1 could not be built: %2")
                                                       .arg(view->name(), error.description());
        };
        // The same definitions as the main connection's: the index in the file is then
        // current for both, and the main connection maps only what changed since.
        for (const QString& id : formIDs) {
            QVError error;
            const auto form = factory ? factory->modelForDocumentID<QVForm>(id) : nullptr;
            const auto query = form ? form->recordsQuery(&error) : nullptr;
            build(query ? query->view() : nullptr);
        }
        QVError error;
        build(QVDocumentViews::favouritesView(db, &error));
        build(QVDocumentViews::alertsView(db, &error));
    }
    qv::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock())
            self->finishBuildingViews();
    });
}

void QVDatabaseDocument::finishBuildingViews()
{
    if (!std::exchange(m_buildingViews, false))
        return;
    if (const auto db = currentDatabase())
        db->setIndexesBuildingElsewhere(false);
    // The lists and the sidebar read their rows again, now from current indexes; the sidebar
    // counts its forms anew even though no form changed (a notice without details is one it
    // may pass over when only records changed).
    m_categoriesWithEntriesLoaded = false;
    qv::NotificationCenter::defaultCenter().postWhenIdle(QVAppNotifications::customizedForm, this,
                                                         {{QStringLiteral("indexesBuilt"), true}});
}
