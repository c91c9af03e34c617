#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/NumberFormatter.h"
#include "utilities/StringExtensions.h"

#include "docstore/model/JSONDate.h"

#include <cmath>

namespace {

const QString kDateValues = QStringLiteral("date");

bool isTextValues(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

bool isDictionaryValues(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool isArrayValues(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// What a stored dictionary can hold; anything else (images, raw bytes, NaN and the
// infinities, which JSON has no form for) would make the record's save fail.
bool isStorable(const QVariant& value)
{
    if (StringExtensions::isNumber(value))
        return std::isfinite(StringExtensions::doubleValue(value));
    return isTextValues(value) || isDictionaryValues(value) || isArrayValues(value);
}

// The cached section title is taken from the group field, else sort field 1.
bool ordersSections(const QVFormEntry& record, const std::shared_ptr<QVField>& field)
{
    const auto form = record.form();
    if (!form || !field)
        return false;
    for (const auto& candidate : {form->groupField(), form->sortField1()})
        if (candidate && candidate->documentID() == field->documentID())
            return true;
    return false;
}

} // namespace

QVariantMap QVFormEntry::mutableValues()
{
    if (!m_mutableValues)
        m_mutableValues = values();
    return *m_mutableValues;
}

void QVFormEntry::setMutableValues(const std::optional<QVariantMap>& values)
{
    m_mutableValues = values;
    m_valueCommitPending = false;
    setSectionTitle({});
    if (m_mutableValues)
        commitMutableValues();
}

void QVFormEntry::commitMutableValues()
{
    m_valueCommitPending = false;
    if (!m_mutableValues)
        return;
    // The working copy stays valid across its own write; only a change of `values` from
    // elsewhere drops it (see didInitialize).
    m_committingValues = true;
    setValue(QStringLiteral("values"), *m_mutableValues);
    m_committingValues = false;
}

void QVFormEntry::commitOrDeferMutableValues()
{
    if (m_valueChangeHolds > 0)
        m_valueCommitPending = true;
    else
        commitMutableValues();
}

void QVFormEntry::endValueChanges()
{
    if (m_valueChangeHolds > 0 && --m_valueChangeHolds == 0 && m_valueCommitPending)
        commitMutableValues();
}

QVariant QVFormEntry::valueForField(const std::shared_ptr<QVField>& field)
{
    if (!field)
        return {};
    return valueForField(field, field->fieldType());
}

QVariant QVFormEntry::valueForField(const std::shared_ptr<QVField>& field, const QString& type)
{
    // Fields written by an early version carry no form; they are given this record's once.
    // Every value shown on screen comes through here: the field keeps the answer with its
    // other settings until it changes.
    if (!field->isNew()) {
        if (!field->hasFormOrTableField()) {
            if (const auto form = this->form()) {
                field->setForm(form);
                field->setType(QStringLiteral("QVField"));
                field->save();
            }
        }
    }
    if (type == u"date_created")
        return dateCreated();
    if (type == u"date_modified")
        return dateModified();
    const QVariant value = mutableValues().value(field->documentID());
    if (type == u"check_mark") {
        if (StringExtensions::isNumber(value))
            return value;
        // Texts are read as the platform reads them ("YES", "1"): Qt's own reading would take
        // "NO" as true.
        return isTextValues(value) && StringExtensions::boolValue(value.toString());
    }
    return value;
}

void QVFormEntry::setValue(const QVariant& input, const std::shared_ptr<QVField>& field)
{
    if (!field)
        return;
    const QString type = field->fieldType();
    const QVariant old = valueForField(field, type);
    if (field->documentID().isEmpty())
        return;
    const QString key = field->documentID();
    mutableValues();
    QVariantMap& working = *m_mutableValues;

    // Only a cached title can go stale; looking the ordering fields up costs more than this.
    if (!sectionTitle().isNull() && ordersSections(*this, field))
        setSectionTitle({});

    // A styled copy holds the text it was written with: a plain value put in any other way (a
    // script, an import, an edit in the list) makes it stale, and it goes. The styled text is
    // written with its plain value by setAttributedText.
    const auto dropStyledCopy = [&] { working.remove(attributedValueKey(key)); };

    if (!input.isValid() || input.isNull()) {
        working.remove(key);
        dropStyledCopy();
        commitOrDeferMutableValues();
        return;
    }

    QVariant value = input;
    bool converted = false;
    if (type == u"number" && isTextValues(value)) {
        NumberFormatter reader;
        reader.numberStyle = field->numberStyle();
        reader.lenient = true;
        const std::optional<double> number = reader.numberFromString(value.toString());
        value = number ? QVariant(*number) : QVariant();
        converted = true;
    }

    bool changed = converted;
    if (!value.isValid()) {
        // Text that reads as no number: the old number stays.
    } else if (value.typeId() == QMetaType::QDateTime) {
        const QString text = docstore::JSONDate::toText(value.toDateTime());
        // An invalid date has no stored form; it is ignored rather than stored as "".
        if (!text.isEmpty()) {
            if (type == u"calc" || type == u"script") {
                working.insert(key, text);
            } else {
                // Keeps the alert settings of a date-and-time value.
                QVariantMap date = isDictionaryValues(old) ? old.toMap() : QVariantMap();
                date.insert(kDateValues, text);
                working.insert(key, date);
            }
            changed = true;
        }
    } else if (type == u"check_mark") {
        if (isStorable(value)) {
            working.insert(key, value);
            changed = true;
        }
    } else if (StringExtensions::isNumber(value)) {
        const bool same =
            StringExtensions::isNumber(old) &&
            StringExtensions::doubleValue(old) == StringExtensions::doubleValue(value);
        if (!same) {
            // JSON has no form for NaN or the infinities: they clear the value.
            if (!std::isfinite(StringExtensions::doubleValue(value)))
                working.remove(key);
            else
                working.insert(key, value);
            changed = true;
        }
    } else if (isArrayValues(value)) {
        const QVariantList list = value.toList();
        if (!isArrayValues(old) || old.toList() != list) {
            working.insert(key, list);
            changed = true;
        }
    } else if (type == u"contact") {
        if (isDictionaryValues(value)) {
            working.insert(key, value);
            changed = true;
        } else if (isTextValues(value)) {
            working.insert(key, QVariantMap{{QStringLiteral("name"), value}});
            changed = true;
        }
    } else if (isDictionaryValues(value)) {
        if (!isDictionaryValues(old) || old.toMap() != value.toMap()) {
            working.insert(key, value);
            changed = true;
        }
    } else if (type == u"location") {
        if (isTextValues(value)) {
            working.insert(key, QVariantMap{{QStringLiteral("title"), value}});
            changed = true;
        }
    } else if (isTextValues(value)) {
        if (!isTextValues(old) || old.toString() != value.toString()) {
            working.insert(key, value);
            dropStyledCopy();
            changed = true;
        }
    }

    invalidateAggregateResults(field);
    if (changed)
        commitOrDeferMutableValues();
}

void QVFormEntry::invalidateAggregateResults(const std::shared_ptr<QVField>& field)
{
    const auto form = this->form();
    // Nothing cached, nothing to drop: a bulk write (an import, a find and replace) mostly
    // meets an empty cache and need not scan the form's fields for every value.
    if (!form || form->cachedCalcResultsByField().isEmpty())
        return;
    const QString fieldID = field->documentID();
    const auto calcField = form->calcField();
    bool aggregated = calcField && calcField->documentID() == fieldID;
    if (!aggregated)
        for (const auto& candidate : form->fieldsWithAggregateCalculation())
            if (candidate && candidate->documentID() == fieldID) {
                aggregated = true;
                break;
            }
    if (aggregated)
        form->setCachedCalcResultsByField({});
}
