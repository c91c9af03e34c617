/*
 * Holds a pick list's stored properties, the list being edited and the values collected from a
 * field's records. The edited list exists in two forms, compact values and dictionaries, each
 * built from the other on demand; a change to one must drop the other. Some edits write the stored
 * "values" at once, the edits by several indexes change just the working list until it is stored.
 * When values are fetched from a field, a database view over that form's records supplies them and
 * replaces the working list on each read. Archives are checked completely before they change the
 * pick list.
 */
#include "model/QVPickList.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/EncodedValue.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <algorithm>
#include <cstring>
#include <mutex>

using docstore::PropertySpec;

namespace {

const QString kNamePickList = QStringLiteral("name");
const QString kSortOrderPickList = QStringLiteral("sortOrder");
const QString kDisplayAs = QStringLiteral("displayAs");
// Names the pick list's own entries and also, in the map function of the view, the dictionary of
// field values in a record.
const QString kValuesPickList = QStringLiteral("values");
const QString kValuesFetchedFromField = QStringLiteral("valuesFetchedFromField");
const QString kFormPickList = QStringLiteral("form");
const QString kFieldPickList = QStringLiteral("field");
const QString kDateModifiedPickList = QStringLiteral("dateModified");
const QString kBentoId = QStringLiteral("bentoId");
const QString kFields = QStringLiteral("fields");
const QString kMutableValues = QStringLiteral("mutableValues");
const QString kValuesColourMap = QStringLiteral("valuesColourMap");
const QString kFieldValues = QStringLiteral("fieldValues");
const QString kSelectedForm = QStringLiteral("selectedForm");
const QString kFormFields = QStringLiteral("formFields");
const QString kValuePickList = QStringLiteral("value");
const QString kValueColourPickList = QStringLiteral("valueColour");

const QString kArchiveVersionKey = QStringLiteral("version");
const QString kArchiveIsMultiSelect = QStringLiteral("isMultiSelect");
// The version toArchive writes and the highest one readArchive accepts.
constexpr int kArchiveVersionPickList = 1;
const QString kErrorDomainPickList = QStringLiteral("QVPickList");
// Codes readArchive reports: the first for content of the wrong shape, the second for a version
// above the known one.
enum ArchiveErrorPickList
{
    DamagedArchive = 1,
    NewerArchive = 2,
};

// Display mode keys and the computed tests that read them.
const char* const kModeTests[][2] = {
    {"isSingleSelect", "single"}, {"isMultiSelect", "multi"},  {"isComboBox", "combo"},
    {"isPopupButton", "popup"},   {"isRadioButtons", "radio"}, {"isCheckboxes", "check"},
};

// The computed properties name the stored key they are derived from. The mode tests are added from
// the same table computedValue searches, so a new mode needs one row there and works in both
// places.
QList<PropertySpec> pickListProperties()
{
    using P = PropertySpec;
    QList<PropertySpec> properties = {
        P::text(kNamePickList),
        P::number(kSortOrderPickList),
        P::text(kDisplayAs),
        P::list(kValuesPickList),
        P::boolean(kValuesFetchedFromField),
        P::toOne(kFormPickList, QStringLiteral("QVForm")),
        P::toOne(kFieldPickList, QStringLiteral("QVField")),
        P::date(kDateModifiedPickList),
        P::text(kBentoId),
        P::toMany(kFields, QStringLiteral("QVField"), QStringLiteral("pickList")),
        P::computedFrom(kSelectedForm, {kFormPickList}),
        P::computedFrom(kFormFields, {kFormPickList}),
    };
    for (const auto& test : kModeTests)
        properties.append(P::computedFrom(QString::fromLatin1(test[0]), {kDisplayAs}));
    return properties;
}

// The stored "values" of a list whose working list is compact: written as JSON straight from
// the compact values, with the dictionaries built only for a reader who asks for them. The
// bytes are those the list of dictionaries is written as.
class PickListStoredValues final : public docstore::EncodedValue
{
public:
    explicit PickListStoredValues(QVPickList::Values values) : m_values(std::move(values)) {}

    // Appends to text that may already be in `out`. On failure `out` is cut back to its former
    // length, so the caller finds no half-written list. The text "Red" with the colour "#f00"
    // becomes {"value":"Red","valueColour":"#f00"}.
    bool appendJSON(QByteArray& out, QString* why) const override
    {
        static const QByteArray valueKey = QByteArrayLiteral("{\"value\":");
        static const QByteArray colourKey = QByteArrayLiteral(",\"valueColour\":");
        // Written once: a model saves its stored values again with every other change, and a
        // list the same as the stored one stays the stored one. The text is far smaller than
        // the dictionaries it stands for.
        if (!m_json.isNull()) {
            out.append(m_json);
            return true;
        }
        const qsizetype start = out.size();
        const auto fail = [&](const QString& reason) {
            out.truncate(start);
            if (why && !reason.isEmpty())
                *why = reason;
            return false;
        };
        const QString unpaired = QStringLiteral("a string with an unpaired UTF-16 surrogate");
        out.append('[');
        for (qsizetype i = 0; i < m_values.size(); ++i) {
            if (i > 0)
                out.append(',');
            const QVPickList::Value& value = m_values.at(i);
            // An entry that did not fit the compact form goes through the general encoder, which
            // gives its own reason when it fails.
            if (value.isWhole()) {
                QString reason;
                if (!docstore::CanonicalJSON::encode(value.whole(), out, &reason))
                    return fail(reason);
                continue;
            }
            out.append(valueKey);
            if (!docstore::appendJSONString(out, value.text))
                return fail(unpaired);
            if (value.hasColour()) {
                out.append(colourKey);
                if (!docstore::appendJSONString(out, value.colour()))
                    return fail(unpaired);
            }
            out.append('}');
        }
        out.append(']');
        // Kept after a complete run, and from `start` on, so text that stood in `out` before the
        // list is not included. After a failure nothing is kept and the next call encodes again.
        m_json = out.mid(start);
        return true;
    }

    // The dictionaries are built on the first request and then reused; `call_once` makes
    // concurrent first readers wait for one build.
    QVariant plainValue() const override
    {
        std::call_once(m_plainMade, [this] { m_plain = QVPickList::entriesFromValues(m_values); });
        return m_plain;
    }

    // Compares in the cheapest way the other value permits: compact lists directly, a plain list
    // entry by entry without building dictionaries, and other encoded values through their plain
    // form.
    bool sameAs(const QVariant& other) const override
    {
        if (const docstore::EncodedValue* held = docstore::heldEncodedValue(other)) {
            if (const auto* list = dynamic_cast<const PickListStoredValues*>(held))
                return list == this || list->m_values == m_values;
            return docstore::sameStoredValue(held->plainValue(), plainValue());
        }
        if (other.typeId() != QMetaType::QVariantList)
            return false;
        // Reads the list in place instead of copying it, which is valid because the type was
        // checked just above.
        const auto& entries = *static_cast<const QVariantList*>(other.constData());
        if (entries.size() != m_values.size())
            return false;
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (!m_values.at(i).matchesEntry(entries.at(i)))
                return false;
        return true;
    }

private:
    // Constant, so the JSON and the dictionaries made from it cannot go out of date.
    const QVPickList::Values m_values;
    // Null until written. An empty list is written as "[]", so it is not mistaken for one not yet
    // written.
    mutable QByteArray m_json;
    mutable std::once_flag m_plainMade;
    mutable QVariantList m_plain;
};

// `is_sorted` lets equal neighbours pass, so they are looked for separately: 1, 3, 4 passes, 3, 1
// and 1, 1 fail, and an empty list passes.
bool isAscendingWithoutRepeats(const QList<qsizetype>& indexes)
{
    return std::is_sorted(indexes.begin(), indexes.end()) &&
           std::adjacent_find(indexes.begin(), indexes.end()) == indexes.end();
}

} // namespace

const docstore::ModelClass& QVPickList::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVPickList"), QStringLiteral("pik-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVPickList>(), pickListProperties());
    return modelClass;
}

void QVPickList::didInitialize()
{
    QVBaseModel::didInitialize();
    // Defaults go to new pick lists alone; one loaded from the database keeps its own name and
    // mode.
    if (isNew()) {
        setName(qv::localized("New Pick List"));
        setDisplayAs(QStringLiteral("single"));
    }
    // The selected form is `form` itself; its field choice is made when first read.
}

void QVPickList::willSave()
{
    setValue(kDateModifiedPickList, IcuSupport::now());
    QVBaseModel::willSave();
}

// Answers the mode tests from the table, then the two keys about the source form, and leaves other
// keys to the base class. Form and fields are wrapped as general model types, so a reader by key
// need not know the concrete classes.
QVariant QVPickList::computedValue(const QString& key) const
{
    for (const auto& test : kModeTests)
        if (key == QLatin1String(test[0]))
            return isDisplayMode(test[1]);
    if (key == kSelectedForm)
        return QVariant::fromValue(docstore::ModelPtr(selectedForm()));
    if (key == kFormFields) {
        docstore::ModelList list;
        for (const auto& field : formFields())
            list.append(field);
        return QVariant::fromValue(list);
    }
    return QVBaseModel::computedValue(key);
}

// --- Stored keys ---

QString QVPickList::name() const
{
    return textValue(kNamePickList);
}
void QVPickList::setName(const QString& name)
{
    setValue(kNamePickList, name);
}
double QVPickList::sortOrder() const
{
    return doubleValue(kSortOrderPickList);
}
void QVPickList::setSortOrder(double sortOrder)
{
    setValue(kSortOrderPickList, sortOrder);
}
QString QVPickList::displayAs() const
{
    return textValue(kDisplayAs);
}
void QVPickList::setDisplayAs(const QString& displayAs)
{
    setValue(kDisplayAs, displayAs);
}
// The stored list, which lacks edits made by insertMutableValues or removeMutableValuesAtIndexes
// until the working list is stored.
QVariantList QVPickList::values() const
{
    return valueForKey(kValuesPickList).toList();
}
// Writes the stored property and leaves the working list and the colour map alone; code that
// replaces the values this way has to drop those caches itself, as readArchive does.
void QVPickList::setValues(const QVariantList& values)
{
    setValue(kValuesPickList, values);
}
bool QVPickList::valuesFetchedFromField() const
{
    return boolValue(kValuesFetchedFromField);
}
void QVPickList::setValuesFetchedFromField(bool fetched)
{
    setValue(kValuesFetchedFromField, fetched);
}
std::shared_ptr<QVForm> QVPickList::form() const
{
    return std::dynamic_pointer_cast<QVForm>(toOne(kFormPickList));
}
void QVPickList::setForm(const std::shared_ptr<QVForm>& form)
{
    setToOne(kFormPickList, form);
    // The cached fields belong to the previous form, so formFields must read them again.
    m_formFields.reset();
}
std::shared_ptr<QVField> QVPickList::field() const
{
    return std::dynamic_pointer_cast<QVField>(toOne(kFieldPickList));
}
void QVPickList::setField(const std::shared_ptr<QVField>& field)
{
    setToOne(kFieldPickList, field);
}
QDateTime QVPickList::dateModified() const
{
    return valueForKey(kDateModifiedPickList).toDateTime();
}
QString QVPickList::bentoId() const
{
    return textValue(kBentoId);
}
void QVPickList::setBentoId(const QString& bentoId)
{
    setValue(kBentoId, bentoId);
}

// Returns a list of its own, so a caller may detach fields from the pick list while going through
// it, as deleteFromDatabase does.
QList<std::shared_ptr<QVField>> QVPickList::fields() const
{
    QList<std::shared_ptr<QVField>> fields;
    for (const docstore::ModelPtr& model : toMany(kFields))
        if (auto field = std::dynamic_pointer_cast<QVField>(model))
            fields.append(std::move(field));
    return fields;
}

// --- Display modes ---

bool QVPickList::isDisplayMode(const char* mode) const
{
    // An exact, case-sensitive match, so with no mode set or an unknown one each of the tests
    // below is false.
    return displayAs() == QLatin1String(mode);
}
bool QVPickList::isSingleSelect() const
{
    return isDisplayMode("single");
}
bool QVPickList::isMultiSelect() const
{
    return isDisplayMode("multi");
}
bool QVPickList::isComboBox() const
{
    return isDisplayMode("combo");
}
bool QVPickList::isPopupButton() const
{
    return isDisplayMode("popup");
}
bool QVPickList::isRadioButtons() const
{
    return isDisplayMode("radio");
}
bool QVPickList::isCheckboxes() const
{
    return isDisplayMode("check");
}

// --- Source form and field ---

void QVPickList::setSelectedForm(const docstore::ModelPtr& model)
{
    const auto form = std::dynamic_pointer_cast<QVForm>(model);
    // A null model or one that is no form is ignored, so the source form cannot be cleared this
    // way.
    if (!form)
        return;
    // Compared by document id, so choosing the same form again does not write the property, even
    // through another object.
    if (!this->form() || this->form()->documentID() != form->documentID())
        setForm(form);
    // Done for the same form too, so choosing it again reads its fields afresh.
    m_formFields.reset();
    notifyChanged(kFormFields);
}

QList<std::shared_ptr<QVField>> QVPickList::formFields() const
{
    // An unset cache means not read yet. A pick list without a form caches an empty list, which is
    // not computed again until setForm or setSelectedForm drops it.
    if (!m_formFields) {
        const auto form = this->form();
        m_formFields = form ? form->groupableFields() : QList<std::shared_ptr<QVField>>();
    }
    return *m_formFields;
}

// --- Compact values ---

QVPickList::Value QVPickList::Value::fromEntry(const QVariant& entry)
{
    // Chooses the compact form for a dictionary with a text "value" and at most a text
    // "valueColour"; whatever else comes in is kept whole, so that toEntry can return it without
    // loss.
    Value value;
    if (entry.typeId() == QMetaType::QVariantMap) {
        const auto& map = *static_cast<const QVariantMap*>(entry.constData());
        const auto text = map.constFind(kValuePickList);
        const auto colour = map.constFind(kValueColourPickList);
        const bool textOnly = text != map.constEnd() && text->typeId() == QMetaType::QString;
        // The size check finds extra keys: {"value": "Red", "note": 1} has no colour but two keys,
        // so it is kept whole and "note" survives. {"value": 5} is kept whole as well, since its
        // value is not a text.
        const bool colourFits = colour == map.constEnd()
                                    ? map.size() == 1
                                    : colour->typeId() == QMetaType::QString && map.size() == 2;
        if (textOnly && colourFits) {
            value.text = *static_cast<const QString*>(text->constData());
            if (colour != map.constEnd())
                value.setColour(*static_cast<const QString*>(colour->constData()));
            return value;
        }
    }
    auto extras = std::make_shared<Extras>();
    extras->isWhole = true;
    extras->whole = entry;
    value.m_extras = std::move(extras);
    return value;
}

void QVPickList::Value::setColour(const QString& colour)
{
    // A whole entry is changed as a dictionary and classified again, so it can become compact:
    // {"value": "Red", "valueColour": 5} given the colour "#f00" now fits.
    if (isWhole()) {
        QVariantMap entry = whole().toMap();
        entry.insert(kValueColourPickList, colour);
        *this = fromEntry(entry);
        return;
    }
    // A new object is made instead of changing the present one, because copies of this value may
    // share it and would change colour too.
    auto extras = std::make_shared<Extras>();
    extras->colour = colour;
    extras->hasColour = true;
    m_extras = std::move(extras);
}

void QVPickList::Value::removeColour()
{
    if (isWhole()) {
        QVariantMap entry = whole().toMap();
        entry.remove(kValueColourPickList);
        *this = fromEntry(entry);
        return;
    }
    // A compact value keeps nothing but its colour in the extras, so dropping them is enough and
    // leaves the text.
    m_extras.reset();
}

// The reverse of fromEntry: a whole entry comes back as it was, and a compact one gets a colour
// key just when it has a colour.
QVariant QVPickList::Value::toEntry() const
{
    if (isWhole())
        return m_extras->whole;
    QVariantMap entry;
    entry[kValuePickList] = text;
    if (hasColour())
        entry[kValueColourPickList] = m_extras->colour;
    return entry;
}

// For a whole entry the "value" is converted to text, so {"value": 5} gives "5"; an entry that is
// no dictionary gives an empty text.
QString QVPickList::Value::valueText() const
{
    return isWhole() ? m_extras->whole.toMap().value(kValuePickList).toString() : text;
}

// Gives the answer of comparing with toEntry without building a dictionary for each entry, which
// counts when long lists are compared.
bool QVPickList::Value::matchesEntry(const QVariant& entry) const
{
    if (isWhole())
        return entry == m_extras->whole;
    if (entry.typeId() != QMetaType::QVariantMap)
        return false;
    const auto& map = *static_cast<const QVariantMap*>(entry.constData());
    // The exact size rules out additional keys, so the lookups below need to check just the known
    // ones.
    if (map.size() != (hasColour() ? 2 : 1))
        return false;
    const auto found = map.constFind(kValuePickList);
    if (found == map.constEnd() || found->typeId() != QMetaType::QString ||
        *static_cast<const QString*>(found->constData()) != text)
        return false;
    if (!hasColour())
        return true;
    const auto foundColour = map.constFind(kValueColourPickList);
    return foundColour != map.constEnd() && foundColour->typeId() == QMetaType::QString &&
           *static_cast<const QString*>(foundColour->constData()) == m_extras->colour;
}

bool QVPickList::Value::operator==(const Value& other) const
{
    // fromEntry keeps an entry whole just when it does not fit the compact form, so a whole and a
    // compact value cannot stand for the same entry.
    if (isWhole() || other.isWhole())
        return isWhole() && other.isWhole() && m_extras->whole == other.m_extras->whole;
    // Lists of thousands are compared whole (a stored list against the working one): equal
    // texts are told by their units alone, with no ordering comparison, and shared ones by
    // their address.
    const qsizetype size = text.size();
    const bool sameText =
        size == other.text.size() &&
        (text.constData() == other.text.constData() ||
         std::memcmp(text.constData(), other.text.constData(), size_t(size) * sizeof(QChar)) == 0);
    // Having an empty colour differs from having none, because the two are stored as different
    // dictionaries.
    return sameText && hasColour() == other.hasColour() &&
           (!hasColour() || m_extras->colour == other.m_extras->colour);
}

// Converts one for one and in order, so an index means the same entry in both forms of the list.
QVPickList::Values QVPickList::valuesFromEntries(const QVariantList& entries)
{
    Values values;
    values.reserve(entries.size());
    for (const QVariant& entry : entries)
        values.append(Value::fromEntry(entry));
    return values;
}

QVariantList QVPickList::entriesFromValues(const Values& values)
{
    QVariantList entries;
    entries.reserve(values.size());
    for (const Value& value : values)
        entries.append(value.toEntry());
    return entries;
}

// --- Working list ---

QVariantList QVPickList::mutableValues()
{
    // With a source form and field the list is replaced by the field's values on each call, so
    // edits to it do not last. The compact form is dropped with it, since it would describe the
    // previous list.
    if (valuesFetchedFromField() && form() && field()) {
        m_mutableValues = fieldValues();
        m_workingList.reset();
        return *m_mutableValues;
    }
    if (!m_mutableValues) {
        // The compact list comes first because it may hold edits that the stored values lack.
        if (m_workingList) {
            m_mutableValues = entriesFromValues(*m_workingList);
        } else {
            QVariantList list;
            // Stored items that are no dictionaries are left out, so indexes count the filtered
            // list: from "x" and {"value": "A"}, the entry A has index 0.
            for (const QVariant& entry : values())
                if (entry.typeId() == QMetaType::QVariantMap)
                    list.append(entry);
            m_mutableValues = std::move(list);
        }
    }
    return *m_mutableValues;
}

// Returns the compact list itself for editing, building it from the dictionaries when needed. A
// caller that changes it must reset `m_mutableValues`, or mutableValues would go on returning the
// dictionaries from before the change.
QVPickList::Values& QVPickList::compactWorkingList()
{
    // Fetched values are read afresh each time, as mutableValues reads them.
    if (valuesFetchedFromField() && form() && field())
        mutableValues();
    if (!m_workingList)
        m_workingList = valuesFromEntries(mutableValues());
    return *m_workingList;
}

QVPickList::Values QVPickList::workingList()
{
    // Returns a copy, so changes to it take effect only once they are passed to setWorkingList.
    return compactWorkingList();
}

void QVPickList::setWorkingList(const Values& values)
{
    m_workingList = values;
    m_mutableValues.reset();
    storeWorkingList();
    notifyChanged(kMutableValues);
}

// Stores the form that is present, the compact one first. At least one of the two must be set,
// because without a compact list the dictionaries are read unchecked; the callers set or build one
// beforehand.
void QVPickList::storeWorkingList()
{
    if (!m_workingList) {
        setValues(*m_mutableValues);
        return;
    }
    // The stored value gets its own copy of the list, so later edits to the working list do not
    // reach into what is stored.
    setValue(kValuesPickList, QVariant::fromValue(docstore::EncodedValuePtr(
                                  std::make_shared<PickListStoredValues>(*m_workingList))));
}

void QVPickList::setMutableValues(const QVariantList& values)
{
    m_mutableValues = values;
    // Must come before storing, since storeWorkingList prefers the compact list and would write
    // the old one back.
    m_workingList.reset();
    storeWorkingList();
    notifyChanged(kMutableValues);
}

void QVPickList::insertObject(const QVariantMap& value, qsizetype index)
{
    Values& list = compactWorkingList();
    // The index may equal the size, which appends: a list of three takes 0 to 3. Other indexes are
    // ignored, and nothing is stored or announced.
    if (index < 0 || index > list.size())
        return;
    list.insert(index, Value::fromEntry(value));
    m_mutableValues.reset();
    storeWorkingList();
    notifyChanged(kMutableValues);
}

void QVPickList::removeObjectFromMutableValuesAtIndex(qsizetype index)
{
    Values& list = compactWorkingList();
    // Here the size itself is out of range, so a list of three takes 0 to 2.
    if (index < 0 || index >= list.size())
        return;
    list.removeAt(index);
    m_mutableValues.reset();
    storeWorkingList();
    notifyChanged(kMutableValues);
}

// Adds several entries to the working list without storing it; values() shows them once the list
// is passed to setMutableValues or setWorkingList. Lists of different length, and indexes that
// repeat or do not ascend, are refused as a whole.
void QVPickList::insertMutableValues(const QVariantList& values, const QList<qsizetype>& indexes)
{
    // Called to make sure `m_workingList` is filled, as it is read directly below.
    compactWorkingList();
    if (values.size() != indexes.size() || !isAscendingWithoutRepeats(indexes))
        return;
    // Each index is a position in the final list, so every one must fit the list as it grows.
    Values list = *m_workingList;
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        // Inserting X and Y at 0 and 3 into A, B gives X, A, B first, whose size 3 lets Y go to
        // the end. At 0 and 4 the second index does not fit, and because a copy is being filled
        // the working list stays as it was.
        if (indexes[i] < 0 || indexes[i] > list.size())
            return;
        list.insert(indexes[i], Value::fromEntry(values[i]));
    }
    m_workingList = std::move(list);
    m_mutableValues.reset();
    notifyChanged(kMutableValues);
}

// Removes several entries from the working list without storing it, or none when an index does not
// fit.
void QVPickList::removeMutableValuesAtIndexes(const QList<qsizetype>& indexes)
{
    Values& list = compactWorkingList();
    if (!isAscendingWithoutRepeats(indexes) || indexes.isEmpty())
        return;
    // The indexes ascend, so checking the first and the last covers those between them.
    if (indexes.first() < 0 || indexes.last() >= list.size())
        return;
    // From the back, so that removals do not shift the positions still to come: taking 1 and 3 out
    // of A, B, C, D removes D, then B, and leaves A, C.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        list.removeAt(*it);
    m_mutableValues.reset();
    notifyChanged(kMutableValues);
}

// Discards edits that were not stored; the next read starts again from the stored values or from
// the source field.
void QVPickList::resetMutableValues()
{
    m_workingList.reset();
    m_mutableValues.reset();
    m_valuesColourMap.reset();
    notifyChanged(kMutableValues);
    notifyChanged(kValuesColourMap);
}

// Maps the text of a stored value to its colour. The map is kept until resetMutableValues,
// saveChangesInDatabase or readArchive drops it, so edits in between do not show in it.
QVariantMap QVPickList::valuesColourMap()
{
    if (!m_valuesColourMap) {
        QVariantMap map;
        for (const QVariant& item : values()) {
            const QVariantMap entry = item.toMap();
            const QVariant value = entry.value(kValuePickList);
            const QVariant colour = entry.value(kValueColourPickList);
            // An entry without a value or without a colour gets no place in the map, unlike an
            // empty colour, which is entered as "clear".
            if (value.isNull() || colour.isNull())
                continue;
            // When a value is listed twice, the later entry's colour replaces the earlier one.
            map.insert(value.toString(), StringExtensions::isEmptyString(colour)
                                             ? QStringLiteral("clear")
                                             : colour.toString());
        }
        m_valuesColourMap = std::move(map);
    }
    return *m_valuesColourMap;
}

// --- Values fetched from a field ---

QString QVPickList::fieldValuesViewName() const
{
    // The document id gives each pick list a view of its own, which is why deleteFromDatabase can
    // delete the view together with the pick list.
    return QStringLiteral("values-%1").arg(documentID());
}

// Finds the pick list's view and defines it again when it has no map function or its source
// changed. Null without a database or a view, which callers have to expect.
std::shared_ptr<docstore::View> QVPickList::fieldValuesView()
{
    const auto db = database();
    if (!db)
        return nullptr;
    const auto view = db->view(fieldValuesViewName());
    if (!view)
        return nullptr;
    const auto sourceForm = form();
    const auto sourceField = field();
    const QString formID = sourceForm ? sourceForm->documentID() : QString();
    const QString fieldID = sourceField ? sourceField->documentID() : QString();
    // The digest names the source, so choosing another form or field rebuilds the index.
    const QString version =
        sourceForm && sourceField
            ? Utilities::stringToSHA1(QStringLiteral("%1-%2").arg(formID, fieldID))
            : QStringLiteral("1.1");
    if (!view->hasMapFunction() || view->version() != version || view->documentType() != formID) {
        view->setDocumentType(formID);
        // The field id is captured by value, so the map function does not depend on this pick list
        // staying alive.
        view->setMapReduce(
            [fieldID](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                if (fieldID.isEmpty())
                    return;
                // In a record, "values" is a dictionary keyed by field id. With {"values": {id:
                // "Red"}} the row's key is "Red"; numbers, lists and empty texts give no row.
                const QVariant values = document.value(kValuesPickList);
                if (values.typeId() != QMetaType::QVariantMap)
                    return;
                const QVariant value = values.toMap().value(fieldID);
                if (value.typeId() == QMetaType::QString &&
                    StringExtensions::isNotEmptyString(value.toString()))
                    emitRow(value, QVariant());
            },
            docstore::View::countReduce(), version);
    }
    return view;
}

std::unique_ptr<docstore::Query> QVPickList::fieldValuesQuery()
{
    const auto view = fieldValuesView();
    if (!view)
        return nullptr;
    auto query = view->createQuery();
    // Asks for the single rows without the count; fieldValues turns this off again because it
    // wants them grouped.
    query->setMapOnly(true);
    return query;
}

// Returns the distinct texts of the source field as entries without a colour. A query that cannot
// be made or that fails gives an empty list, not an error.
const QVariantList& QVPickList::fieldValues()
{
    // An empty result does not count as cached, so the query runs again on the next call and picks
    // up values added since.
    if (!m_fieldValues.isEmpty())
        return m_fieldValues;
    QVariantList list;
    if (auto query = fieldValuesQuery()) {
        query->setMapOnly(false);
        // Grouping joins rows with the same key: records holding Red, Blue and Red give one entry
        // for Blue and one for Red. The count itself is not used.
        query->setGroupLevel(1);
        if (const auto rows = query->run())
            for (const docstore::QueryRow& row : *rows)
                if (!row.key.isNull())
                    list.append(QVariantMap{{kValuePickList, row.key.toString()}});
    }
    m_fieldValues = std::move(list);
    return m_fieldValues;
}

// Replaces the cached field values. An empty list makes the next fieldValues call query again,
// while other lists are used as given.
void QVPickList::setFieldValues(const QVariantList& values)
{
    m_fieldValues = values;
    notifyChanged(kFieldValues);
    if (!valuesFetchedFromField())
        return;
    // The row is not used. Getting the query goes through fieldValuesView, which defines the view
    // again if the source form or field has changed.
    if (auto query = fieldValuesQuery()) {
        query->setLimit(1);
        query->run();
    }
    // While values are fetched, the working list is a copy of the former field values and has to
    // be rebuilt from the new ones.
    m_workingList.reset();
    m_mutableValues.reset();
    notifyChanged(kMutableValues);
}

// --- Persistence ---

bool QVPickList::saveChangesInDatabase()
{
    // Saves the stored properties; edits that exist just in the working list have to be stored
    // before this call.
    setValue(kDateModifiedPickList, IcuSupport::now());
    m_valuesColourMap.reset();
    return save();
}

bool QVPickList::deleteFromDatabase(QVError* error)
{
    // Taken at the start because the view is still to be removed after the document is gone.
    const auto db = database();
    if (db) {
        // The fields lose their reference before the document is deleted, so they do not point to
        // a pick list that no longer exists; one transaction groups these saves.
        db->inTransaction([this] {
            for (const auto& field : fields()) {
                field->setValueForKey(QStringLiteral("pickList"), QVariant());
                field->save();
            }
            return true;
        });
    }
    // If the document cannot be deleted, the pick list remains and so does its view.
    if (!deleteDocument(error))
        return false;
    // The index of fetched values belongs to this pick list alone.
    if (db)
        if (const auto view = db->existingView(fieldValuesViewName()))
            view->deleteView();
    return true;
}

// --- Archive ---

QVariantMap QVPickList::toArchive() const
{
    // The values are the stored ones, without pending edits of the working list. "isMultiSelect"
    // repeats what "displayAs" says as a yes or no.
    QVariantMap archive = {{kArchiveVersionKey, kArchiveVersionPickList},
                           {kValuesPickList, values()},
                           {kArchiveIsMultiSelect, isMultiSelect()}};
    const QVariantMap stored = storedProperties();
    // Properties that are not set are left out, so readArchive leaves them alone in the pick list
    // it fills.
    for (const QString& key : {kNamePickList, kSortOrderPickList, kDisplayAs})
        if (const QVariant value = stored.value(key); value.isValid() && !value.isNull())
            archive.insert(key, value);
    return archive;
}

// Checks the whole archive before calling the first setter, so a refused archive leaves the pick
// list unchanged. Keys that are missing are accepted and keep their present values.
bool QVPickList::readArchive(const QVariant& archive, QVError* error)
{
    auto damaged = [error](const QString& why) {
        return QVError::set(error, kErrorDomainPickList, DamagedArchive,
                            QStringLiteral("The saved pick list is damaged: %1.").arg(why));
    };
    if (archive.typeId() != QMetaType::QVariantMap)
        return damaged(QStringLiteral("it is not a dictionary"));
    const QVariantMap map = archive.toMap();
    // An archive without a version is accepted and read like the current one.
    if (const QVariant version = map.value(kArchiveVersionKey); version.isValid()) {
        bool isNumber = false;
        const qlonglong number = version.toLongLong(&isNumber);
        // The conversion also succeeds for true and for the text "1", so these types are refused
        // by name.
        if (!isNumber || version.typeId() == QMetaType::Bool ||
            version.typeId() == QMetaType::QString)
            return damaged(QStringLiteral("its version is not a number"));
        // With the known version 1, an archive of version 2 is refused as newer, not as damaged,
        // so the user gets the fitting message.
        if (number > kArchiveVersionPickList)
            return QVError::set(error, kErrorDomainPickList, NewerArchive,
                                QStringLiteral("The saved pick list was made by a newer version."));
    }
    // A missing key passes; the check concerns the type of what is there.
    auto hasKind = [&map](const QString& key, QMetaType::Type kind) {
        const auto found = map.constFind(key);
        return found == map.constEnd() || found->typeId() == kind;
    };
    const QVariant sortOrder = map.value(kSortOrderPickList);
    // Texts and truth values would convert to a number too, so they are excluded before asking for
    // the conversion.
    const bool sortOrderIsNumber =
        !sortOrder.isValid() ||
        (sortOrder.typeId() != QMetaType::Bool && sortOrder.typeId() != QMetaType::QString &&
         sortOrder.canConvert<double>());
    if (!hasKind(kNamePickList, QMetaType::QString))
        return damaged(QStringLiteral("\"name\" is not a text"));
    if (!hasKind(kDisplayAs, QMetaType::QString))
        return damaged(QStringLiteral("\"displayAs\" is not a text"));
    if (!hasKind(kValuesPickList, QMetaType::QVariantList))
        return damaged(QStringLiteral("\"values\" is not a list"));
    if (!sortOrderIsNumber)
        return damaged(QStringLiteral("\"sortOrder\" is not a number"));
    // One bad entry refuses the archive; the list is not taken over in part.
    for (const QVariant& entry : map.value(kValuesPickList).toList())
        if (entry.typeId() != QMetaType::QVariantMap)
            return damaged(QStringLiteral("a value is not a dictionary"));

    if (map.contains(kNamePickList))
        setName(map.value(kNamePickList).toString());
    if (map.contains(kValuesPickList))
        setValues(map.value(kValuesPickList).toList());
    if (sortOrder.isValid())
        setSortOrder(sortOrder.toDouble());
    if (map.contains(kDisplayAs))
        setDisplayAs(map.value(kDisplayAs).toString());
    // The setters above changed the stored properties alone. Without these resets mutableValues
    // and valuesColourMap would still answer with the content from before the archive.
    m_workingList.reset();
    m_mutableValues.reset();
    m_valuesColourMap.reset();
    return true;
}
