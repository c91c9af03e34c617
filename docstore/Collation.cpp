/*
 * Orders JSON keys in two ways that have to agree: by comparing two values directly, and by
 * turning one value into bytes whose memcmp order gives the same result. Both walks classify
 * values through kindAt, open objects through toMap and send strings to the calling thread's
 * collator, so a change to one walk needs its match in the other. The grouping functions cut an
 * array key down to its leading members, one by skipping whole values in the encoded bytes, the
 * other on the variant itself. The collator is the only state kept between calls.
 */
#include "docstore/Collation.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <unicode/ucol.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace docstore {

namespace {

// First byte of each encoded value. The numeric order is the collation order between kinds, and
// kEnd is the lowest so that a container that stops sorts before one that goes on: [1] has 00
// where [1, null] has 01.
enum Tag : char
{
    kEnd = 0x00,
    kNull = 0x01,
    kFalse = 0x02,
    kTrue = 0x03,
    kNumber = 0x04,
    kString = 0x05,
    kArray = 0x06,
    kObject = 0x07,
};

// Greater than every Tag as an unsigned byte, so it sorts above whatever value could begin at the
// same place.
constexpr char kAboveAll = char(0xff);

// Collators are not safe to share between threads; one per thread, opened on first use.
UCollator* collator()
{
    struct Holder
    {
        UCollator* coll = nullptr;
        Holder()
        {
            UErrorCode status = U_ZERO_ERROR;
            coll = ucol_open("", &status);
            if (U_FAILURE(status))
                coll = nullptr;
            else
                ucol_setStrength(coll, UCOL_TERTIARY);
        }
        // Runs when the owning thread ends; a collator that failed to open was set to null and is
        // skipped.
        ~Holder()
        {
            if (coll)
                ucol_close(coll);
        }
    };
    thread_local Holder holder;
    Q_ASSERT(holder.coll);
    return holder.coll;
}

// Declared in collation order, since compareAt ranks values of different kinds by the enumerator's
// integer value. It must stay in step with Tag.
enum class Kind
{
    Null,
    False,
    True,
    Number,
    String,
    Array,
    Object
};

// A number split into its nearest double and the integer part a double cannot hold.
struct Number
{
    double approx = 0;
    // Zero for doubles and for integers a double holds exactly. 9007199254740993 becomes approx
    // 9007199254740992 with remainder 1.
    qlonglong remainder = 0;
};

Kind kindOf(const QVariant& v, Number* number = nullptr)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? Kind::True : Kind::False;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        if (number) {
            const qlonglong i = v.toLongLong();
            const double d = double(i);
            number->approx = d;
            // Subtracted in 128 bits because the rounded double may lie outside the 64-bit range:
            // the largest qlonglong rounds up to 2^63, which gives remainder -1.
            number->remainder = qlonglong(__int128(i) - __int128(d));
        }
        return Kind::Number;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (number) {
            const qulonglong u = v.toULongLong();
            const double d = double(u);
            number->approx = d;
            number->remainder = qlonglong(__int128(u) - __int128(d));
        }
        return Kind::Number;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Infinities and NaN have no JSON form, so they join null, as do the types that reach the
        // default case.
        if (!std::isfinite(d))
            return Kind::Null;
        // compareNumbers would find the two zeros equal anyway, but their bit patterns differ and
        // would encode to different bytes.
        if (number)
            number->approx = d == 0 ? 0.0 : d; // -0.0 collates as 0
        return Kind::Number;
    }
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Object;
    default:
        return Kind::Null;
    }
}

// Rounding to double never reverses the order of two integers, so approx can decide first; the
// remainder matters only when both round to the same double.
int compareNumbers(const Number& a, const Number& b)
{
    if (a.approx != b.approx)
        return a.approx < b.approx ? -1 : 1;
    return a.remainder < b.remainder ? -1 : (a.remainder > b.remainder ? 1 : 0);
}

// A hash has no fixed order, so it is copied into a map sorted by key. Comparison and encoding
// then visit the members in the same sequence.
QVariantMap toMap(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantHash ? [&] {
        QVariantMap m;
        const QVariantHash h = v.toHash();
        for (auto it = h.constBegin(); it != h.constEnd(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }()
                                                 : v.toMap();
}

// Most significant byte first, so that memcmp ranks the bytes as it would the unsigned integers.
void appendBigEndian(QByteArray& out, quint64 bits)
{
    char bytes[8];
    for (int i = 7; i >= 0; --i) {
        bytes[i] = char(bits & 0xff);
        bits >>= 8;
    }
    out.append(bytes, 8);
}

// The number 1 has the double bits 3FF0000000000000 and is written 04 BFF0000000000000 02; -1
// gives 400FFFFFFFFFFFFF after the tag and so sorts below it.
void appendNumber(QByteArray& out, const Number& n)
{
    quint64 bits;
    std::memcpy(&bits, &n.approx, sizeof bits);
    // Positive doubles: set the sign bit so they follow negatives; negative doubles: flip every
    // bit so larger magnitudes come first.
    bits = (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
    out.append(kNumber);
    appendBigEndian(out, bits);
    if (n.remainder == 0) {
        out.append(char(0x02));
    } else {
        // The marker places a negative remainder (01) below an exact value (02) and a positive one
        // (03) above it. Flipping the sign bit then orders remainders of the same sign: -2 becomes
        // 7F…FE, below 7F…FF for -1.
        out.append(n.remainder < 0 ? char(0x01) : char(0x03));
        appendBigEndian(out, quint64(n.remainder) ^ (quint64(1) << 63));
    }
}

bool isEmptyObject(const QVariant& v)
{
    return kindOf(v) == Kind::Object && toMap(v).isEmpty();
}

// Length of the encoded value starting at `p`, or 0 when it is malformed.
qsizetype encodedLength(const char* p, const char* end)
{
    if (p >= end)
        return 0;
    switch (*p) {
    case kNull:
    case kFalse:
    case kTrue:
        return 1;
    case kNumber: {
        if (end - p < 10)
            return 0;
        // Byte 9 follows the tag and the eight bytes of the double. 02 ends the number at 10
        // bytes; the other markers bring eight bytes of remainder, 18 in all.
        return p[9] == 0x02 ? 10 : 18;
    }
    case kString: {
        // The first zero byte is the sort key's own terminator, and the length includes it.
        const void* zero = std::memchr(p + 1, 0, size_t(end - p - 1));
        return zero ? static_cast<const char*>(zero) - p + 1 : 0;
    }
    case kArray:
    case kObject: {
        const char* q = p + 1;
        // A zero byte means the end only where a member would start. Numbers contain zero bytes
        // themselves, so members must be skipped by length rather than searched through.
        while (q < end && *q != kEnd) {
            const qsizetype n = encodedLength(q, end);
            if (n == 0)
                return 0;
            q += n;
        }
        return q < end ? q - p + 1 : 0;
    }
    default:
        return 0;
    }
}

} // namespace

int Collation::compareStrings(const QString& a, const QString& b)
{
    const UCollationResult r =
        ucol_strcoll(collator(), reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                     reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

namespace {

// Members nested deeper than Collation::kMaxDepth collate as null: the walk stops there instead
// of recursing without bound. Queries refuse such keys up front (isWithinDepthLimit), and
// stored keys come from JSON that is never that deep.
Kind kindAt(const QVariant& v, int depth, Number* number = nullptr)
{
    const Kind kind = kindOf(v, number);
    if (depth > Collation::kMaxDepth && (kind == Kind::Array || kind == Kind::Object))
        return Kind::Null;
    return kind;
}

// Declared ahead because the public entry points come before the definitions.
int compareAt(const QVariant& a, const QVariant& b, int depth);
void appendKeyAt(QByteArray& out, const QVariant& key, bool upperBound, int depth);

} // namespace

int Collation::compare(const QVariant& a, const QVariant& b)
{
    return compareAt(a, b, 0);
}

bool Collation::isWithinDepthLimit(const QVariant& key, int depth)
{
    // Stricter than kindAt: at level 257 even a scalar is refused here, while kindAt turns only
    // arrays and objects into null.
    if (depth > kMaxDepth)
        return false;
    switch (kindOf(key)) {
    case Kind::Array:
        // A QStringList does not hold a QVariantList, so the cast below would read the wrong type.
        // Its members are strings one level down, and the depth alone gives the answer.
        if (key.typeId() == QMetaType::QStringList)
            return depth + 1 <= kMaxDepth;
        for (const QVariant& member : *static_cast<const QVariantList*>(key.constData()))
            if (!isWithinDepthLimit(member, depth + 1))
                return false;
        return true;
    case Kind::Object:
        for (const QVariant& member : toMap(key))
            if (!isWithinDepthLimit(member, depth + 1))
                return false;
        return true;
    default:
        return true;
    }
}

namespace {

int compareAt(const QVariant& a, const QVariant& b, int depth)
{
    Number na, nb;
    const Kind ka = kindAt(a, depth, &na);
    const Kind kb = kindAt(b, depth, &nb);
    // Integers and doubles share Kind::Number, so 1 and 1.0 get past this test and are compared by
    // value.
    if (ka != kb)
        return int(ka) < int(kb) ? -1 : 1;
    switch (ka) {
    case Kind::Null:
    case Kind::False:
    case Kind::True:
        return 0;
    case Kind::Number:
        return compareNumbers(na, nb);
    case Kind::String:
        return Collation::compareStrings(a.toString(), b.toString());
    case Kind::Array: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        // The first differing member decides; the sizes count only when the common part is equal,
        // which matches the place of kEnd in the encoded form.
        for (qsizetype i = 0; i < la.size() && i < lb.size(); ++i)
            if (const int c = compareAt(la[i], lb[i], depth + 1))
                return c;
        return la.size() < lb.size() ? -1 : (la.size() > lb.size() ? 1 : 0);
    }
    case Kind::Object: {
        const QVariantMap ma = toMap(a);
        const QVariantMap mb = toMap(b);
        auto ia = ma.constBegin();
        auto ib = mb.constBegin();
        for (; ia != ma.constEnd() && ib != mb.constEnd(); ++ia, ++ib) {
            if (const int c = Collation::compareStrings(ia.key(), ib.key()))
                return c;
            if (const int c = compareAt(ia.value(), ib.value(), depth + 1))
                return c;
        }
        return ma.size() < mb.size() ? -1 : (ma.size() > mb.size() ? 1 : 0);
    }
    }
    return 0;
}

} // namespace

QByteArray Collation::sortKey(const QString& text)
{
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    const auto len = int32_t(text.size());
    // A first guess at the size, 31 bytes for five UTF-16 units, that usually avoids a second
    // call.
    QByteArray key(qsizetype(len) * 3 + 16, Qt::Uninitialized);
    int32_t n = ucol_getSortKey(collator(), src, len, reinterpret_cast<uint8_t*>(key.data()),
                                int32_t(key.size()));
    // ICU returns the length it needs even when the buffer is too small, and the contents are then
    // unusable, so the key is built again at the exact size.
    if (n > key.size()) {
        key.resize(n);
        n = ucol_getSortKey(collator(), src, len, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(n);
    return key;
}

void Collation::appendKey(QByteArray& out, const QVariant& key, bool upperBound)
{
    appendKeyAt(out, key, upperBound, 0);
}

namespace {

void appendKeyAt(QByteArray& out, const QVariant& key, bool upperBound, int depth)
{
    Number n;
    switch (kindAt(key, depth, &n)) {
    case Kind::Null:
        out.append(kNull);
        return;
    case Kind::False:
        out.append(kFalse);
        return;
    case Kind::True:
        out.append(kTrue);
        return;
    case Kind::Number:
        appendNumber(out, n);
        return;
    case Kind::String:
        out.append(kString);
        // The sort key brings its own zero byte, so no terminator is added; encodedLength relies
        // on this.
        out.append(Collation::sortKey(key.toString()));
        return;
    case Kind::Array: {
        const QVariantList list = key.toList();
        out.append(kArray);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const bool last = i == list.size() - 1;
            // The array is left without its terminator, as nothing after the high byte can matter.
            // The bound [1, {}] ends in FF where [1, "x"] has 05, so it sorts above that key.
            if (upperBound && last && isEmptyObject(list[i])) {
                out.append(kAboveAll);
                return;
            }
            // The bound passes down through last members only, so [1, [2, {}]] gets its high byte
            // inside the inner array. Earlier members are encoded exactly.
            appendKeyAt(out, list[i], upperBound && last, depth + 1);
        }
        out.append(kEnd);
        return;
    }
    case Kind::Object: {
        const QVariantMap map = toMap(key);
        // Met only when the whole key is {}, since the array case handles an empty last member
        // before recursing.
        if (upperBound && map.isEmpty()) {
            out.append(kAboveAll);
            return;
        }
        out.append(kObject);
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            out.append(kString);
            out.append(Collation::sortKey(it.key()));
            // Values inside an object never act as bounds: an empty object here is written as a
            // plain 07 00.
            appendKeyAt(out, it.value(), false, depth + 1);
        }
        out.append(kEnd);
        return;
    }
    }
}

} // namespace

QByteArray Collation::encodeKey(const QVariant& key, bool upperBound)
{
    QByteArray out;
    appendKey(out, key, upperBound);
    return out;
}

// Numbers such as 1 take 10 bytes, so at level 2 both [1, 2] and [1, 2, 3] give the same 21 bytes,
// tag included. At level 0 every array key gives just its tag.
QByteArray Collation::groupPrefix(const QByteArray& encoded, int groupLevel)
{
    if (encoded.isEmpty() || encoded[0] != kArray)
        return encoded;
    const char* begin = encoded.constData();
    const char* end = begin + encoded.size();
    const char* p = begin + 1;
    int members = 0;
    for (; members < groupLevel && p < end && *p != kEnd; ++members) {
        const qsizetype n = encodedLength(p, end);
        // A member that cannot be measured, which includes the high byte of an upper bound, makes
        // the whole key its own group.
        if (n == 0)
            return encoded;
        p += n;
    }
    // A key with fewer members than the level keeps its terminator, so [a] and [a, b] grouped
    // at level 2 stay apart while [a, b] and [a, b, c] meet.
    if (members < groupLevel && p < end && *p == kEnd)
        ++p;
    return encoded.left(p - begin);
}

QVariant Collation::groupKey(const QVariant& key, int groupLevel)
{
    if (kindOf(key) != Kind::Array)
        return key;
    const QVariantList list = key.toList();
    // The result is a QVariantList even when the key was a QStringList. [1, 2, 3] at level 2 gives
    // [1, 2].
    return list.size() <= groupLevel ? QVariant(list) : QVariant(list.mid(0, groupLevel));
}

} // namespace docstore
