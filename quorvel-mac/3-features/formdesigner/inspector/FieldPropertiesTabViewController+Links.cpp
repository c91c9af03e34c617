// Link fields: the linked form, the link type, the join fields and the reverse-link field in the
// linked form, which mirrors the link at every change.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtWidgets/QCheckBox>

using qv::localized;

namespace {

// Gives null if the relation is unset or holds another kind of model. linksMirror passes that null
// on, so an unset join field is unset on the other side too.
std::shared_ptr<QVField> linksJoinField(const std::shared_ptr<QVField>& field, const char* key)
{
    return std::dynamic_pointer_cast<QVField>(field->toOne(QString::fromLatin1(key)));
}

// The reverse field follows the link: its type mirrored and, for a join, the join fields
// swapped.
void linksMirror(const std::shared_ptr<QVField>& reverse, const std::shared_ptr<QVField>& link)
{
    // A link with no type yet counts as "toMany", the same default the link pane stores, so its
    // reverse becomes "toOne".
    const QString type = link->linkToFormType().isEmpty() ? QStringLiteral("toMany") : link->linkToFormType();
    reverse->setLinkToFormType(FieldPropertiesTabViewController::reverseLinkType(type));
    if (type == u"join") {
        // The reverse field looks from the other form, so its from side is the link's to side. A
        // link joining Code to Number has a reverse joining Number to Code. For other types the
        // reverse's join fields are left untouched.
        reverse->setToOne(QStringLiteral("joinFromField"), linksJoinField(link, "joinToField"));
        reverse->setToOne(QStringLiteral("joinToField"), linksJoinField(link, "joinFromField"));
    }
}

} // namespace

// "manyToMany" and "join" read the same from both ends. Everything else, "toMany" above all, turns
// into "toOne": many records on one side each belong to one on the other.
QString FieldPropertiesTabViewController::reverseLinkType(const QString& linkType)
{
    if (linkType == u"manyToMany")
        return QStringLiteral("manyToMany");
    if (linkType == u"join")
        return QStringLiteral("join");
    return QStringLiteral("toOne");
}

std::shared_ptr<QVField> FieldPropertiesTabViewController::reverseLinkField(const std::shared_ptr<QVForm>& linkedForm,
                                                                            const std::shared_ptr<QVField>& field)
{
    if (!linkedForm || !field)
        return nullptr;
    // A reverse field is recognised only by its linkToField pointing at this very object; type and
    // name play no part. The first match is returned, which fits the rule of one reverse field per
    // link kept by addLinkFromField.
    for (const auto& candidate : linkedForm->fields())
        if (candidate && !candidate->isDocumentDeleted() && candidate->linkToField() == field)
            return candidate;
    return nullptr;
}

void FieldPropertiesTabViewController::selectLinkToFormAction(const std::shared_ptr<QVForm>& form)
{
    const auto field = selectedField();
    if (!field || !form)
        return;
    // Tested before anything is written, so a refused choice leaves the field with its former
    // form, name and icon.
    if (form->isDocumentDeleted()) {
        refuseVanishedForm(form->name());
        return;
    }
    // The field takes over the form's name and icon along with the relation, so a name typed
    // earlier is replaced by each new choice.
    field->setToOne(QStringLiteral("linkToForm"), form);
    field->setName(form->name());
    field->setValueForKey(QStringLiteral("linkToFormIconData"), form->valueForKey(QStringLiteral("icon")));
    // The popup of join targets is filled from this list, so it has to belong to the new form
    // before the properties are shown again.
    m_joinableToFields = form->joinableFields();
    saveField();
    m_fieldsArrayController->refresh();
    showPropertiesViewForField(field);
    postFieldUpdated();
}

void FieldPropertiesTabViewController::switchJoinFromField(const std::shared_ptr<QVField>& joinFromField)
{
    const auto field = selectedField();
    if (!field)
        return;
    // The steps depend on their order: the new field is set and its partner cleared before the
    // mirror copies the pair, and the target list is renewed before the popups are refilled.
    // Choosing Code leaves the link with Code and nothing; a join's reverse then gets nothing and
    // Code.
    field->setToOne(QStringLiteral("joinFromField"), joinFromField);
    // The field it matched in the linked form may not suit the new one: chosen again.
    field->setToOne(QStringLiteral("joinToField"), nullptr);
    const auto linked = field->linkToForm();
    m_joinableToFields = linked ? linked->joinableFields() : FieldList();
    // The reverse field's join fields are the link's swapped; they must not name the old pair.
    if (const auto reverse = reverseLinkField(linked, field); reverse && field->linkToFormType() == u"join")
        linksMirror(reverse, field);
    saveField();
    reloadJoinPopups(field);
    postFieldUpdated();
}

void FieldPropertiesTabViewController::switchJoinToField(const std::shared_ptr<QVField>& joinToField)
{
    const auto field = selectedField();
    if (!field)
        return;
    field->setToOne(QStringLiteral("joinToField"), joinToField);
    // Only a join has a pair to swap, so for the other types the reverse field is not touched. The
    // link's own value is set above because linksMirror reads it from the link.
    if (const auto reverse = reverseLinkField(field->linkToForm(), field); reverse && field->linkToFormType() == u"join")
        linksMirror(reverse, field);
    saveField();
    postFieldUpdated();
}

void FieldPropertiesTabViewController::selectLinkType(const QString& linkType)
{
    const auto field = selectedField();
    if (!field)
        return;
    // Whatever is not one of the two named types becomes "join", so the stored type is always one
    // of three.
    const QString type = linkType == u"toMany" || linkType == u"manyToMany" ? linkType : QStringLiteral("join");
    field->setLinkToFormType(type);
    // Runs for every type, not just joins, because the reverse field's type changes as well.
    // linksMirror reads the type from the link, so the new one must already be set: going from
    // "toMany" to "manyToMany" turns the reverse from "toOne" into "manyToMany".
    if (const auto reverse = reverseLinkField(field->linkToForm(), field))
        linksMirror(reverse, field);
    saveField();
    field->setValueForKey(QStringLiteral("isJoinLinkType"), type == u"join");
    if (auto* link = existingPane<LinkToFormPropertiesPane>())
        link->setJoinControlsVisible(type == u"join");
    m_fieldsArrayController->refresh();
    postFieldUpdated();
}

void FieldPropertiesTabViewController::showInverseRelationship(bool show)
{
    const auto field = selectedField();
    if (!field)
        return;
    const auto document = databaseDocument();
    // The database may be null here; addLinkFromField then returns false without a message.
    if (show)
        addLinkFromField(document ? document->couchDatabase() : nullptr, field->linkToForm(), field);
    else
        removeLinkFromField(field->linkToForm(), field);
    // The box is set from what the linked form now contains, not from what was asked. Ticking it
    // with no form linked adds nothing, and the tick is taken off again.
    if (auto* link = existingPane<LinkToFormPropertiesPane>())
        link->showInverseRelationshipButton()->setChecked(bool(reverseLinkField(field->linkToForm(), field)));
    postFieldUpdated();
}

// Returns true if the linked form has a reverse field afterwards, including one that was there
// before. Missing objects give a silent false; only a failed save shows a message.
bool FieldPropertiesTabViewController::addLinkFromField(const std::shared_ptr<docstore::Database>& database,
                                                        const std::shared_ptr<QVForm>& linkedForm,
                                                        const std::shared_ptr<QVField>& selectedField)
{
    const auto document = databaseDocument();
    if (!database || !linkedForm || !selectedField || !document || !document->modelFactory())
        return false;
    // One reverse field per link: a second would show the same records twice.
    if (reverseLinkField(linkedForm, selectedField))
        return true;
    auto reverse = document->modelFactory()->newModel<QVField>();
    if (!reverse)
        return false;
    reverse->setType(QStringLiteral("QVField"));
    // The flag is on while the field is being put together and is switched off again before the
    // save below.
    reverse->setValueForKey(QStringLiteral("isNewField"), true);
    reverse->setForm(linkedForm);
    reverse->setFieldType(QStringLiteral("from_form"));
    linksMirror(reverse, selectedField);
    // This is the form now selected in the inspector, not one asked of the link, so the method
    // expects the link to belong to the current selection. The reverse field is named after this
    // form and falls back to the link's name if there is none.
    const auto source = selectedForm();
    reverse->setName(source ? source->name() : selectedField->name());
    reverse->setToOne(QStringLiteral("linkToForm"), source);
    // The relation reverseLinkField searches for. Without it the new field would not be found
    // again, and the next call would add another.
    reverse->setToOne(QStringLiteral("linkToField"), selectedField);
    // Counted before the field is added, so it goes to the end: with three fields numbered 0 to 2,
    // the new one gets 3.
    reverse->setSortOrder(double(linkedForm->fields().size()));
    linkedForm->addField(reverse);
    reverse->setValueForKey(QStringLiteral("isNewField"), false);
    QVError error;
    if (!QVBaseModel::saveAllModelsInDatabase(database, &error)) {
        presentFailure(localized("The link could not be shown in the linked form."), error.description());
        return false;
    }
    return true;
}

// Having no reverse field is not an error and ends quietly. A match also proves that linkedForm is
// not null, so it can be used below without a test.
void FieldPropertiesTabViewController::removeLinkFromField(const std::shared_ptr<QVForm>& linkedForm,
                                                           const std::shared_ptr<QVField>& selectedField)
{
    const auto reverse = reverseLinkField(linkedForm, selectedField);
    if (!reverse)
        return;
    QVError error;
    if (!reverse->deleteFromDatabase(&error)) {
        presentFailure(localized("The link could not be removed from the linked form."), error.description());
        return;
    }
    // Reached only after the deletion succeeded; on failure the form keeps its fields as they
    // were.
    linkedForm->clearFields();
    saveAllModels(localized("The link could not be removed from the linked form."));
}
