// The panes of link fields: the form a link or a link back names, where a table field's records
// come from, and the fields a join matches.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "base/QVDatabaseDocument.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"

#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "foundation/Localization.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

using qv::localized;

// Fills the pane of the reverse field that addLinkFromField creates: linkToForm is the form the
// link comes from, and linkToField is the link itself. Both branches set text, palette and the
// warning property, so nothing remains from a field shown earlier.
void FieldPropertiesTabViewController::setUpFromFormPane(const std::shared_ptr<QVField>& field)
{
    auto* reverse = pane<FromFormPropertiesPane>();
    const auto form = field->linkToForm();
    reverse->linkFromFormField()->setText(form ? form->name() : localized("No forms link to this field."));
    const auto link = field->linkToField();
    // A deleted link counts the same as a missing one, because the model object can still be there
    // after its document was deleted.
    if (link && !link->isDocumentDeleted()) {
        reverse->linkFromField()->setText(link->name());
        // Back to the inherited label colour.
        reverse->linkFromField()->setPalette(QPalette());
        reverse->linkFromField()->setProperty("warning", false);
    } else {
        reverse->linkFromField()->setText(
            localized("No fields link to this field. This is an invalid Link from Form field. Please delete it."));
        // Only the text colour is set, so the rest still follows a light or dark palette.
        QPalette warning;
        warning.setColor(QPalette::WindowText, QColor(QStringLiteral("#e0262b")));
        reverse->linkFromField()->setPalette(warning);
        reverse->linkFromField()->setProperty("warning", true);
    }
}

void FieldPropertiesTabViewController::setUpLinkPane(const std::shared_ptr<QVField>& field)
{
    auto* link = pane<LinkToFormPropertiesPane>();
    // A link without a type is given "toMany" and saved at once, so merely showing such a field
    // can write to the database. The code below then always has a type to show.
    if (field->linkToFormType().isEmpty()) {
        field->setLinkToFormType(QStringLiteral("toMany"));
        saveAllModels(localized("The field could not be saved."));
    }
    const QString type = field->linkToFormType();
    link->linkTypeOneToMany()->setChecked(type == u"toMany");
    link->linkTypeManyToMany()->setChecked(type == u"manyToMany");
    // Join is the remaining case: it is ticked for any type that is neither of the other two, so
    // one of the three buttons is always chosen.
    link->linkTypeJoin()->setChecked(type != u"toMany" && type != u"manyToMany");
    link->setJoinControlsVisible(type == u"join");
    fillLinkToFormPopup(field);
    const auto target = field->linkToForm();
    // Without a linked form there is nowhere to put a reverse field, so the box is disabled.
    // reverseLinkField accepts the null target and returns null, which leaves the box unticked.
    link->showInverseRelationshipButton()->setEnabled(bool(target));
    link->showInverseRelationshipButton()->setChecked(bool(reverseLinkField(target, field)));
    reloadJoinPopups(field);
}

void FieldPropertiesTabViewController::fillLinkToFormPopup(const std::shared_ptr<QVField>& field)
{
    auto* link = existingPane<LinkToFormPropertiesPane>();
    if (!link || !field)
        return;
    auto* forms = link->linkToFormPopupButton();
    // Clearing and refilling move the current index. With signals blocked until the method
    // returns, these moves are not mistaken for a choice by the user.
    const QSignalBlocker block(forms);
    forms->clear();
    // A deleted target is treated as none, so the placeholder returns and the user is asked to
    // choose again.
    auto target = field->linkToForm();
    if (target && target->isDocumentDeleted())
        target.reset();
    // The placeholder exists only while nothing is linked; once a form is chosen the list holds
    // forms alone. Its empty ID tells it apart from a real form. Being the first item of an empty
    // combo box, it becomes the current one.
    if (!target)
        forms->addItem(localized("Choose a Form"), QString());
    for (const auto& form : allForms()) {
        forms->addItem(form->name(), form->documentID());
        // Matched by document ID, not by pointer, so two objects for the same document still count
        // as the same form.
        if (target && form->documentID() == target->documentID())
            forms->setCurrentIndex(forms->count() - 1);
    }
}

void FieldPropertiesTabViewController::fillRecordsSourcePopup(const std::shared_ptr<QVField>& field)
{
    auto* table = existingPane<TablePropertiesPane>();
    if (!table || !field)
        return;
    auto* forms = table->selectRecordsFromFormPopupButton();
    const QSignalBlocker block(forms);
    forms->clear();
    // Unlike the link popup, "None" is always offered here, since a table need not take its
    // records from a form. It stays current unless a source matches below.
    forms->addItem(localized("None"), QString());
    const auto source = std::dynamic_pointer_cast<QVForm>(field->toOne(QStringLiteral("selectRecordsFromForm")));
    for (const auto& form : allForms()) {
        // A table cannot choose the form it stands in as its source, so that form is left out.
        if (form == selectedForm())
            continue;
        forms->addItem(form->name(), form->documentID());
        // The form just added is the last row: with "None" and two forms in the list the count is
        // 3, and index 2 is selected.
        if (source && form->documentID() == source->documentID())
            forms->setCurrentIndex(forms->count() - 1);
    }
}

// Forms given to the controller take precedence over the document's. With neither, the list is
// empty.
FieldPropertiesTabViewController::FormList FieldPropertiesTabViewController::allForms() const
{
    FormList forms;
    if (m_givenForms) {
        forms = *m_givenForms;
    } else if (const auto document = databaseDocument()) {
        // The list the window's sidebar loads and keeps; loading it here would tell of it again.
        forms = document->forms();
    }
    // Only the local copy is thinned out; the document keeps its own list. Callers use the entries
    // without testing them, so null and deleted forms must be gone before they are returned.
    forms.removeIf([](const std::shared_ptr<QVForm>& form) { return !form || form->isDocumentDeleted(); });
    return forms;
}

// Renews the name watches and then refills the popup that the shown field's type uses. The watches
// come first and are renewed even when no field is shown.
void FieldPropertiesTabViewController::reloadFormPopups()
{
    invalidateFieldLists();
    // A renamed form is shown by its new name: each listed form's name is watched.
    delete m_formNamesWatch;
    m_formNamesWatch = new QObject(this);
    for (const auto& form : allForms())
        connect(form.get(), &docstore::Model::propertyChanged, m_formNamesWatch, [this](const QString& key) {
            if (key == u"name")
                reloadFormPopups();
        });
    const auto field = m_shownField;
    if (!field || !isViewLoaded())
        return;
    const QString type = field->fieldType();
    if (type == u"form")
        fillLinkToFormPopup(field);
    else if (type == u"table")
        fillRecordsSourcePopup(field);
}

// The message is followed by a refill because allForms leaves out deleted forms, so the vanished
// one can no longer be picked.
void FieldPropertiesTabViewController::refuseVanishedForm(const QString& name)
{
    presentFailure(localized("The form “%1” no longer exists.").arg(name), localized("Choose another form."));
    reloadFormPopups();
}

void FieldPropertiesTabViewController::reloadJoinPopups(const std::shared_ptr<QVField>& field)
{
    auto* link = pane<LinkToFormPropertiesPane>();
    if (!link || !field)
        return;
    const auto fill = [this](QComboBox* popup, const FieldList& fields, const std::shared_ptr<QVField>& current) {
        auto& filled = m_filledJoinPopups[popup];
        // If the popup already holds these fields, only its current row is moved. The list
        // comparison sees which fields are listed; a change inside one, such as a new name, shows
        // only through the generation. The count test catches a popup never filled: an empty list
        // needs one row, "None", and a new popup has none.
        if (filled.first == m_fieldListsGeneration && filled.second == fields && popup->count() == fields.size() + 1) {
            int index = 0;
            if (current)
                for (int i = 0; i < fields.size(); ++i)
                    if (fields.at(i)->documentID() == current->documentID()) {
                        // Row 0 is "None", so fields sit one row lower than in the list: a match
                        // at i = 2 selects row 3. Without a match the index stays 0.
                        index = i + 1;
                        break;
                    }
            popup->setCurrentIndex(index);
            return;
        }
        // Recorded together with the refill, so the next call can compare against what the popup
        // really holds.
        filled = {m_fieldListsGeneration, fields};
        popup->clear();
        popup->addItem(localized("None"), QString());
        for (const auto& f : fields) {
            popup->addItem(f->name(), f->documentID());
            if (current && current->documentID() == f->documentID())
                popup->setCurrentIndex(popup->count() - 1);
        }
    };
    fill(link->joinFromFieldPopupButton(), joinableFromFields(),
         std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinFromField"))));
    // Unlike the from fields, this list is read from a member. Whoever changes the linked form
    // must set m_joinableToFields before calling this, as switchJoinFromField does.
    fill(link->joinToFieldPopupButton(), m_joinableToFields,
         std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinToField"))));
}
