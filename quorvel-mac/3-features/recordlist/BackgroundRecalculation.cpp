#include "recordlist/BackgroundRecalculation.h"

#include "base/BackgroundForm.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptInterruption.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "foundation/QVError.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>


namespace BackgroundRecalculation {

namespace {

// Runs on docstoreQueue().
Outcome recalculate(const std::weak_ptr<QVDatabaseDocument>& weakDocument, const Request& request,
                    const std::shared_ptr<QVUserDefaults>& defaults,
                    const std::shared_ptr<qv::Progress>& progress,
                    const std::shared_ptr<QVScriptInterruption>& interruption)
{
    Outcome outcome;
    QVError error;
    const auto background = BackgroundForm::load(weakDocument, request.formID, &error);
    const auto& form = background.form;
    if (!form) {
        outcome.error = error.description();
        return outcome;
    }
    form->setDocumentDefaults(defaults);
    // Scripts run in a fresh context of the document on this thread, which Cancel can
    // interrupt: scripts edited since the last run run as they now read.
    QVScriptContext::releaseContextForDocument(background.document.get());
    QVScriptContext* context = QVScriptContext::contextForDocument(background.document.get());
    form->setJavascriptContext(context);
    interruption->setContext(context);

    // Each step works out one record and keeps it here: its date modified stays as it was.
    QList<std::shared_ptr<QVFormEntry>> recomputed;
    QList<std::function<void()>> steps;
    if (!request.fieldID.isEmpty()) {
        const auto field = background.factory->modelForDocumentID<QVField>(request.fieldID);
        if (!field || field->isDocumentDeleted()) {
            interruption->release();
            outcome.error = qv::localized("The field is no longer in the document.");
            return outcome;
        }
        // A sub-field's scripts run in its table's form, as every other run of them does.
        if (const auto table = field->tableField())
            if (const auto owner = table->form(); owner && !owner->javascriptContext())
                owner->setJavascriptContext(context);
        const auto search =
            request.searchID.isEmpty()
                ? nullptr
                : background.factory->modelForDocumentID<QVSearch>(request.searchID);
        const auto records = field->recordsForFormulaUpdate(background.database, search, &error);
        if (!records) {
            interruption->release();
            outcome.error = error.description();
            return outcome;
        }
        const bool script = field->fieldType() == u"script";
        for (const auto& record : *records)
            steps.append([record, field, script, &recomputed] {
                if (script)
                    record->updateScriptField(field);
                else
                    record->updateCalculationField(field);
                recomputed.append(record);
            });
    } else {
        const auto calculations = form->calculationFields();
        const auto scripts = form->scriptFields();
        const auto factory = background.factory;
        for (const QString& id : request.recordIDs)
            steps.append([factory, id, calculations, scripts, &recomputed] {
                const auto record = QVFormEntry::recordForDocumentID(*factory, id);
                if (!record)
                    return;
                for (const auto& field : calculations)
                    record->updateCalculationResultForField(field);
                // Every script field runs, not only those that name a field just worked out.
                for (const auto& field : scripts)
                    record->updateScriptField(field);
                recomputed.append(record);
            });
    }

    progress->setTotalUnitCount(steps.size());

    for (const auto& step : std::as_const(steps)) {
        if (progress->isCancelled())
            break;
        step();
        progress->addCompletedUnitCount(1);
    }
    interruption->release();
    outcome.cancelled = progress->isCancelled();
    // What was worked out is right for its record, cancelled or not.
    outcome.ok = saveKeepingDates(background.database, recomputed, &error);
    if (!outcome.ok)
        outcome.error = error.description();
    return outcome;
}

} // namespace

bool saveKeepingDates(const std::shared_ptr<docstore::Database>& database,
                      const QList<std::shared_ptr<QVFormEntry>>& records, QVError* error)
{
    for (const auto& record : records)
        record->setUpdateModificationDate(false);
    const bool saved = database->inTransaction(
        [&] { return QVBaseModel::saveAllModelsInDatabase(database, error); }, error);
    // A record whose values came out as they were is not saved: its flag would otherwise
    // keep the date of the user's next edit.
    for (const auto& record : records)
        record->setUpdateModificationDate(true);
    return saved;
}

bool start(const std::shared_ptr<QVDatabaseDocument>& document, QWidget* parentWindow,
           const Request& request, std::function<void(const Outcome&)> done)
{
    const auto queue = document ? document->docstoreQueue() : nullptr;
    if (!queue || !document->backgroundDatabase())
        return false;
    auto progress = std::make_shared<qv::Progress>(-1);
    auto interruption = std::make_shared<QVScriptInterruption>();
    progress->setCancellationHandler([interruption] { interruption->cancel(); });

    auto panel = std::make_shared<ProgressPanelWindowController>(parentWindow);
    panel->setCanCancelProgress(true);
    panel->setMainProgress(progress);
    panel->beginSheet();
    panel->progressLabel()->setText(qv::localized("Recalculating..."));

    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    const auto defaults = document->documentDefaults();
    queue->async([weakDocument, request, defaults, progress, interruption, panel,
                  done = std::move(done)]() mutable {
        const Outcome outcome =
            recalculate(weakDocument, request, defaults, progress, interruption);
        // The sheet is a widget: it is ended, and let go, on the main thread only.
        qv::DispatchQueue::main().async(
            [weakDocument, panel = std::move(panel), outcome, done = std::move(done)] {
                // The models of the main connection take the values saved, before anyone
                // shows them again.
                if (const auto document = weakDocument.lock())
                    if (const auto database = document->couchDatabase())
                        database->checkForExternalChanges();
                panel->endSheet();
                if (done)
                    done(outcome);
            });
    });
    return true;
}

} // namespace BackgroundRecalculation
