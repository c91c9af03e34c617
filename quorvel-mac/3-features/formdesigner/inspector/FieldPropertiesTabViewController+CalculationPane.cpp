// The calculation pane: the formula as tokens, the fields it may name, saving a formula and
// computing it again over the form's records in the background.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "base/QVSelection.h"
#include "base/QVDatabaseDocument.h"
#include "base/DocumentWindow.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "formdesigner/scripts/ScriptEditorNotifications.h"
#include "layoutitems/LayoutNotifications.h"
#include "model/FormulaCheck.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "recordlist/BackgroundRecalculation.h"
#include "widgets/QVTokenField.h"

#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

using qv::localized;

void FieldPropertiesTabViewController::setUpCalculationPane(const std::shared_ptr<QVField>& field)
{
    field->setValueForKey(QStringLiteral("previousFormula"), field->formula());
    auto* calculation = pane<CalculationPropertiesPane>();
    fillAvailableFields(calculation->availableFieldsTable(), field);
    showFormulaTokens(calculation, field);
}

void FieldPropertiesTabViewController::showFormulaTokens(CalculationPropertiesPane* calculation,
                                                         const std::shared_ptr<QVField>& field)
{
    QVTokenPieces pieces;
    for (const auto& token : field->formulaWithFieldsForTokenizer().value_or(QVField::FormulaTokenList()))
        pieces.append(std::holds_alternative<QString>(token) ? QVTokenPiece(std::get<QString>(token))
                                                             : QVTokenPiece(std::get<QVFieldProxy>(token)));
    calculation->formulaTokenField()->setObjectValue(pieces);
}

void FieldPropertiesTabViewController::fillAvailableFields(QListWidget* available, const std::shared_ptr<QVField>& field)
{
    // Stepping through calculations keeps one filled list while nothing changed: the form's own
    // fields are the same and no edit came in between. Only the rows of the shown field (a
    // formula may not name itself) come out, and those of the previous one go back.
    const auto form = selectedForm();
    const FieldList own = m_tableField ? m_tableField->tableFields() : form ? form->fields() : FieldList();
    const bool current = m_availableFieldsGeneration == m_fieldListsGeneration && own == m_availableFieldsOwn &&
                         available->count() + int(m_availableFieldsTaken.size()) == m_availableFieldsOrder.size();
    if (current) {
        // Back in ascending row order, each lands on the row it came from.
        for (auto it = m_availableFieldsTaken.rbegin(); it != m_availableFieldsTaken.rend(); ++it)
            available->insertItem(it->first, it->second.release());
        m_availableFieldsTaken.clear();
    } else {
        m_availableFieldsTaken.clear();
        available->clear();
        m_availableFieldsOrder = fieldsForCalculation();
        m_availableFieldsOwn = own;
        m_availableFieldsGeneration = m_fieldListsGeneration;
        for (const auto& candidate : std::as_const(m_availableFieldsOrder)) {
            const auto parent = candidate->parentField();
            auto* item = new QListWidgetItem(parent ? QStringLiteral("%1::%2").arg(parent->name(), candidate->name())
                                                    : candidate->name());
            item->setData(Qt::UserRole, QStringList{candidate->documentID(), parent ? parent->documentID() : QString()});
            available->addItem(item);
        }
    }
    // Taken from the last row up, so the rows kept are those of the full list (descending).
    for (int row = int(m_availableFieldsOrder.size()) - 1; row >= 0; --row)
        if (m_availableFieldsOrder.at(row) == field)
            m_availableFieldsTaken.emplace_back(row, available->takeItem(row));
}

void FieldPropertiesTabViewController::saveFormula()
{
    const auto field = m_shownField;
    auto* calculation = pane<CalculationPropertiesPane>();
    if (!field || !calculation || field->fieldType() != u"calc")
        return;
    QVTokenField* box = calculation->formulaTokenField();
    QVField::FormulaTokenList tokens;
    for (const auto& piece : box->objectValue()) {
        if (const auto* proxy = std::get_if<QVFieldProxy>(&piece)) {
            tokens.append(*proxy);
            continue;
        }
        // Text that is exactly a field's name, typed without choosing the completion, is that
        // field, as when it is completed.
        const QString& text = std::get<QString>(piece);
        const QVTokenPiece typed =
            m_formulaTokenDelegate.representedObjectForEditingString(box, text.trimmed());
        if (const auto* proxy = std::get_if<QVFieldProxy>(&typed))
            tokens.append(*proxy);
        else
            tokens.append(text);
    }
    const QVariant kept = field->valueForKey(QStringLiteral("formula"));
    field->setFormulaWithFieldsForTokenizer(tokens);
    const auto problem = FormulaCheck::formulaProblem(*field);
    if (problem) {
        // A formula that cannot be read is not stored: a later save of the field, or a
        // Recalculate, would blank every record's value with it. The field keeps the formula it
        // had; the box keeps what was typed, flagged, for the user to mend.
        field->setValueForKey(QStringLiteral("formula"), kept);
        calculation->showFormulaProblem(*problem + u' ' + localized("The formula was not saved."));
        return;
    }
    calculation->showFormulaProblem(problem);
    if (!field->needsSave())
        return;
    saveField();
    postFieldUpdated();
    // The box shows what was stored, typed names made tokens.
    if (tokens.size() != box->objectValue().size())
        reloadFormulaTokenField(field);
    recomputeFormulaInBackground(field);
}

void FieldPropertiesTabViewController::reloadFormulaTokenField(
    const std::shared_ptr<QVField>& field)
{
    auto* calculation = pane<CalculationPropertiesPane>();
    if (!calculation)
        return;
    QList<QVTokenPiece> pieces;
    for (const auto& token :
         field->formulaWithFieldsForTokenizer().value_or(QVField::FormulaTokenList()))
        pieces.append(std::holds_alternative<QString>(token)
                          ? QVTokenPiece(std::get<QString>(token))
                          : QVTokenPiece(std::get<QVFieldProxy>(token)));
    calculation->formulaTokenField()->setObjectValue(pieces);
}

void FieldPropertiesTabViewController::recomputeFormulaInBackground(
    const std::shared_ptr<QVField>& field)
{
    const auto document = databaseDocument();
    const auto table = field->tableField();
    const auto form = table ? table->form() : field->form();
    if (!document || !form)
        return;
    BackgroundRecalculation::Request request;
    request.formID = form->documentID();
    request.fieldID = field->documentID();
    if (const auto search = m_selection ? m_selection->selectedSearch() : nullptr)
        request.searchID = search->documentID();
    QPointer<DocumentWindow> window = document->mainWindowController();
    const std::weak_ptr<QVForm> weakForm = form;
    QPointer<FieldPropertiesTabViewController> self(this);
    QWidget* parent = view() ? view()->window() : nullptr;
    const bool started = BackgroundRecalculation::start(
        document, parent, request,
        [self, window, weakForm](const BackgroundRecalculation::Outcome& outcome) {
            if (!outcome.ok && self)
                self->presentFailure(localized("The field's values could not be computed."),
                                     outcome.error);
            auto& center = qv::NotificationCenter::defaultCenter();
            if (const auto f = weakForm.lock())
                center.post(ScriptEditorNotifications::formulaValuesUpdated, f.get());
            center.post(QVLayoutNotifications::layoutViewNeedsDisplay, window.data());
        });
    if (started)
        return;
    // No background connection (a document still opening): worked out here.
    QVError error;
    const auto database = document->couchDatabase();
    if (!field->updateFieldValuesForFormulaUpdate(
            database, m_selection ? m_selection->selectedSearch() : nullptr, &error))
        presentFailure(localized("The field's values could not be computed."), error.description());
    else if (saveAllModels(localized("The field could not be saved.")))
        qv::NotificationCenter::defaultCenter().post(
            ScriptEditorNotifications::formulaValuesUpdated, form.get());
}
