// The database maintenance pane: the package's size and compacting the store.
#include "preferences/PreferencesWindowController.h"

#include "base/AlertPresenter.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/MGPreferencePanel.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "model/QVForm.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <mutex>

namespace {

// Guards the fault step, which a test sets from its own thread while the maintenance task reads it
// on the store's queue.
std::mutex faultLock;
// Hands out the stored step by reference, so a caller must hold faultLock for as long as it uses
// the result. Both callers below do.
QString& maintenanceFault()
{
    static QString step;
    return step;
}

// True when the step named here is the one set to fail. The steps asked about are "cleanup",
// "purge" and "compact"; any other text makes nothing fail.
bool faultAt(const QString& step)
{
    std::lock_guard lock(faultLock);
    return maintenanceFault() == step;
}

// Outcome of one run, filled on the store's queue and handed by value to the main queue. Each flag
// stands for one step, so the alert can name exactly the ones that failed.
struct VacuumResult
{
    bool cleaned = false;
    bool purged = true; // not asked for counts as done
    bool compacted = false;
};

} // namespace

void PreferencesWindowController::setMaintenanceFaultForTesting(const QString& step)
{
    std::lock_guard lock(faultLock);
    maintenanceFault() = step;
}

// Keeps the flag and the check box in step from both sides. The check box calls this on toggling,
// and a call from code ticks the box; the comparison with isChecked() ends that round trip.
void PreferencesWindowController::setPurgeDeletedDocuments(bool purge)
{
    m_purgeDeletedDocuments = purge;
    if (m_purgeCheckBox && m_purgeCheckBox->isChecked() != purge)
        m_purgeCheckBox->setChecked(purge);
}

void PreferencesWindowController::buildMaintenancePane()
{
    QWidget* pane = m_preferencePanel->databaseMaintenanceView();
    auto* layout = new QVBoxLayout(pane);
    auto* form = new QFormLayout;
    m_databaseSizeField = new QLabel(pane);
    m_databaseSizeField->setObjectName(QStringLiteral("databaseSizeLabel"));
    form->addRow(qv::localized("Document size:"), m_databaseSizeField);
    layout->addLayout(form);
    auto* text = new QLabel(
        qv::localized("Compacting removes the values of deleted fields, frees the space of old "
                      "revisions and rebuilds the thumbnails."),
        pane);
    text->setWordWrap(true);
    text->setMinimumWidth(420);
    layout->addWidget(text);
    m_purgeCheckBox = new QCheckBox(qv::localized("Also purge deleted items (they can no longer be recovered)"), pane);
    connect(m_purgeCheckBox, &QCheckBox::toggled, this, &PreferencesWindowController::setPurgeDeletedDocuments);
    layout->addWidget(m_purgeCheckBox);
    auto* buttons = new QHBoxLayout;
    m_compactButton = new QPushButton(qv::localized("Compact Database"), pane);
    connect(m_compactButton, &QPushButton::clicked, this, &PreferencesWindowController::vacuumDatabase);
    buttons->addWidget(m_compactButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

// Starts on the main thread, does the slow work on the store's queue and comes back to the main
// queue to report. Everything the task needs is read here and copied into it, so it touches
// neither the controller nor its widgets while it runs.
void PreferencesWindowController::vacuumDatabase()
{
    auto document = m_databaseDocument.lock();
    if (!document)
        return;
    // An empty range turns the bar into a busy indicator, since the steps report no progress.
    m_progress->progressIndicator()->setRange(0, 0);
    m_progress->progressLabel()->setText(qv::localized("Compacting..."));
    m_progress->beginSheet();
    // Stays off until finish turns it on again, so a second run can't be started from the pane
    // meanwhile.
    m_compactButton->setEnabled(false);
    QStringList formIds;
    for (const auto& form : document->forms())
        if (form)
            formIds << form->documentID();
    // Background writes belong to the background connection, on its own queue; the task
    // keeps the connection alive, and closing the document waits for the queue.
    auto database = document->backgroundDatabase();
    auto queue = document->docstoreQueue();
    // Copied now: ticking the box during the run doesn't change what this run does.
    const bool purge = m_purgeDeletedDocuments;
    const QUrl packageURL = document->fileURL();
    QPointer<PreferencesWindowController> self(this);
    // Ends every run, whether work was done or not, and must be called on the main thread because
    // it touches widgets. The cache folder is removed before self is tested, so that happens even
    // if the window has gone.
    auto finish = [self, packageURL](VacuumResult result) {
        // The cache holds every document's thumbnails; they are made again from what is left.
        QDir(QVConstants::cachesFolderURL().toLocalFile() + QStringLiteral("/qv-thumbs")).removeRecursively();
        if (!self)
            return;
        self->m_progress->endSheet();
        self->m_compactButton->setEnabled(true);
        // Measured after the steps, so the pane shows the size that is left.
        self->m_databaseSizeLabel = Utilities::totalFileSizeForURL(packageURL);
        self->m_databaseSizeField->setText(self->m_databaseSizeLabel);
        QStringList failed;
        if (!result.cleaned)
            failed << qv::localized("removing the values of deleted fields");
        if (!result.purged)
            failed << qv::localized("purging deleted items");
        if (!result.compacted)
            failed << qv::localized("compacting the store");
        if (!failed.isEmpty()) {
            AlertRequest request;
            request.style = AlertRequest::Warning;
            request.messageText = qv::localized("The database was not fully compacted.");
            request.informativeText =
                qv::localized("These steps failed: %1. Your data is unchanged by the failed steps.")
                    .arg(failed.join(QStringLiteral(", ")));
            request.sheetParent = self->m_window;
            AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
        }
        emit self->vacuumFinished();
    };
    if (!database || !queue) {
        // Without a connection or queue no step can run. With purging not asked for this gives
        // false, true, false, and the alert names the clean-up and the compacting but not the
        // purge.
        finish(VacuumResult{false, !purge, false});
        return;
    }
    queue->async([database, formIds, purge, finish] {
        VacuumResult result;
        // A view is usable on a connection once its map function was given there: the records
        // views are defined on this connection first, or the clean-up could read no record.
        const auto factory = docstore::ModelFactory::forDatabase(database);
        for (const QString& id : formIds)
            if (const auto form = factory ? factory->modelForDocumentID<QVForm>(id) : nullptr)
                form->recordsQuery();
        // The three steps don't depend on each other's result: a failed clean-up still lets the
        // purge and the compacting run. A set fault skips the real call through the short circuit.
        result.cleaned = !faultAt(QStringLiteral("cleanup")) &&
                         QVDatabaseDocument::deleteValuesForUnknownFieldsInDatabase(database, formIds);
        if (purge) {
            QVError error;
            // The call returns a number, and a negative one means failure. Zero, with nothing to
            // purge, counts as success.
            result.purged = !faultAt(QStringLiteral("purge")) && database->purgeDeletedDocuments(&error) >= 0;
        }
        QVError error;
        result.compacted = !faultAt(QStringLiteral("compact")) && database->compact(&error);
        qv::DispatchQueue::main().async([finish, result] { finish(result); });
    });
}
