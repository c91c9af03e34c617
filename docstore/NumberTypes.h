#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

namespace docstore {

// Whether a value holds a number of the types stored values arrive as: the parser and the
// model's setters give int, unsigned and 64-bit integers, doubles and floats. A bool is not a
// number here; callers that count it as one say so.
inline bool isStoredNumberType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The stored number types, and the other integer widths Qt code may hand over (short, long and
// their unsigned kinds).
inline bool isNumberType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return isStoredNumberType(value);
    }
}

} // namespace docstore
