// The field list: loading, selection, filtering, counts and the text pane's pop-ups.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/FieldType.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "base/DocumentWindow.h"
#include "recordlist/RecordListNotifications.h"
#include "widgets/QVDraggingTableView.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QScopedValueRollback>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>

using qv::localized;

// Keeps the inspector's list of fields in step with the selected form or table field and decides
// which field the property area shows. Loading compares the new list with the one on display, so
// only a real change replaces the rows. A change of selection prepares the data the link pane
// reads before the area is built. Filtering holds a flag meanwhile, so that the area is not
// rebuilt for the field it already shows. Saving drops the cached joinable fields, writes the text
// pane's pop-ups, saves the models and later tells the document's window to redraw.
void FieldPropertiesTabViewController::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    m_selection = selection;
    // Another record of the same form leaves the list, its selection and a name being typed
    // as they are.
    if (loadFields() && isViewLoaded())
        showPropertiesViewForField(selectedField());
}

bool FieldPropertiesTabViewController::loadFields()
{
    FieldList list;
    const auto form = selectedForm();
    // A table field takes precedence over the form; with neither, the list stays empty and
    // replaces whatever rows were there.
    if (m_tableField)
        list = m_tableField->tableFields();
    else if (form)
        list = form->fields();
    // The same list again (a record change) keeps the rows and their selection.
    const bool changed = list != m_fieldsArrayController->fields();
    if (changed)
        m_fieldsArrayController->setFields(list);
    // Runs even for an unchanged list, because the same fields may have new names or links.
    invalidateFieldLists();
    updateFieldsCountLabel();
    return changed;
}

void FieldPropertiesTabViewController::invalidateFieldLists()
{
    m_joinableFromFields.reset();
    ++m_fieldListsGeneration;
}

// Built on first use and kept until invalidateFieldLists resets it. Without a form an empty list
// is cached. The caller gets a copy, which a reset during its loop cannot disturb.
FieldPropertiesTabViewController::FieldList FieldPropertiesTabViewController::joinableFromFields()
{
    if (!m_joinableFromFields) {
        const auto form = selectedForm();
        m_joinableFromFields = form ? form->joinableFields() : FieldList();
    }
    return *m_joinableFromFields;
}

QList<int> FieldPropertiesTabViewController::selectedRows() const
{
    return m_fieldsTableView ? m_fieldsArrayController->validRows(m_fieldsTableView->selectedRows()) : QList<int>();
}

// Selects whole rows, from the first to the last column, in a single ClearAndSelect, so the old
// and new selection swap in one step. No valid rows means a cleared selection. NoUpdate then moves
// the current index to the first of the rows without changing what is selected.
void FieldPropertiesTabViewController::selectRows(const QList<int>& rows)
{
    if (!m_fieldsTableView)
        return;
    QItemSelection selection;
    for (const int row : m_fieldsArrayController->validRows(rows))
        selection.select(m_fieldsArrayController->index(row, 0),
                         m_fieldsArrayController->index(row, m_fieldsArrayController->columnCount() - 1));
    auto* model = m_fieldsTableView->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty())
        model->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
}

std::shared_ptr<QVField> FieldPropertiesTabViewController::selectedField() const
{
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? nullptr : m_fieldsArrayController->fieldAtRow(rows.first());
}

// Refreshes what depends on the first selected row, then has the area built. While filterFields
// holds m_reselectingShownField, the area is built only if it does not already show this field.
void FieldPropertiesTabViewController::fieldSelectionChanged()
{
    const auto field = selectedField();
    if (!field) {
        // Nothing selected: the area must not keep showing (and writing) a field that may
        // since have gone.
        showPropertiesViewForField(nullptr);
        return;
    }
    m_formulaResultType = field->formulaResultType();
    // The link pane's join pop-ups read these.
    const auto linked = field->linkToForm();
    m_joinableToFields = linked ? linked->joinableFields() : FieldList();
    field->setValueForKey(QStringLiteral("isJoinLinkType"), field->linkToFormType() == u"join");
    updateTableFieldsCountLabel();
    if (m_reselectingShownField)
        showPropertiesViewUnlessShown(field);
    else
        showPropertiesViewForField(field);
    m_selectedFieldType = field->fieldType();
    m_selectionChangedOnce = true;
    updateActionSegments();
}

void FieldPropertiesTabViewController::updateActionSegments()
{
    if (m_fieldActionControl.size() < 3)
        return;
    // Segment 0 is left alone. The other two follow a flag that fieldSelectionChanged sets with
    // the first field selected and does not lower when the selection empties.
    m_fieldActionControl[1]->setEnabled(m_selectionChangedOnce);
    m_fieldActionControl[2]->setEnabled(m_selectionChangedOnce);
}

void FieldPropertiesTabViewController::filterFields()
{
    const QString text = m_searchField ? m_searchField->text() : QString();
    {
        // Filtering changes no field: the area keeps showing the field it shows when that
        // field is selected again.
        const QScopedValueRollback<bool> reselecting(m_reselectingShownField, true);
        // An unchanged filter leaves here, and the rollback restores the flag on this path too.
        if (!m_fieldsArrayController->setFilterText(text))
            return;
        if (m_fieldsArrayController->isFiltered() && m_fieldsArrayController->displayedCount() > 0)
            selectRows({0});
    }
    updateFieldsCountLabel();
    // value(0, 0) gives the first selected row, or row 0 when none is selected.
    showPropertiesViewUnlessShown(m_fieldsArrayController->fieldAtRow(selectedRows().value(0, 0)));
}

void FieldPropertiesTabViewController::showPropertiesViewUnlessShown(const std::shared_ptr<QVField>& field)
{
    // A selection change has usually just built the area for this very field.
    if (field && field == m_shownField && m_flippedDocumentView && isViewLoaded() &&
        m_bottomPane->currentWidget() == m_propertiesScrollView)
        return;
    showPropertiesViewForField(field);
}

// 1 gives "1 Field", while 0 and 2 give "0 Fields" and "2 Fields".
static QString countText(qsizetype count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? localized("Field") : localized("Fields"));
}

void FieldPropertiesTabViewController::updateFieldsCountLabel()
{
    // Counts the rows that pass the filter, not all fields of the form.
    m_fieldsCountLabel = countText(m_fieldsArrayController->displayedCount());
    if (m_countLabel)
        m_countLabel->setText(m_fieldsCountLabel);
}

void FieldPropertiesTabViewController::updateTableFieldsCountLabel()
{
    const auto field = selectedField();
    if (!field || field->fieldType() != u"table")
        return;
    m_tableFieldsCountLabel = countText(field->tableFields().size());
}

void FieldPropertiesTabViewController::didCopyFields()
{
    updateTableFieldsCountLabel();
    // The label is touched only if the table pane has been made; the stored text is brought up to
    // date before that.
    if (auto* table = existingPane<TablePropertiesPane>())
        table->tableFieldsCountLabel()->setText(m_tableFieldsCountLabel);
    postFieldUpdated();
}

// The cases follow the order setUpTextPane uses, 1 for words and 2 for all. Change both together,
// or a save stores another key than the one picked.
QString FieldPropertiesTabViewController::autoCapsForPopupIndex(int index, const QString& current)
{
    switch (index) {
    case 0:
        return QStringLiteral("none");
    case 1:
        return QStringLiteral("words");
    case 2:
        return QStringLiteral("all");
    default:
        // The pop-up shows a key it does not offer ("sentences") as no item: keep it.
        return current.isEmpty() ? QStringLiteral("none") : current;
    }
}

// Index 3 and anything else outside 0 to 2 give "below", just as setUpTextPane shows an unlisted
// position as 3.
QString FieldPropertiesTabViewController::labelPositionForPopupIndex(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("right");
    case 1:
        return QStringLiteral("left");
    case 2:
        return QStringLiteral("above");
    default:
        return QStringLiteral("below");
    }
}

void FieldPropertiesTabViewController::saveField()
{
    // A name, type or link may have changed: lists of fields are made again when next shown.
    invalidateFieldLists();
    const auto document = databaseDocument();
    if (!document)
        return;
    for (const int row : selectedRows()) {
        const auto field = m_fieldsArrayController->fieldAtRow(row);
        if (!field)
            continue;
        // The text pane's pop-ups describe the field that pane shows, and no other field: they
        // are written only while it does.
        if (field == m_textPaneField) {
            if (auto* text = existingPane<TextPropertiesPane>()) {
                const QString caps = autoCapsForPopupIndex(text->capitalizationsPopupButton()->currentIndex(),
                                                           field->autoCaps());
                if (caps != field->autoCaps())
                    field->setValueForKey(QStringLiteral("autoCaps"), caps);
                // A field with no stored position shows as index 0, so a save while the pane shows
                // it stores "right".
                const QString position = labelPositionForPopupIndex(text->labelPositionsPopupButton()->currentIndex());
                if (position != field->valueForKey(QStringLiteral("pickListLabelPosition")).toString())
                    field->setValueForKey(QStringLiteral("pickListLabelPosition"), position);
            }
        }
        field->setSortedTableFields(nullptr);
    }
    // A failed save ends here, so the window is not told to redraw.
    if (!saveAllModels(localized("The field could not be saved.")))
        return;
    // The notification is posted from the main queue after this method has gone on, and the
    // inspector may be gone by then; the guarded pointer is null in that case. The document is
    // fetched again because it may have changed too.
    QPointer<FieldPropertiesTabViewController> self(this);
    qv::DispatchQueue::main().async([self] {
        if (!self)
            return;
        if (const auto doc = self->databaseDocument())
            if (QObject* window = static_cast<QObject*>(doc->mainWindowController()))
                qv::NotificationCenter::defaultCenter().post(RecordListNotifications::layoutViewNeedsDisplay, window);
    });
}
