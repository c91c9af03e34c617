/*
 * Copies a form with its fields, scripts, layouts and saved searches inside one database
 * transaction, and returns the copy, or null on failure. Fields are copied first, and a map from
 * each source field's identifier to its copy is then used to redirect formulas, layout items,
 * searches and the form's own sort settings. Scripts come before layouts because layout buttons
 * refer to them. On failure the models made or changed on the way are also reset in memory, while
 * edits that were pending beforehand are kept.
 */
#include "model/QVForm.h"

#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QMap>
#include <QtCore/QSet>

namespace {

using FieldMap = QMap<QString, std::shared_ptr<QVField>>;

const QString kIcon = QStringLiteral("icon");

// Gives null both for an empty reference and for a field that was not copied. Callers decide what
// that means: most clear the reference, while the field loop in duplicateForm keeps the old
// target.
std::shared_ptr<QVField> mapped(const FieldMap& fieldMap, const docstore::ModelPtr& source)
{
    return source ? fieldMap.value(source->documentID()) : nullptr;
}

// Converts to the base pointer so that QVariant::fromValue stores a docstore::ModelPtr and not a
// pointer to a field, which would be a different variant type.
docstore::ModelPtr asModel(const std::shared_ptr<QVField>& field)
{
    return field;
}

// Copies the stored key when the source has it, so that the copy keeps a new form's default
// where the source has none.
void copyKey(const QVForm& source, QVForm& copy, const char* key)
{
    const QString name = QString::fromLatin1(key);
    if (source.storedProperties().contains(name))
        copy.setValueForKey(name, source.valueForKey(name));
}

// The sort, group and calculation fields of a duplicated search (and, in a folder, of its
// children, which duplicateSearch leaves on the source form) turned to the copy's fields.
void moveSearchToCopy(const std::shared_ptr<QVSearch>& search, const std::shared_ptr<QVForm>& copy,
                      const FieldMap& fieldMap, QSet<QString>& visiting)
{
    // Each search may be handled only once. Its references are looked up by the source fields'
    // identifiers, so on a second pass they would already name copies, miss the map and be
    // cleared. The set also ends the recursion if folders contain each other.
    if (!search || visiting.contains(search->documentID()))
        return;
    visiting.insert(search->documentID());
    for (const char* key : {"sortField1", "sortField2", "sortField3", "groupField", "calcField"}) {
        const QString name = QString::fromLatin1(key);
        search->setValueForKey(name,
                               QVariant::fromValue(asModel(mapped(fieldMap, search->toOne(name)))));
    }
    if (search->isFolder())
        for (const auto& child : search->formSearches()) {
            child->setForm(copy);
            moveSearchToCopy(child, copy, fieldMap, visiting);
        }
}

} // namespace

// Returns the new form, or null with nothing of it stored. The records of the source are not
// copied.
std::shared_ptr<QVForm> QVForm::duplicateForm(QVError* error)
{
    const auto db = database();
    const auto factory = this->factory();
    if (!db || !factory) {
        docstore::setError(error, docstore::kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    const auto source = self();
    const auto category = formCategory();
    // A real category must list this form, since the copy is placed right after it there. A pseudo
    // category is exempt from the test.
    if (category && !isPseudoIdentifier(category->documentID()) &&
        !category->forms().contains(source))
        return nullptr;

    // What was pending before, so that a failure drops only what the duplication made or
    // changed.
    QSet<const docstore::Model*> pendingBefore;
    // Raw pointers are enough here because they are only compared later, never followed.
    for (const auto& model : factory->unsavedModels())
        pendingBefore.insert(model.get());
    // Holds what is created as it is created. The list of unsaved models alone would not do for
    // the clean-up, because a save in the middle of the work takes models off it.
    QList<docstore::ModelPtr> made;

    std::shared_ptr<QVForm> copy;
    const bool ok = db->inTransaction(
        [&] {
            copy = factory->newModel<QVForm>(error);
            if (!copy)
                return false;
            made.append(copy);
            copy->setType(staticModelClass().name());
            copy->setName(name() + qv::localized(" copy"));
            copy->setFormDescription(formDescription());
            copy->setFormCategory(category);
            if (category) {
                const qsizetype at = category->forms().indexOf(source);
                // The copy goes directly after its source: a form at index 2 gets its copy at
                // index 3. If the category does not list the source, the copy goes to the end.
                category->insertObjectInFormsAtIndex(copy,
                                                     at < 0 ? category->forms().size() : at + 1);
            }

            for (const char* key :
                 {"sortField1Direction", "sortField2Direction", "sortField3Direction",
                  "groupFieldDirection", "iOSMultiColumnRowHeight"})
                copyKey(*this, *copy, key);
            // The copy starts without records, so its count must not be taken over from the
            // source.
            copy->setRecordCount(0);
            copyKey(*this, *copy, "hideWhenLinked");
            copyKey(*this, *copy, "formEditPasscode");
            // Follows the rule of copyKey, but through the typed getter and setter: without a
            // stored count, the copy keeps the default of a new form.
            if (storedProperties().contains(QStringLiteral("listViewFieldsCount")))
                copy->setListViewFieldsCount(listViewFieldsCount());
            copyKey(*this, *copy, "jsonPostAuthURL");
            copyKey(*this, *copy, "jsonPostURL");

            const QByteArray iconData =
                hasAttachment(kIcon) ? attachmentContent(kIcon) : QByteArray();
            copy->setAttachment(kIcon, QStringLiteral("image/png"), iconData);
            copy->setIcon(iconData);

            for (const char* key : {"calcType", "calcFormatter", "calcTotal"})
                copyKey(*this, *copy, key);

            // Fields, and the sub-fields of table fields, which formulas and the tables' sort
            // fields name too.
            FieldMap fieldMap;
            // Source and copy side by side, sub-fields included, for the second pass below. The
            // list named copies holds top-level fields only, because that is what the form itself
            // lists.
            QList<std::pair<std::shared_ptr<QVField>, std::shared_ptr<QVField>>> pairs;
            FieldList copies;
            for (const auto& field : fields()) {
                const auto duplicate = field->duplicateField();
                if (!duplicate) {
                    docstore::setError(
                        error, docstore::kInternalError,
                        QStringLiteral("The field %1 could not be copied").arg(field->name()));
                    return false;
                }
                // Sets the source's own name on the copy, whatever name duplicateField gave it.
                // Scripts, layouts and searches are treated the same way below, so only the form's
                // name gets the " copy" ending.
                duplicate->setName(field->name());
                duplicate->setForm(copy);
                copies.append(duplicate);
                fieldMap.insert(field->documentID(), duplicate);
                pairs.append({field, duplicate});
                duplicate->setValueForKey(QStringLiteral("previousIsLocked"), field->isLocked());
                made.append(duplicate);
                const FieldList subFields = field->tableFields();
                const FieldList subCopies = duplicate->tableFields();
                // Sub-fields are matched by position, which relies on duplicateField keeping their
                // order. The loop ends with the shorter list, so no index runs past either one.
                for (qsizetype i = 0; i < subFields.size() && i < subCopies.size(); ++i) {
                    fieldMap.insert(subFields.at(i)->documentID(), subCopies.at(i));
                    pairs.append({subFields.at(i), subCopies.at(i)});
                    made.append(subCopies.at(i));
                }
            }
            copy->setFields(copies);

            // A second pass is needed because a field may refer to one that comes later. A formula
            // in the first field that uses the fourth can be rewritten only once the fourth has
            // its copy in the map.
            for (const auto& [field, duplicate] : pairs) {
                if (field->fieldType() == u"calc") {
                    const QString formula = field->formulaWithNewFields(fieldMap);
                    duplicate->setValueForKey(QStringLiteral("formula"), formula);
                    // Both keys get the same rewritten formula, so the copy's previous formula
                    // does not name fields of the source form.
                    duplicate->setValueForKey(QStringLiteral("previousFormula"), formula);
                }
                // References to fields of this form move to the copy's; those to other forms'
                // fields (a join's far side, a link's field) stay.
                for (const char* key : {"sortField1", "sortField2", "sortField3", "joinFromField",
                                        "joinToField", "linkToField"}) {
                    const QString name = QString::fromLatin1(key);
                    const auto target = field->toOne(name);
                    const auto moved = mapped(fieldMap, target);
                    duplicate->setValueForKey(name,
                                              QVariant::fromValue(moved ? asModel(moved) : target));
                }
            }

            // Kept for the layouts below, whose buttons must run the copy's scripts and not those
            // of the source form.
            QMap<QString, std::shared_ptr<QVScript>> scriptMap;
            ScriptList scriptCopies;
            copy->setFormScripts(ScriptList());
            for (const auto& script : formScripts()) {
                const auto duplicate = script->duplicateScript(error);
                if (!duplicate)
                    return false;
                made.append(duplicate);
                duplicate->setName(script->name());
                duplicate->setForm(copy);
                scriptCopies.append(duplicate);
                scriptMap.insert(script->documentID(), duplicate);
            }
            copy->setFormScripts(scriptCopies);

            // Each layout copy saves everything pending; inside this transaction those writes
            // go with the rest, or not at all.
            LayoutList layoutCopies;
            QMap<QString, std::shared_ptr<QVFormLayout>> layoutMap;
            // Loops over its own copy of the list, so a change to this form's layouts while they
            // are being duplicated cannot upset the iteration.
            for (const auto& layout : LayoutList(layouts())) {
                const auto duplicate = layout->duplicateLayout(error);
                if (!duplicate)
                    return false;
                made.append(duplicate);
                duplicate->setName(layout->name());
                duplicate->setForm(copy);
                layoutCopies.append(duplicate);
                layoutMap.insert(layout->documentID(), duplicate);
                for (const auto& item : duplicate->layoutItems()) {
                    made.append(item);
                    // The duplicated item still names the source's field at this point. Sub-fields
                    // of tables are in the map too, so items that show them are also redirected.
                    // An item whose field was not copied ends up without one.
                    item->setField(mapped(fieldMap, item->field()));
                    if (const auto button = item->buttonScript())
                        item->setButtonScript(scriptMap.value(button->documentID()));
                }
            }
            // Done after the loop because a layout can be followed by one that is copied later. If
            // layout A continues on B, the copy of B does not exist yet while A is being copied. A
            // following layout that is not in the map is left as it is.
            for (const auto& duplicate : layoutCopies)
                if (const auto next = duplicate->nextPrintLayout();
                    next && layoutMap.contains(next->documentID()))
                    duplicate->setValueForKey(QStringLiteral("nextPrintLayout"),
                                              QVariant::fromValue(docstore::ModelPtr(
                                                  layoutMap.value(next->documentID()))));
            copy->setLayouts(layoutCopies);

            copy->setFormSearches(SearchList());
            for (const auto& search : formSearches()) {
                const auto duplicate = search->duplicateSearch();
                if (!duplicate) {
                    docstore::setError(error, docstore::kInternalError,
                                       QStringLiteral("The saved search %1 could not be copied")
                                           .arg(search->name()));
                    return false;
                }
                made.append(duplicate);
                duplicate->setName(search->name());
                for (const char* key : {"sortField1Direction", "sortField2Direction",
                                        "sortField3Direction", "groupFieldDirection"})
                    duplicate->setValueForKey(QString::fromLatin1(key),
                                              search->valueForKey(QString::fromLatin1(key)));
                // A fresh set for each top-level search. It is shared only by the recursion into
                // that search's own folder.
                QSet<QString> visiting;
                moveSearchToCopy(duplicate, copy, fieldMap, visiting);
                copy->addNewSearch(duplicate);
            }

            // The form's own references are read from the source and written as their copies.
            // Unlike the references of fields above, one that points outside the copied fields is
            // cleared, not kept.
            for (const char* key : {"sortField1", "sortField2", "sortField3", "groupField",
                                    "calcField", "recordColourField"}) {
                const QString name = QString::fromLatin1(key);
                copy->setValueForKey(name,
                                     QVariant::fromValue(asModel(mapped(fieldMap, toOne(name)))));
            }
            // The last step in the transaction. Its result is the block's result, so a failed save
            // fails the whole duplication.
            return QVBaseModel::saveAllModelsInDatabase(db, error);
        },
        error);
    if (ok)
        return copy;

    // Nothing of the copy is stored now; nothing of it may stay pending either, or the next
    // save of anything would write it after all.
    if (category && copy)
        if (const qsizetype at = category->forms().indexOf(copy); at >= 0)
            category->removeObjectFromFormsAtIndex(at);
    QList<docstore::ModelPtr> pending = factory->unsavedModels();
    // Adds created models that an earlier save took off the unsaved list. They are no longer
    // pending, but their state in memory dates from a save that was rolled back.
    for (const auto& model : made)
        if (model && !pending.contains(model))
            pending.append(model);
    for (const auto& model : pending) {
        // Models that were pending before the call are left alone, so edits the user had not yet
        // saved survive a failed duplication.
        if (!model || pendingBefore.contains(model.get()))
            continue;
        model->revisionID(); // puts back what the rolled-back saves changed
        model->discardChanges();
    }
    // Some steps return false without setting an error themselves. A more specific error that is
    // already set is kept.
    if (error && !error->isSet())
        docstore::setError(error, docstore::kInternalError,
                           QStringLiteral("The form could not be duplicated"));
    return nullptr;
}
