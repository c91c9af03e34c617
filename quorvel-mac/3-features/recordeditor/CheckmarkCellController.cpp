/*
 * Shows a yes-or-no field as a check box and saves the record on each click, without waiting for
 * the rest of the form. A click sets the value, recomputes the calculations that depend on it,
 * saves the record and then does the same for the record it is linked from. These writes share one
 * transaction when a database is at hand.
 */
#include "recordeditor/CheckmarkCellController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "widgets/QVCheckboxButton.h"

#include "docstore/Database.h"
#include "utilities/StringExtensions.h"

#include <QtWidgets/QLayout>

QWidget* CheckmarkCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    // A required check mark always shows its label marked: unticked is a value too.
    if (column == kLabelColumn)
        return makeLabelCell(m_field->isRequired());
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("CheckmarkCell"));
    auto* box = new QVCheckboxButton(cell);
    box->setAccessibleName(m_field->name());
    m_fieldValue = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    // Numbers and booleans alone can tick the box. Text such as "true" shows unticked, although
    // QVariant by itself would convert it.
    box->setChecked(StringExtensions::isNumber(m_fieldValue) || m_fieldValue.typeId() == QMetaType::Bool
                        ? m_fieldValue.toBool()
                        : false);
    box->setEnabled(m_isEditing);
    QObject::connect(box, &QAbstractButton::clicked, this, [this] { checkmarkButtonAction(); });
    cell->checkmarkButton = box;
    cell->layout()->addWidget(box);
    static_cast<QBoxLayout*>(cell->layout())->addStretch(1);
    return cell;
}

bool CheckmarkCellController::checkmarkButtonAction()
{
    auto* box = m_currentCellView ? m_currentCellView->checkmarkButton.data() : nullptr;
    const auto record = m_formEntry;
    const auto document = databaseDocument();
    if (!box || !record || !m_field)
        return false;
    box->setFocus(Qt::MouseFocusReason);
    // Qt emits clicked after the box has changed, so isChecked is already the new state. The
    // record gets it first, because the calculations below read from the record.
    record->setValue(QVariant(box->isChecked()), m_field);
    m_fieldValue = box->isChecked();
    // The document's database is preferred, with the record's own as the fallback.
    const auto database = document && document->couchDatabase() ? document->couchDatabase()
                                                                 : record->database();
    QVError saveError;
    bool saved = false;
    const QPointer<CheckmarkCellController> weak(this);
    const auto work = [&]() {
        if (!weak)
            return true;
        // Recomputing before the save puts the value and its calculated results into the same
        // write.
        record->updateCalculationResultForField(m_field);
        saved = record->save(&saveError);
        // The linking record follows only after this one is saved, so its results are not stored
        // for a value that failed to be.
        if (saved && m_linkFromFormEntry && m_linkFromField) {
            m_linkFromFormEntry->updateCalculationResultForField(m_linkFromField);
            QVError parentError;
            if (!m_linkFromFormEntry->save(&parentError))
                saveError = parentError;
        }
        // The transaction keeps what was written; a failed save is reported below.
        return true;
    };
    QVError transactionError;
    if (database)
        database->inTransaction(work, &transactionError);
    else
        work();
    // If the transaction failed before the work ran, saveError is unset and the transaction's own
    // error is the one to report.
    if (!saved)
        reportSaveFailure(saveError.isSet() ? saveError : transactionError);
    // Posted after a failed save as well, since the record in memory already holds the new value.
    postFieldValueChanged();
    postNumberValueChanged(false);
    return saved;
}
