#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

namespace docstore {

// A stored property's value that its owner keeps in a compact form of its own (a long list of
// small dictionaries, say) rather than as plain QVariants. A model holds it as it is; the writer
// asks it for its JSON, and whoever reads the model's properties gets the plain value it stands
// for, built only then. Its JSON must be the very bytes CanonicalJSON writes for that plain
// value, so nothing stored depends on which form was kept. Immutable once made (share it).
class EncodedValue
{
public:
    virtual ~EncodedValue() = default;
    // Appends the canonical JSON of the plain value; false, naming the fault in *why, for a
    // value that has no JSON form (as encoding the plain value would fail).
    virtual bool appendJSON(QByteArray& out, QString* why) const = 0;
    virtual QVariant plainValue() const = 0;
    // Whether `other`, plain or held, stands for the same value as a stored value compares:
    // same types, equal contents.
    virtual bool sameAs(const QVariant& other) const = 0;
};

using EncodedValuePtr = std::shared_ptr<const EncodedValue>;

// Appends `text` as a JSON string exactly as CanonicalJSON writes it; false, writing nothing,
// for text with an unpaired UTF-16 surrogate. For EncodedValue writers.
bool appendJSONString(QByteArray& out, QStringView text);

} // namespace docstore

Q_DECLARE_METATYPE(docstore::EncodedValuePtr)

namespace docstore {

// The value held by `value`, or null when it holds a plain value.
inline const EncodedValue* heldEncodedValue(const QVariant& value)
{
    if (value.typeId() != qMetaTypeId<EncodedValuePtr>())
        return nullptr;
    return static_cast<const EncodedValuePtr*>(value.constData())->get();
}

// `value` with a held value replaced by the plain value it stands for.
inline QVariant plainStoredValue(const QVariant& value)
{
    const EncodedValue* held = heldEncodedValue(value);
    return held ? held->plainValue() : value;
}

// `properties` with every held value replaced by its plain value (shared when there is none).
inline QVariantMap plainStoredProperties(QVariantMap properties)
{
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (!heldEncodedValue(it.value()))
            continue;
        for (auto each = properties.begin(); each != properties.end(); ++each)
            if (const EncodedValue* held = heldEncodedValue(each.value()))
                each.value() = held->plainValue();
        break;
    }
    return properties;
}

// Equality of stored values: same type and contents, a held value by what it stands for.
inline bool sameStoredValue(const QVariant& a, const QVariant& b)
{
    if (const EncodedValue* held = heldEncodedValue(a))
        return held->sameAs(b);
    if (const EncodedValue* held = heldEncodedValue(b))
        return held->sameAs(a);
    return a.typeId() == b.typeId() && a == b;
}

} // namespace docstore
