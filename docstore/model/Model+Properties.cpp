/*
 * Turns property values into the form a document stores and back, and keeps a model's unsaved
 * changes in that form. A setter finds the property's specification, coerces the value with
 * toStored and hands it to changeStored, which records it only where it differs from the stored
 * map; then the dirty state is updated and the change signalled. A getter takes the change if
 * there is one, else the stored value, and reads it through fromStored, falling back to the
 * default. Relations are stored as document identifiers and become models through the factory when
 * read. An invalid QVariant in the stored form means that the key is absent.
 */
#include "docstore/DocstoreError.h"
#include "docstore/EncodedValue.h"
#include "docstore/NumberTypes.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"
#include "docstore/model/ModelStoredForm.h"
#include "foundation/QVError.h"

#include <cmath>

namespace docstore {

namespace {

bool isIntegral(const QVariant& v)
{
    return isNumberType(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

bool notFit(QVError* error, const PropertySpec& property, const QVariant& value)
{
    return setError(error, kBadRequest,
                    QStringLiteral("A %1 value does not fit property %2")
                        .arg(QString::fromLatin1(value.typeName()), property.key));
}

// `value` as the property stores it. An invalid result means "no value".
bool toStored(const PropertySpec& property, const QVariant& value, QVariant& out, QVError* error)
{
    out = QVariant();
    // Clearing a property that has a default stores the default, coerced like any other value.
    // Without one `out` stays invalid, which removes the key from the document.
    if (!value.isValid() || value.isNull()) {
        if (!property.defaultValue.isValid())
            return true;
        return toStored(property, property.defaultValue, out, error) ||
               notFit(error, property, value);
    }
    const int type = value.typeId();
    switch (property.kind) {
    case PropertyKind::Text:
        // Simple values become text, the number 42 being stored as "42", but a map or a list is
        // refused.
        if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList ||
            !value.canConvert<QString>())
            return notFit(error, property, value);
        out = value.toString();
        return true;
    case PropertyKind::Number:
        if (type == QMetaType::Bool) {
            out = qlonglong(value.toBool() ? 1 : 0);
        } else if (isIntegral(value)) {
            out = value.toLongLong();
        } else if (isNumberType(value)) {
            out = value.toDouble();
        } else if (type == QMetaType::QString) {
            bool ok = false;
            const QString text = value.toString().trimmed();
            // Tried as an integer first, so "12" is stored as the integer 12 and a long integer
            // keeps digits a double would lose. "1.5" fails here and is read as a real number.
            const qlonglong integer = text.toLongLong(&ok);
            if (ok) {
                out = integer;
                return true;
            }
            const double real = text.toDouble(&ok);
            // Text such as "nan" can be read as a double, but JSON has no number for it.
            if (!ok || !std::isfinite(real))
                return notFit(error, property, value);
            out = real;
        } else {
            return notFit(error, property, value);
        }
        return true;
    case PropertyKind::Boolean:
        if (type == QMetaType::Bool || isNumberType(value)) {
            out = value.toBool();
        } else if (type == QMetaType::QString) {
            // Spaces around the word and its case do not matter, so " Yes " is true. Empty text
            // counts as false, and a word outside both lists is refused rather than guessed.
            const QString text = value.toString().trimmed().toLower();
            if (text == QLatin1String("true") || text == QLatin1String("yes") ||
                text == QLatin1String("1"))
                out = true;
            else if (text == QLatin1String("false") || text == QLatin1String("no") ||
                     text == QLatin1String("0") || text.isEmpty())
                out = false;
            else
                return notFit(error, property, value);
        } else {
            return notFit(error, property, value);
        }
        return true;
    case PropertyKind::Date: {
        QDateTime date;
        // A bare date becomes midnight UTC, so it is the same on every machine. A type not named
        // here leaves `date` invalid.
        if (type == QMetaType::QDateTime)
            date = value.toDateTime();
        else if (type == QMetaType::QDate)
            date = value.toDate().startOfDay(Qt::UTC);
        else if (type == QMetaType::QString)
            date = JSONDate::fromText(value.toString());
        // This one check catches an unsupported type, unreadable text, text without a zone and a
        // year outside the stored width. What passes is rewritten in the one stored form:
        // "2026-12-12T04:22:18+01:00" becomes "2026-12-12T03:22:18.000Z".
        const QString text = JSONDate::toText(date);
        if (text.isEmpty())
            return notFit(error, property, value);
        out = text;
        return true;
    }
    case PropertyKind::Data:
        if (type == QMetaType::QByteArray) {
            out = QString::fromLatin1(value.toByteArray().toBase64());
        } else if (type == QMetaType::QString) {
            // Decoded and encoded again, so that malformed text is refused and equal bytes are
            // stored as equal text.
            const auto decoded = QByteArray::fromBase64Encoding(
                value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return notFit(error, property, value);
            out = QString::fromLatin1(decoded.decoded.toBase64());
        } else {
            return notFit(error, property, value);
        }
        return true;
    case PropertyKind::Dictionary:
        if (type != QMetaType::QVariantMap && type != QMetaType::QVariantHash)
            return notFit(error, property, value);
        out = value.toMap();
        return true;
    case PropertyKind::List:
        // A list its owner holds in a compact form is kept as it is, unbuilt: checking its
        // kind would build it.
        if (heldEncodedValue(value)) {
            out = value;
            return true;
        }
        if (type != QMetaType::QVariantList && type != QMetaType::QStringList)
            return notFit(error, property, value);
        out = value.toList();
        return true;
    case PropertyKind::ToOne:
        // Only the target's identifier is kept, not the model. A null target is no misfit: `out`
        // stays invalid and the relation is cleared.
        if (value.canConvert<ModelPtr>() && type == qMetaTypeId<ModelPtr>()) {
            const ModelPtr target = value.value<ModelPtr>();
            if (target)
                out = target->documentID();
            return true;
        }
        if (type != QMetaType::QString)
            return notFit(error, property, value);
        // Empty text names no document, so it clears the relation as a null target does.
        if (!value.toString().isEmpty())
            out = value.toString();
        return true;
    case PropertyKind::ToMany: {
        QVariantList ids;
        // Null entries of a typed model list are skipped. In a plain list, below, an entry must be
        // a model or an identifier text, and a null model there is a misfit. An empty list is
        // stored as an empty list, not as a removed key.
        if (type == qMetaTypeId<ModelList>()) {
            for (const ModelPtr& target : value.value<ModelList>())
                if (target)
                    ids.append(target->documentID());
        } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
            for (const QVariant& item : value.toList()) {
                if (item.typeId() == qMetaTypeId<ModelPtr>() && item.value<ModelPtr>())
                    ids.append(item.value<ModelPtr>()->documentID());
                else if (item.typeId() == QMetaType::QString)
                    ids.append(item.toString());
                else
                    return notFit(error, property, value);
            }
        } else {
            return notFit(error, property, value);
        }
        out = ids;
        return true;
    }
    case PropertyKind::Any:
        out = value;
        return true;
    }
    // Every case above returns, so this is reached only for a kind that has none.
    return notFit(error, property, value);
}

// A stored value read back in the property's kind.
QVariant fromStored(const PropertySpec& property, const QVariant& raw)
{
    // A compactly held value is expanded first, since the type checks below know only plain
    // values.
    if (const EncodedValue* held = heldEncodedValue(raw))
        return fromStored(property, held->plainValue());
    // Reading reports no errors: a value that cannot be read in the property's kind comes back
    // invalid, and the caller may then use the default.
    if (!raw.isValid() || raw.isNull())
        return {};
    switch (property.kind) {
    case PropertyKind::Text:
        return raw.typeId() == QMetaType::QString ? raw : QVariant(raw.toString());
    case PropertyKind::Number:
        if (isNumberType(raw))
            return raw;
        if (raw.typeId() == QMetaType::Bool)
            return qlonglong(raw.toBool());
        if (raw.typeId() == QMetaType::QString) {
            // Numeric text found in a document is read as a double even when it is whole: "12"
            // gives 12.0, whereas toStored would have made it an integer.
            bool ok = false;
            const double value = raw.toString().toDouble(&ok);
            return ok ? QVariant(value) : QVariant();
        }
        return {};
    case PropertyKind::Boolean:
        return raw.toBool();
    case PropertyKind::Date: {
        const QDateTime date = JSONDate::fromText(raw.toString());
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case PropertyKind::Data: {
        const auto decoded = QByteArray::fromBase64Encoding(
            raw.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(decoded.decoded) : QVariant();
    }
    case PropertyKind::Dictionary:
        // Containers are not converted. A value of another type counts as none.
        return raw.typeId() == QMetaType::QVariantMap ? raw : QVariant();
    case PropertyKind::List:
        return raw.typeId() == QMetaType::QVariantList ? raw : QVariant();
    // Relations come back as the identifiers they are stored as; resolving them is left to toOne
    // and toMany.
    default:
        return raw;
    }
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    return sameStoredValue(a, b);
}

// A stored property's value as read: `raw` coerced to its kind, else its default.
QVariant storedPropertyValue(const PropertySpec& property, const QVariant& raw)
{
    QVariant value = fromStored(property, raw);
    // Reached for an absent key, a removed one and an unreadable value alike. The default takes
    // the way through the stored form, so that it has the type a stored value would have: a date
    // default given as text is returned as a QDateTime.
    if (!value.isValid() && property.defaultValue.isValid()) {
        QVariant stored;
        if (toStored(property, property.defaultValue, stored, nullptr))
            value = fromStored(property, stored);
    }
    return value;
}

} // namespace

QVariant Model::valueForKey(const QString& key, QVError* error) const
{
    settle();
    const PropertySpec* property = modelClass().property(key);
    if (!property) {
        setError(error, kBadRequest,
                 QStringLiteral("%1 has no property %2").arg(modelClass().name(), key));
        return {};
    }
    if (property->computed)
        return computedValue(key);
    // Relations are answered before the stored check, and as models rather than identifiers. A
    // relation without a target gives a valid QVariant holding a null pointer, so testing
    // isValid() is not enough.
    if (property->kind == PropertyKind::ToOne)
        return QVariant::fromValue(toOne(key, error));
    if (property->kind == PropertyKind::ToMany)
        return QVariant::fromValue(toMany(key, error));
    // Transient values are returned as they were set, without coercion to the property's kind.
    if (!property->stored)
        return m_extras ? m_extras->transient.value(key, property->defaultValue)
                        : property->defaultValue;
    return storedPropertyValue(*property, effectiveValue(key));
}

// Gives what valueForKey gives for each property, without a map lookup for each plain stored one.
// `properties` must be in ascending key order and `values` must have room for as many entries.
void Model::valuesOfSortedProperties(const QList<const PropertySpec*>& properties,
                                     QVariant* values) const
{
    settle();
    // Both maps are sorted as the keys are, so each is walked once alongside them.
    const QVariantMap& base = stored();
    auto s = base.constBegin();
    const auto sEnd = base.constEnd();
    auto c = m_changes.constBegin();
    const auto cEnd = m_changes.constEnd();
    for (qsizetype i = 0; i < properties.size(); ++i) {
        const PropertySpec& property = *properties[i];
        if (!property.stored || property.computed || property.kind == PropertyKind::ToOne ||
            property.kind == PropertyKind::ToMany) {
            // These need more than the two maps. The iterators stay where they are, and the next
            // plain property goes on from there.
            values[i] = valueForKey(property.key);
            continue;
        }
        Q_ASSERT(i == 0 || properties[i - 1]->key < property.key);
        // With a and c stored, b changed and a, b, c asked for, a is found at once. For b the
        // stored iterator moves on to c while the change matches, and for c the change iterator
        // runs to its end and the stored value matches. A key out of order would have been passed
        // already and would read as absent.
        while (s != sEnd && s.key() < property.key)
            ++s;
        while (c != cEnd && c.key() < property.key)
            ++c;
        // A change (an invalid one marks a removed key) stands before the stored value.
        if (c != cEnd && c.key() == property.key)
            values[i] = storedPropertyValue(property, c.value());
        else if (s != sEnd && s.key() == property.key)
            values[i] = storedPropertyValue(property, s.value());
        else
            values[i] = storedPropertyValue(property, QVariant());
    }
}

// Null also for a to-many relation with an inverse: its members are found by asking which
// documents name this one, so the document has no value of its own for it.
const PropertySpec* storedPropertyOf(const ModelClass& modelClass, const QString& key)
{
    const PropertySpec* property = modelClass.property(key);
    if (!property || !property->stored || property->computed ||
        (property->kind == PropertyKind::ToMany && !property->inverse.isEmpty()))
        return nullptr;
    return property;
}

// Coerces by the same rules as the setters but needs no model and changes none.
bool storedFormOf(const ModelClass& modelClass, const QString& key, const QVariant& value, QVariant& out,
                  QVError* error)
{
    const PropertySpec* property = storedPropertyOf(modelClass, key);
    if (!property)
        return setError(error, kBadRequest,
                        QStringLiteral("%1 has no stored property %2").arg(modelClass.name(), key));
    return toStored(*property, value, out, error);
}

// Doesn't check that the property is a stored one; that is up to the caller.
bool storedFormOf(const PropertySpec& property, const QVariant& value, QVariant& out, QVError* error)
{
    return toStored(property, value, out, error);
}

bool Model::setValueForKey(const QString& key, const QVariant& value, QVError* error)
{
    settle();
    const PropertySpec* property = modelClass().property(key);
    if (!property)
        return setError(error, kBadRequest,
                        QStringLiteral("%1 has no property %2").arg(modelClass().name(), key));
    // A relation with an inverse is derived from the other documents, so it is changed by setting
    // the inverse property on them.
    if (property->computed ||
        (property->kind == PropertyKind::ToMany && !property->inverse.isEmpty()))
        return setError(error, kForbidden, QStringLiteral("Property %1 is read-only").arg(key));
    if (!property->stored) {
        // Compared through valueForKey so that the default counts: setting a transient property to
        // its default signals nothing, and dropping a value signals only if the default differs
        // from it. Transient values never make the model dirty, hence the return before that step.
        const QVariant before = valueForKey(key);
        if (value.isValid())
            extras().transient.insert(key, value);
        else if (m_extras)
            m_extras->transient.remove(key);
        if (!sameValue(before, valueForKey(key)))
            emitChanged({key});
        return true;
    }
    // Until the fault is fired the model knows neither its stored values nor whether its document
    // is deleted, and both are needed below.
    if (isFault())
        fireFault();
    if (m_deleted)
        return setError(error, kNotFound,
                        QStringLiteral("Document %1 is deleted").arg(m_documentID));
    QVariant stored;
    if (!toStored(*property, value, stored, error))
        return false;
    // The property has this value already, so the call succeeds without a signal.
    if (!changeStored(key, stored))
        return true;
    // Comes before the signal, so that slots find the dirty state up to date.
    dirtyStateMayHaveChanged();
    emitChanged({key});
    return true;
}

// Records a value already in stored form and tells whether the value seen by readers changed. With
// 5 stored, setting 7 adds a change, setting 7 again returns false, and setting 5 drops the change
// and returns true, which may leave nothing to save.
bool Model::changeStored(const QString& key, const QVariant& stored)
{
    // The stored map is looked in once: it holds every key of the document, the changes few.
    const QVariantMap& storedMap = this->stored();
    auto current = storedMap.constFind(key);
    // An invalid value stands for an absent key, so removing a key the document lacks matches too.
    const bool matchesStored =
        current == storedMap.constEnd() ? !stored.isValid() : sameValue(current.value(), stored);
    // A pending change is what readers see, so it is compared first. Going back to the stored
    // value differs from it and must not be taken for no change.
    if (auto change = m_changes.constFind(key); change != m_changes.constEnd()) {
        if (sameValue(change.value(), stored))
            return false;
    } else if (matchesStored) {
        return false;
    }
    // The changes never repeat what is stored; needsSave and the save itself rely on that.
    if (matchesStored)
        m_changes.remove(key);
    else
        m_changes.insert(key, stored);
    return true;
}

bool Model::setStoredValuesForKeys(const QList<std::pair<QString, QVariant>>& values,
                                   QVError* error)
{
    settle();
    // Every value is checked before any is taken, so a misfit leaves the model as it was.
    QList<std::pair<QString, QVariant>> coerced;
    coerced.reserve(values.size());
    for (const auto& [key, value] : values) {
        const PropertySpec* property = modelClass().property(key);
        if (!property)
            return setError(error, kBadRequest,
                            QStringLiteral("%1 has no property %2").arg(modelClass().name(), key));
        if (!property->stored || property->computed)
            return setError(error, kForbidden,
                            QStringLiteral("Property %1 is not a stored property").arg(key));
        QVariant stored;
        if (!toStored(*property, value, stored, error))
            return false;
        coerced.append({key, std::move(stored)});
    }
    // Left until the values have been checked, so a misfit does not cost a read of the document.
    if (isFault())
        fireFault();
    if (m_deleted)
        return setError(error, kNotFound,
                        QStringLiteral("Document %1 is deleted").arg(m_documentID));
    QStringList changed;
    for (const auto& [key, stored] : std::as_const(coerced)) {
        // If a key is given twice the later value wins. It may then be listed twice, which
        // emitChanged sorts out.
        if (changeStored(key, stored))
            changed.append(key);
    }
    if (changed.isEmpty())
        return true;
    dirtyStateMayHaveChanged();
    // One call for all keys, so a computed property that depends on several of them is signalled
    // once.
    emitChanged(changed);
    return true;
}

bool Model::setValuesForKeys(const QVariantMap& values, QVError* error)
{
    QList<std::pair<QString, QVariant>> pairs;
    pairs.reserve(values.size());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const PropertySpec* property = modelClass().property(it.key());
        // Anything but a plain stored property goes the single way, with its own rules.
        if (!property || property->computed || !property->stored ||
            property->kind == PropertyKind::ToMany) {
            // Starts again from the first key, as the pairs gathered so far have not been applied.
            // On this way each key is set and signalled by itself in key order, and a failure
            // leaves the earlier ones set, unlike the all-or-nothing way below.
            for (auto each = values.constBegin(); each != values.constEnd(); ++each)
                if (!setValueForKey(each.key(), each.value(), error))
                    return false;
            return true;
        }
        pairs.append({it.key(), it.value()});
    }
    return setStoredValuesForKeys(pairs, error);
}

std::shared_ptr<Model> Model::toOne(const QString& key, QVError* error) const
{
    settle();
    const PropertySpec* property = modelClass().property(key);
    if (!property || property->kind != PropertyKind::ToOne) {
        setError(error, kBadRequest,
                 QStringLiteral("%1 has no to-one relation %2").arg(modelClass().name(), key));
        return nullptr;
    }
    // A model without a factory cannot look up others: the result is null and no error is set.
    if (!m_factory)
        return nullptr;
    return m_factory->modelForRelation(effectiveValue(key).toString(),
                                       m_factory->classNamed(property->itemClass));
}

bool Model::setToOne(const QString& key, const std::shared_ptr<Model>& target, QVError* error)
{
    const PropertySpec* property = modelClass().property(key);
    if (!property || property->kind != PropertyKind::ToOne)
        return setError(
            error, kBadRequest,
            QStringLiteral("%1 has no to-one relation %2").arg(modelClass().name(), key));
    // A null target travels as a valid QVariant holding a null pointer, which toStored turns into
    // a cleared relation.
    return setValueForKey(key, QVariant::fromValue(target), error);
}

QList<std::shared_ptr<Model>> Model::toMany(const QString& key, QVError* error) const
{
    settle();
    QList<std::shared_ptr<Model>> targets;
    const PropertySpec* property = modelClass().property(key);
    if (!property || property->kind != PropertyKind::ToMany) {
        setError(error, kBadRequest,
                 QStringLiteral("%1 has no to-many relation %2").arg(modelClass().name(), key));
        return targets;
    }
    if (!m_factory)
        return targets;
    const ModelClass* itemClass = m_factory->classNamed(property->itemClass);
    // Here the members come from the documents whose inverse property names this one, not from a
    // list in this document.
    if (!property->inverse.isEmpty())
        return m_factory->modelsNaming(m_documentID, property->inverse, itemClass, error);
    // Keeps the stored order. Identifiers that give no model are left out, so the result can be
    // shorter than the stored list.
    for (const QVariant& id : effectiveValue(key).toList())
        if (auto target = m_factory->modelForRelation(id.toString(), itemClass))
            targets.append(target);
    return targets;
}

bool Model::setToMany(const QString& key, const QList<std::shared_ptr<Model>>& targets,
                      QVError* error)
{
    const PropertySpec* property = modelClass().property(key);
    if (!property || property->kind != PropertyKind::ToMany)
        return setError(
            error, kBadRequest,
            QStringLiteral("%1 has no to-many relation %2").arg(modelClass().name(), key));
    // Null targets are dropped on the way, and a relation with an inverse is refused there as
    // read-only.
    return setValueForKey(key, QVariant::fromValue(targets), error);
}

} // namespace docstore
