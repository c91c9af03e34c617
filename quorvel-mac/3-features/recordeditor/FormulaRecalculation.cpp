/*
 * Works out one record's formula fields and stores the result, either through a background request
 * or directly in the calling thread. Both ways, and a failed first save, end in the same closure,
 * which lets go of the busy indicator, posts the notification and reports the failure text. The
 * record must be saved before a background request, since that request carries only document IDs.
 */
#include "recordeditor/FormulaRecalculation.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordlist/BackgroundRecalculation.h"
#include "recordlist/RecordListNotifications.h"
#include "scripting/QVScriptContext.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace FormulaRecalculation {

std::shared_ptr<QVForm> formForRecord(const QVSelection* selection,
                                      const std::shared_ptr<QVFormEntry>& record)
{
    // With neither a selected form nor a record the result is null, which recalculate turns away.
    return selection && selection->selectedForm() ? selection->selectedForm()
           : record                               ? record->form()
                                                  : nullptr;
}

void updateFormulaFields(const std::shared_ptr<QVFormEntry>& record,
                         const std::shared_ptr<QVForm>& form, QVDatabaseDocument* document)
{
    // Without a document the form keeps whatever script context it already has.
    if (document) {
        QVScriptContext::releaseContextForDocument(document);
        form->setJavascriptContext(QVScriptContext::contextForDocument(document));
    }
    record->updateFormulaFields(form);
}

void recalculate(const std::shared_ptr<QVDatabaseDocument>& document, QWidget* window,
                 const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVForm>& form,
                 QProgressBar* progressIndicator, QPushButton* recalculateButton,
                 std::function<void(const QString& failure)> done)
{
    // Nothing has been shown yet, and `done` is not called on this way out.
    if (!record || !form)
        return;
    auto busy = std::make_shared<BusyIndicator>(progressIndicator, recalculateButton);
    const std::weak_ptr<QVForm> weakForm = form;
    // Copies of this closure share one BusyIndicator, so the button returns when the last holder
    // lets go. The form is held weakly: if it is gone by then, no notification is posted, but
    // `done` still runs.
    auto finish = [busy, weakForm, done = std::move(done)](const QString& failure) mutable {
        busy.reset();
        if (const auto f = weakForm.lock())
            qv::NotificationCenter::defaultCenter().post(
                RecordListNotifications::formulaValuesUpdated, f.get());
        if (done)
            done(failure);
    };
    const auto database = document ? document->couchDatabase() : record->database();
    QVError error;
    // The work reads the record from the store: what was typed into it goes there first.
    if (record->needsSave() && !record->save(&error)) {
        // A failed save ends the run before any field is worked out.
        finish(error.description());
        return;
    }
    BackgroundRecalculation::Request request;
    request.formID = form->documentID();
    request.recordIDs = {record->documentID()};
    // As in the list, only scripts can run long, or for ever: calculations are worked out here.
    if (window && !form->scriptFields().isEmpty() &&
        BackgroundRecalculation::start(
            document, window, request,
            [finish](const BackgroundRecalculation::Outcome& outcome) mutable {
                finish(outcome.ok ? QString() : outcome.error);
            }))
        return;
    // Also reached when start returns false, so script fields may run here too.
    updateFormulaFields(record, form, document.get());
    // By now the new values are in the record in memory, though not stored.
    if (!database) {
        finish(qv::localized("The record is no longer in the document."));
        return;
    }
    const bool saved = BackgroundRecalculation::saveKeepingDates(database, {record}, &error);
    finish(saved ? QString() : error.description());
}

BusyIndicator::BusyIndicator(QProgressBar* progressIndicator, QPushButton* recalculateButton)
    : m_progressIndicator(progressIndicator), m_recalculateButton(recalculateButton)
{
    if (m_progressIndicator)
        m_progressIndicator->show();
    if (m_recalculateButton)
        m_recalculateButton->hide();
}

// The widgets may have been destroyed while the work ran; QPointer then reads null and they are
// skipped.
BusyIndicator::~BusyIndicator()
{
    if (m_progressIndicator)
        m_progressIndicator->hide();
    if (m_recalculateButton)
        m_recalculateButton->show();
}

} // namespace FormulaRecalculation
