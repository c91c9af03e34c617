// Changes of the store made elsewhere: replication, CloudKit and the background connection.
#include "base/QVDatabaseDocument.h"

#include "base/QVAppNotifications.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"

#include "docstore/Database.h"

void QVDatabaseDocument::databaseUpdated(bool external, bool fromCloudKit)
{
    m_dateLastUpdated = qv::Scheduler::current().now();
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    if (!external && !fromCloudKit) {
        // Our own edit: peers only need the new sequence number; the screens know already.
        qv::DispatchQueue::main().async([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            if (const auto& update = hooks().updateListenerTxtRecord)
                update(*self);
        });
        return;
    }
    // Every further change of a burst restarts the wait, so the burst reloads once.
    m_databaseUpdateTimer.cancel();
    m_databaseUpdateTimer = qv::after(kRefreshDelay, weak, [weak] {
        if (auto self = weak.lock())
            self->refreshUI();
    });
}

void QVDatabaseDocument::refreshUI()
{
    m_databaseUpdateTimer.cancel();
    m_databaseUpdateTimer = {};
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    qv::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock())
            self->reloadAfterOutsideChanges();
    });
}

void QVDatabaseDocument::reloadAfterOutsideChanges()
{
    if (m_storeState != StoreState::Open || m_documentIsLocked || !couchDatabase())
        return;
    setCurrentDatabase(couchDatabase());
    loadCategories();
    for (const auto& category : std::as_const(m_categories)) {
        category->setForms(std::nullopt);
        category->setFormsWithEntries(std::nullopt);
    }
    // The forms as they were before the reset: their caches may name fields, records and
    // searches that changed.
    const FormList forms = m_forms;
    for (const auto& form : forms) {
        form->clearListViewFields();
        form->setRecordsWithoutSections({});
        form->setRecords({});
        form->setRecordSectionTitles({});
        form->setRecordSectionSideIndexes({});
        form->setRecordSectionSideIndexSectionNumbers({});
        form->setFormScripts(std::nullopt);
        form->clearFormSearches();
        form->clearFields();
        form->refreshIcon();
    }
    resetFormsAndCategories();
    preloadModelObjects();
    qv::NotificationCenter::defaultCenter().postWhenIdle(
        QVAppNotifications::customizedForm, this, {{QVAppNotifications::updatedFromSyncKey, true}});
}
