#pragma once

// What the property-list files share: the limits, the error helpers, the checks a value passes
// before it is written, and each reader's and writer's entry point. Only PropertyList*.cpp
// include it.

#include "foundation/PropertyList.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <plist/plist.h>

#include <memory>
#include <vector>

namespace qv::propertylist {

// libplist builds its trees recursively and our conversion does too; nothing we write comes
// near this depth, and a hostile file must not exhaust the stack.
constexpr int kMaxDepth = 512;

// Reference date of property-list dates: 2001-01-01T00:00:00Z, in ms since the Unix epoch.
constexpr qint64 kEpoch2001Ms = 978307200000LL;

// Dates further than this from 2001 (about 9,500 years) are treated as damage.
constexpr double kMaxDateSeconds = 3.0e11;

bool fail(QVError* error, int code, const QString& message);

// A damaged-data error naming what is wrong.
bool damaged(QVError* error, QString detail);

QDateTime dateFromSeconds(double seconds);

// libplist 2.2's getters lose what does not fit their types: an unsigned integer above
// INT64_MAX reads as a negative one, and a date outside 32-bit seconds reads clamped. The
// checking pass therefore records every integer and date in the order of a depth-first walk,
// which is the order in which the converter meets them in libplist's tree, and the converter
// takes the values from here.
struct Scalar
{
    enum Kind
    {
        Integer,
        Date,
        Uid
    } kind;
    QVariant value;
};
using Scalars = std::vector<Scalar>;

struct PlistDeleter
{
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

bool unsupportedValue(QVError* error, const QString& detail);
QString unsupportedTypeDetail(const QVariant& value);

// Whether the text can be carried by the format unchanged.
bool textOk(const QString& text, PropertyList::Format format);

// A date as whole seconds since 2001 (rounded down) and the microseconds past them; false
// (with the reason) for one a property list cannot carry.
bool dateParts(const QDateTime& when, PropertyList::Format format, qint64* seconds,
               qint64* micros, QString* why);

// What a value is written as.
enum class WrittenKind { Bool, Integer, WideUnsigned, Real, Date, Data, Text, List, Map, Other };

WrittenKind writtenKind(const QVariant& value);

// Walks a binary list, checking it; with `scalars` records its integers, dates and UIDs, with
// `out` builds its values (refusing a dictionary met twice under one of `singleUseKeys`, see
// PropertyList::ReadOptions).
bool walkBinary(const QByteArray& data, Scalars* scalars, bool mapUids, QVError* error,
                QVariant* out = nullptr, const QSet<QString>* singleUseKeys = nullptr);

bool readXml(const QByteArray& data, QVariant* out, QVError* error);

QByteArray writeBinary(const QVariant& value, QVError* error);

// The XML form, written by libplist from its tree.
QByteArray writeXml(const QVariant& value, QVError* error);

} // namespace qv::propertylist
