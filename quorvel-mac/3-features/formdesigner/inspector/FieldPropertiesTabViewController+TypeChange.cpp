// Changing a field's type: the question before values could be lost, the conversion of every
// record's value, and the form settings that must follow the new type.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "model/FieldType.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"

#include "docstore/Document.h"
#include "docstore/Query.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

using qv::localized;

namespace {

bool typeChangeListHas(const QList<std::shared_ptr<QVField>>& fields, const std::shared_ptr<QVField>& field)
{
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

} // namespace

bool FieldPropertiesTabViewController::recordsHoldValues(const std::shared_ptr<QVField>& field) const
{
    const auto form = selectedForm();
    const auto table = field->tableField();
    std::unique_ptr<docstore::Query> query = table ? table->recordsQuery() : (form ? form->recordsQuery() : nullptr);
    if (!query)
        return true; // unknown: ask rather than lose values silently
    if (table) {
        query->setStartKey(QVariantList{table->documentID()});
        query->setEndKey(QVariantList{table->documentID(), QVariantMap()});
    }
    query->setMapOnly(true);
    query->setPrefetch(true);
    const auto rows = query->run();
    if (!rows)
        return true;
    const QString key = field->documentID();
    for (const auto& row : *rows) {
        const auto document = row.document();
        if (!document || !document->exists())
            continue;
        const QVariant value = document->properties().value(QStringLiteral("values")).toMap().value(key);
        if (value.isValid() && !value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            return true;
    }
    return false;
}

void FieldPropertiesTabViewController::fieldTypeChanged(int index)
{
    const auto field = selectedField();
    if (!field || m_showingField)
        return;
    const auto types = allFieldTypes();
    if (index < 0 || index >= types.size())
        return;
    const QString newType = types[index]->type();
    const QString oldType = field->fieldType();
    const auto restorePopup = [this, oldType] {
        const QSignalBlocker block(m_fieldTypePopupButton);
        const int oldIndex = m_fieldTypePopupButton->findData(oldType);
        if (oldIndex >= 0)
            m_fieldTypePopupButton->setCurrentIndex(oldIndex);
    };
    if (newType.isEmpty() || newType == u"from_form" || newType == oldType) {
        // Its own type again changes nothing, not even the pick list.
        restorePopup();
        return;
    }

    QPointer<FieldPropertiesTabViewController> self(this);
    const auto apply = [self, field, newType, oldType, restorePopup](bool confirmed) {
        if (!self)
            return;
        if (!confirmed) {
            restorePopup();
            return;
        }
        self->applyFieldType(field, newType, oldType);
    };

    // Only values records hold can be lost: a field no record has a value of yet (one just
    // added, under whatever name and type it has been given since) takes its new type without
    // a question, and so does one whose values the change leaves as they are.
    if (FieldType::typeChangeKeepsValues(oldType, newType) || !recordsHoldValues(field)) {
        apply(true);
        return;
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = localized("Change Field Type?");
    request.informativeText = localized("If you change to an incompatible field type, the data in the selected field "
                                        "will be removed for all records. There is no undo for this change.");
    request.buttons = {localized("Change Field Type"), localized("Cancel")};
    confirm(request, apply);
}

void FieldPropertiesTabViewController::applyFieldType(const std::shared_ptr<QVField>& field, const QString& newType,
                                                      const QString& oldType)
{
    const auto form = selectedForm();
    const auto document = databaseDocument();
    const QString oldName = field->name();
    const auto oldPickList = field->pickList();
    const QVariant oldDefault = field->valueForKey(QStringLiteral("defaultValue"));

    // Pick lists belong to text and number fields only.
    if (oldType != u"text" && oldType != u"number")
        field->setToOne(QStringLiteral("pickList"), nullptr);
    field->setFieldType(newType);
    field->setTheFieldType(FieldType::fieldTypeForType(newType));
    if (oldName == localized("New Field"))
        field->setName(QVField::fieldTypeNames().value(newType, oldName));

    QVError error;
    if (form && !form->switchField(field, oldType, document.get(), document ? document->documentDefaults() : nullptr,
                                   &error)) {
        // Nothing was converted: the field goes back to what it was.
        field->setFieldType(oldType);
        field->setTheFieldType(FieldType::fieldTypeForType(oldType));
        field->setName(oldName);
        field->setToOne(QStringLiteral("pickList"), oldPickList);
        field->setValueForKey(QStringLiteral("defaultValue"), oldDefault);
        showPropertiesViewForField(field);
        presentFailure(localized("The field's type could not be changed."), error.description());
        return;
    }

    m_selectedFieldType = newType;
    if (newType == u"script") {
        field->setFormulaReturnType(1);
        m_formulaResultType = field->formulaResultType();
    }

    if (!isNested() && form) {
        // The form's arrangements follow: a field that no longer fits leaves them, and a form
        // without one takes the field that now does.
        const auto fit = [&](const char* key, bool fits) {
            const auto current = std::dynamic_pointer_cast<QVField>(form->toOne(QString::fromLatin1(key)));
            if (current == field && !fits)
                form->setToOne(QString::fromLatin1(key), nullptr);
            else if (!current && fits)
                form->setToOne(QString::fromLatin1(key), field);
        };
        fit("arrangeByLocationField", newType == u"location");
        fit("arrangeByPhotoField", newType == u"photo");
        fit("arrangeByDateField", newType == u"date" || newType == u"date_time");
        const auto sortable = form->sortableFields();
        if (form->sortField1() == field && !typeChangeListHas(sortable, field))
            form->setToOne(QStringLiteral("sortField1"), sortable.isEmpty() ? nullptr : sortable.first());
        for (const char* key : {"sortField2", "sortField3"})
            if (std::dynamic_pointer_cast<QVField>(form->toOne(QString::fromLatin1(key))) == field &&
                !typeChangeListHas(sortable, field))
                form->setToOne(QString::fromLatin1(key), nullptr);
        if (form->groupField() == field && !typeChangeListHas(form->groupableFields(), field))
            form->setToOne(QStringLiteral("groupField"), nullptr);
        form->clearListViewFields();
    }

    saveAllModels(localized("The field's type could not be changed."));
    m_fieldsArrayController->refresh();
    showPropertiesViewForField(field);
    postFieldUpdated();
    QPointer<QLineEdit> name = m_fieldNameTextField;
    qv::DispatchQueue::main().async([name] {
        if (name) {
            name->setFocus(Qt::OtherFocusReason);
            name->selectAll();
        }
    });
}
