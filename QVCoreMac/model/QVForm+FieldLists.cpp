/*
 * Picks subsets of a form's fields for sorting, grouping, searching, formulas and the record
 * screens. Nearly all the methods start from fields() and keep its order, testing field types
 * through one shared filter; the lists hold the same field objects, not copies. The formula
 * pickers also reach into linked forms and tables, and write a parent onto the fields they find
 * there. The column list and the list view are cached: the first is checked against a field change
 * counter and the current field list, the second stays until clearListViewFields() drops it.
 */
#include "model/QVForm.h"

#include "model/QVField.h"
#include "utilities/QVConstants.h"

#include <algorithm>
#include <limits>

namespace {

using FieldList = QVForm::FieldList;
using Types = std::initializer_list<const char*>;

// Exact, case-sensitive match, so a type has to be spelled as in the tables below.
bool isOneOf(const QString& type, Types types)
{
    return std::any_of(types.begin(), types.end(),
                       [&](const char* t) { return type == QLatin1String(t); });
}

// Each entry is dereferenced without a test, so `fields` must hold no null pointers. The result
// keeps the source order, which callers that take the first match or sort stably build on.
template <class Predicate>
FieldList filteredFieldLists(const FieldList& fields, Predicate admit)
{
    FieldList result;
    for (const auto& field : fields)
        if (admit(*field))
            result.append(field);
    return result;
}

// A flag that a field never had counts as yes.
bool flagOrAbsentFieldLists(const QVField& field, const char* key)
{
    // A missing key gives an invalid variant, which is not the same as a stored false: only a
    // value that is present and reads as false leaves the field out.
    const QVariant value = field.valueForKey(QString::fromLatin1(key));
    return !value.isValid() || value.toBool();
}

// Shared by groupableFields() and replaceableFields(), so a type added here disappears from both.
constexpr Types kGroupExcluded = {"audio",        "photo",         "draw", "signature", "date_time",
                                  "date",         "time",          "form", "from_form", "section",
                                  "date_created", "date_modified", "table"};
constexpr Types kCalculationTypes = {
    "number", "check_mark", "rating", "date",  "date_time",     "time",         "calc",  "text",
    "note",   "web_site",   "email",  "phone", "date_modified", "date_created", "script"};
// Admitted for scripts on top of the calculation types; a type belongs in one of the two tables,
// not both.
constexpr Types kScriptOnlyTypes = {"photo", "file", "location"};

bool isCalculationType(const QString& type)
{
    return isOneOf(type, kCalculationTypes);
}

// Has the same signature as isCalculationType(), since fieldsForFormula() takes either one as a
// function pointer.
bool isScriptType(const QString& type)
{
    return isOneOf(type, kCalculationTypes) || isOneOf(type, kScriptOnlyTypes);
}

// A setting the list does not have comes back as an invalid variant. fieldsForList() reads that as
// "not shown" for the show flag and as "no position" for the sort number.
QVariant listSetting(const QVField& field, const QString& listKey, const QString& setting)
{
    return field.listSettings(listKey).value(setting);
}

} // namespace

// With `admit` true the listed types are kept, with false all the others. Callers passing false
// therefore take in a new field type by default, while callers passing true ignore it until it is
// listed.
FieldList QVForm::fieldsOfTypes(Types types, bool admit)
{
    return filteredFieldLists(fields(),
                    [&](const QVField& f) { return isOneOf(f.fieldType(), types) == admit; });
}

// --- Filters ---

FieldList QVForm::fieldsForType(const QString& fieldType)
{
    return filteredFieldLists(fields(), [&](const QVField& f) { return f.fieldType() == fieldType; });
}

FieldList QVForm::fieldsForContactFieldType(const QString& contactFieldType)
{
    return filteredFieldLists(fields(), [&](const QVField& f) {
        return f.valueForKey(QStringLiteral("contactFieldType")).toString() == contactFieldType;
    });
}

FieldList QVForm::exportableFields()
{
    return filteredFieldLists(fields(), [](const QVField& f) { return flagOrAbsentFieldLists(f, "shouldExport"); });
}

FieldList QVForm::emailableFields()
{
    return filteredFieldLists(fields(), [](const QVField& f) { return flagOrAbsentFieldLists(f, "shouldEmail"); });
}

FieldList QVForm::printableFields()
{
    return filteredFieldLists(fields(), [](const QVField& f) { return flagOrAbsentFieldLists(f, "shouldPrint"); });
}

// Computed afresh on every call; the member only keeps the latest result. The first entry matters:
// serializedEntity() writes it as the sort field when the form names none.
FieldList QVForm::sortableFields()
{
    m_sortableFields = fieldsOfTypes(
        {"signature", "draw", "audio", "photo", "from_form", "form", "table", "section"}, false);
    return m_sortableFields;
}

FieldList QVForm::groupableFields()
{
    m_groupableFields = fieldsOfTypes(kGroupExcluded, false);
    return m_groupableFields;
}

// Same exclusions as for grouping, and calc as well: a calc field can be grouped by but is not
// offered for replacing.
FieldList QVForm::replaceableFields()
{
    return filteredFieldLists(fields(), [](const QVField& f) {
        return !isOneOf(f.fieldType(), kGroupExcluded) && f.fieldType() != u"calc";
    });
}

FieldList QVForm::fullTextSearchableFields()
{
    return fieldsOfTypes({"audio", "photo", "date_time", "date", "time", "form", "from_form",
                          "section", "date_created", "date_modified", "number", "check_mark",
                          "table"},
                         false);
}

FieldList QVForm::joinableFields()
{
    return fieldsOfTypes({"audio", "photo", "time", "form", "from_form", "section", "date_created",
                          "date_modified", "note", "table", "signature", "file", "draw"},
                         false);
}

// Decides mainly by the attribute a field's type stores its value in, not by a type list as the
// other filters do.
FieldList QVForm::searchableFields()
{
    FieldList result;
    QStringList names;
    for (const auto& field : fields()) {
        const QString type = field->fieldType();
        const QString attribute = field->attributeNameForType();
        const bool createdOrModified = isOneOf(type, {"date_created", "date_modified"});
        // Created and modified dates pass even without an attribute name; other types without one
        // are dropped.
        if (attribute.isEmpty() && !createdOrModified)
            continue;
        bool admit = false;
        // A photo whose attribute is textValue fails here and in the branches below, so it stays
        // out.
        if (attribute == u"textValue" && type != u"photo")
            admit = true;
        else if (type == u"contact" || attribute == u"numberValue" ||
                 attribute == u"booleanValue" || attribute == u"dateValue")
            admit = true;
        else
            admit = createdOrModified || type == u"location";
        // Of several fields with the same name only the first admitted one is listed. The name is
        // recorded after the type test, so a rejected field does not block a later one of that
        // name.
        if (!admit || names.contains(field->name()))
            continue;
        names.append(field->name());
        result.append(field);
    }
    return result;
}

FieldList QVForm::dateFields()
{
    FieldList result = fieldsOfTypes({"date", "date_time", "date_created", "date_modified"}, true);
    result += filteredFieldLists(fields(), [](const QVField& f) {
        return f.fieldType() == u"calc" && f.formulaReturnType() == 2;
    });
    // Ordered by name, case-sensitively. With equal names the plain date types stay ahead of the
    // calc fields, because those were appended second and the sort is stable.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a->name().compare(b->name()) < 0; });
    return result;
}

FieldList QVForm::dateCreatedOrModifiedFields()
{
    return fieldsOfTypes({"date_created", "date_modified"}, true);
}

FieldList QVForm::dateTimeFields()
{
    return fieldsOfTypes({"date_time"}, true);
}

FieldList QVForm::locationFields()
{
    return fieldsOfTypes({"location"}, true);
}

FieldList QVForm::photoFields()
{
    return fieldsOfTypes({"photo"}, true);
}

FieldList QVForm::requiredFields()
{
    return filteredFieldLists(fields(), [](const QVField& f) { return f.isRequired(); });
}

// A missing pick list reads as an empty string and so counts as none.
FieldList QVForm::fieldsWithPickList()
{
    return filteredFieldLists(fields(), [](const QVField& f) {
        return !f.storedProperties().value(QStringLiteral("pickList")).toString().isEmpty();
    });
}

// Goes by type alone; a calc field counts whatever its formula returns.
FieldList QVForm::unlockedNumberFields()
{
    return fieldsOfTypes({"number", "calc", "rating", "check_mark"}, true);
}

FieldList QVForm::tableFields()
{
    return fieldsOfTypes({"table"}, true);
}

FieldList QVForm::linkToFormFields()
{
    return fieldsOfTypes({"form"}, true);
}

FieldList QVForm::linkFromFormFields()
{
    return fieldsOfTypes({"from_form"}, true);
}

// Leaves out tables as well as sections, which also holds for fieldsForList() when it is asked for
// no sections.
FieldList QVForm::fieldsWithoutSections()
{
    return fieldsOfTypes({"section", "table"}, false);
}

FieldList QVForm::calculationFields()
{
    return fieldsOfTypes({"calc"}, true);
}

FieldList QVForm::scriptFields()
{
    return fieldsOfTypes({"script"}, true);
}

FieldList QVForm::sectionFields()
{
    return fieldsOfTypes({"section"}, true);
}

// The calculation types without script; a change to one list usually needs a look at the other.
FieldList QVForm::fieldsForTableField()
{
    return fieldsOfTypes({"number", "check_mark", "rating", "date", "date_time", "time", "calc",
                          "text", "note", "web_site", "email", "phone", "date_created",
                          "date_modified"},
                         true);
}

FieldList QVForm::fieldsWithAggregateCalculation()
{
    const QStringList& aggregates = QVConstants::aggregateFunctions();
    return filteredFieldLists(fields(), [&](const QVField& f) { return aggregates.contains(f.calcType()); });
}

// --- Formula and script pickers ---

namespace {

// The form's own fields of the admitted types, then each link and table field followed by its
// linked fields of those types, which get it as their parent.
FieldList fieldsForFormula(QVForm& form, bool (*admitted)(const QString&))
{
    const auto admit = [&](const QVField& f) { return admitted(f.fieldType()); };
    const FieldList own = form.fields();
    FieldList result = filteredFieldLists(own, admit);
    // The parent is listed even when `linked` is empty. It cannot already be among the form's own
    // fields in the result, as form, from_form and table are in neither type table.
    const auto appendLinked = [&](const std::shared_ptr<QVField>& parent, const FieldList& linked) {
        result.append(parent);
        for (const auto& field : linked) {
            field->setParentField(parent);
            result.append(field);
        }
    };
    const auto linkedFieldsOf = [&](const QVField& link) {
        const auto linkedForm = link.linkToForm();
        FieldList linked = linkedForm ? filteredFieldLists(linkedForm->fields(), admit) : FieldList();
        // Clears a parent left by an earlier call, also for links that the caller then decides not
        // to list.
        for (const auto& field : linked)
            field->setParentField(nullptr);
        return linked;
    };
    for (const auto& field : own)
        if (field->fieldType() == u"from_form") {
            const FieldList linked = linkedFieldsOf(*field);
            // A link from the form itself would list the form's fields twice.
            if (field->linkToForm().get() != &form)
                appendLinked(field, linked);
        }
    for (const auto& field : own)
        if (field->fieldType() == u"form") {
            const FieldList linked = linkedFieldsOf(*field);
            // Other link types contribute neither the link field nor its linked fields.
            if (isOneOf(field->linkToFormType(), {"toMany", "manyToMany", "join"}))
                appendLinked(field, linked);
        }
    for (const auto& field : own)
        if (field->fieldType() == u"table") {
            FieldList subFields;
            // Sub-fields come from the table field's own relation, not from a linked form, so a
            // table needs no linkToForm().
            for (const auto& model : field->toMany(QStringLiteral("tableFields")))
                if (auto sub = std::dynamic_pointer_cast<QVField>(model); sub && admit(*sub))
                    subFields.append(sub);
            appendLinked(field, subFields);
        }
    return result;
}

} // namespace

FieldList QVForm::fieldsForCalculation()
{
    return fieldsForFormula(*this, isCalculationType);
}

FieldList QVForm::fieldsForScript()
{
    FieldList result = fieldsForFormula(*this, isScriptType);
    // A form link can lead back to this same form, and appendLinked() then gives the form's own
    // fields a parent. Clearing it here leaves them as top-level fields.
    for (const auto& field : fields())
        if (isScriptType(field->fieldType()))
            field->setParentField(nullptr);
    return result;
}

// --- Lists of the record screens ---

FieldList QVForm::fieldsForList(const QString& listKey, bool includeHiddenFields,
                                bool includeSections)
{
    // Without a list key there are no settings to read, so both flags are ignored and hidden
    // fields and sections are included.
    if (listKey.isEmpty())
        return fields();
    // Kept until a field changes or the field list does: the grid asks for its columns on
    // every reload and every column width, a sort over every field's settings each time.
    const quint64 generation = QVField::changeGeneration();
    // Part of the cache key: comparing it with an entry's source catches fields added, removed or
    // reordered.
    const FieldList source = fields();
    {
        // Held for the lookup only, not while the list is built. Two callers may thus build the
        // same list; the later one replaces the other's entry when it stores its own.
        const std::lock_guard lock(m_derivedSettingsLock);
        for (const FieldsForListEntry& entry : std::as_const(m_fieldsForListCache))
            if (entry.listKey == listKey && entry.includeHiddenFields == includeHiddenFields &&
                entry.includeSections == includeSections && entry.fieldGeneration == generation &&
                entry.source == source)
                return entry.fields;
    }
    const FieldList base = includeSections ? source : fieldsWithoutSections();
    FieldList result = base;
    if (!includeHiddenFields) {
        result = filteredFieldLists(base, [&](const QVField& f) {
            return listSetting(f, listKey, QStringLiteral("show")).toBool();
        });
        // A list with no field marked as shown, such as one never set up, shows all its fields
        // rather than nothing.
        if (result.isEmpty())
            result = base;
    }
    // Fields without a position come first.
    const auto position = [&](const QVField& f) {
        const QVariant sort = listSetting(f, listKey, QStringLiteral("sort"));
        return sort.isValid() && !sort.isNull() ? sort.toDouble()
                                                : -std::numeric_limits<double>::infinity();
    };
    // Stable, so fields with equal or no positions keep the form's order. Positions 2, none, 1
    // come out as none, 1, 2.
    std::stable_sort(result.begin(), result.end(),
                     [&](const auto& a, const auto& b) { return position(*a) < position(*b); });
    const std::lock_guard lock(m_derivedSettingsLock);
    // A few lists per form (the columns, each saved search's): the stale entries go first.
    m_fieldsForListCache.removeIf([&](const FieldsForListEntry& entry) {
        return entry.fieldGeneration != generation || entry.source != source ||
               (entry.listKey == listKey && entry.includeHiddenFields == includeHiddenFields &&
                entry.includeSections == includeSections);
    });
    m_fieldsForListCache.append({listKey, includeHiddenFields, includeSections, generation, source, result});
    return result;
}

// A section reaches to the next section field or the end of the form. For section A, text, hidden
// note, number, section B, asking for A gives text and number. A null section, or one not in this
// form, gives an empty list.
FieldList QVForm::fieldsWithinSectionField(const std::shared_ptr<QVField>& sectionField)
{
    const FieldList all = fields();
    const qsizetype start = sectionField ? all.indexOf(sectionField) : -1;
    FieldList result;
    if (start < 0)
        return result;
    for (qsizetype i = start + 1; i < all.size() && all[i]->fieldType() != u"section"; ++i)
        if (!all[i]->hideField())
            result.append(all[i]);
    return result;
}

// The result is kept until clearListViewFields(), so a change to a field's order, visibility or
// type shows only after that call.
FieldList QVForm::listViewFields()
{
    if (m_listViewFields)
        return *m_listViewFields;
    const FieldList all = fields();
    // A first field shown as a picture or a box does not count against the limit.
    qint64 count = !all.isEmpty() && isOneOf(all.first()->fieldType(),
                                             {"photo", "draw", "check_mark", "signature"})
                       ? -1
                       : 0;
    // With a limit of 3 and a visible photo first, the count runs from -1 to 3 and four fields are
    // taken; with a text field first, three.
    const qint64 limit = listViewFieldsCount();
    FieldList result;
    for (const auto& field : all) {
        if (count >= limit)
            break;
        if (field->fieldType() == u"section" || field->hideField())
            continue;
        result.append(field);
        ++count;
    }
    // Sorted after the cut: the form's order decides which fields make the list, sortOrder() only
    // how they are arranged.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
    m_listViewFields = result;
    return result;
}

void QVForm::clearListViewFields()
{
    // Nobody has read a list since the last reset, so there is nothing to announce.
    if (!m_listViewFields)
        return;
    // Reset before the notification, so that a listener asking for the list at once gets a new
    // one.
    m_listViewFields.reset();
    notifyChanged(QStringLiteral("listViewFields"));
}

QVariantList QVForm::listViewFieldsData()
{
    QVariantList data;
    for (const auto& field : listViewFields()) {
        const QString type = field->fieldType();
        if (field->documentID().isEmpty() || type.isEmpty())
            continue;
        data.append(QVariantMap{{QStringLiteral("documentID"), field->documentID()},
                                {QStringLiteral("fieldType"), type}});
    }
    return data;
}

// Positions count from 0 in list view order. Visibility is tested again because the cached list
// was filtered when it was built; an index out of range gives null.
std::shared_ptr<QVField> QVForm::fieldAtPosition(qsizetype position)
{
    const FieldList visible = filteredFieldLists(listViewFields(), [](const QVField& f) {
        return f.fieldType() != u"section" && !f.hideField();
    });
    return position >= 0 && position < visible.size() ? visible[position] : nullptr;
}

// Ignores case and returns the first match in form order. Only a null name is turned away early;
// an empty one is still compared with the field names.
std::shared_ptr<QVField> QVForm::fieldWithName(const QString& name)
{
    if (name.isNull())
        return nullptr;
    const QString wanted = name.toLower();
    for (const auto& field : fields())
        if (field->name().toLower() == wanted)
            return field;
    return nullptr;
}

std::shared_ptr<QVField> QVForm::fieldWithId(const QString& documentID)
{
    for (const auto& field : fields())
        if (field->documentID() == documentID)
            return field;
    return nullptr;
}

// Hidden fields are not skipped; a form of only sections and photos gives null.
std::shared_ptr<QVField> QVForm::firstField()
{
    for (const auto& field : fields())
        if (!isOneOf(field->fieldType(), {"section", "photo"}))
            return field;
    return nullptr;
}

// Only form and table fields count, not from_form. The answer is worked out from the current
// fields on each call and also written to the property, so calling this changes the form's values.
bool QVForm::hasLinkedFields()
{
    const bool linked = !fieldsOfTypes({"form", "table"}, true).isEmpty();
    setValue(QStringLiteral("hasLinkedFields"), linked);
    return linked;
}

// Writes its answer to the property on each call, as hasLinkedFields() does.
bool QVForm::hasAttachmentFields()
{
    const bool attachments =
        !fieldsOfTypes({"photo", "draw", "signature", "audio", "file"}, true).isEmpty();
    setValue(QStringLiteral("hasAttachmentFields"), attachments);
    return attachments;
}
