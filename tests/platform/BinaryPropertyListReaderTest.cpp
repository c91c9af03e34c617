// Binary property lists are read by a walk that builds the values itself; libplist's tree, read
// after the same checks, is the reference. Generated lists (every object kind and size class,
// shared objects, unusual offset and reference sizes) and thousands of damaged copies of them
// must give the same value, type for type, or the same error from both.

#include "foundation/PropertyList.h"
#include "foundation/PropertyListTree.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

using qv::PropertyList;
using qv::PropertyListUid;

namespace {

// Two read values of one type that are not containers are the same: reals bit for bit,
// texts and data also in being null, dates also in being UTC or local time.
bool binaryReadLeavesSame(const QVariant& a, const QVariant& b)
{
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QString:
        return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
    case QMetaType::QByteArray:
        return a.toByteArray() == b.toByteArray() && a.toByteArray().isNull() == b.toByteArray().isNull();
    case QMetaType::QDateTime: {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        return x.toMSecsSinceEpoch() == y.toMSecsSinceEpoch() && x.timeSpec() == y.timeSpec();
    }
    default:
        if (a.metaType() == QMetaType::fromType<PropertyListUid>())
            return a.value<PropertyListUid>() == b.value<PropertyListUid>();
        return a == b;
    }
}

// Where two read values differ, or an empty string.
QString binaryReadersDiffer(const QVariant& a, const QVariant& b)
{
    return qvtest::firstDifference(a, b, QStringLiteral("root"), binaryReadLeavesSame);
}

// Both readers on one input, with and without UIDs: the same value or the same error.
QString binaryReadersDisagree(const QByteArray& data)
{
    // Anything else is read as XML, by one reader only.
    if (!data.startsWith("bplist"))
        return {};
    for (bool mapUids : {false, true}) {
        PropertyList::ReadOptions options;
        options.mapUids = mapUids;
        QVError walkError;
        QVError treeError;
        const QVariant walk = PropertyList::fromData(data, options, &walkError);
        const QVariant tree = qv::detail::binaryPropertyListThroughTree(data, options, &treeError);
        if (walk.isValid() != tree.isValid())
            return QStringLiteral("only one reader failed: %1%2")
                .arg(walkError.description(), treeError.description());
        if (!walk.isValid()) {
            if (walkError.domain() != treeError.domain() || walkError.code() != treeError.code() ||
                walkError.message() != treeError.message())
                return QStringLiteral("errors differ: %1 / %2")
                    .arg(walkError.description(), treeError.description());
            continue;
        }
        const QString differ = binaryReadersDiffer(walk, tree);
        if (!differ.isEmpty())
            return differ;
    }
    return {};
}

// Makes binary property lists with every encoding a writer may choose, not only libplist's.
class BinaryListMaker
{
public:
    explicit BinaryListMaker(quint32 seed) : m_random(seed) {}

    struct Made
    {
        QByteArray data;
        QList<quint64> containerOffsets; // where each container's marker lies
        int refSize = 1;
        quint64 top = 0;
    };

    Made make()
    {
        m_objects.clear();
        const int top = value(0);
        return write(top);
    }

    // A list of the given objects, written by hand.
    Made fromObjects(QList<QByteArray> scalars, int top)
    {
        m_objects.clear();
        for (QByteArray& bytes : scalars)
            m_objects.append({std::move(bytes), 0, {}});
        return write(top);
    }

    quint32 bounded(quint32 n) { return m_random.bounded(n); }
    bool chance(int percent) { return int(m_random.bounded(100)) < percent; }

private:
    struct Object
    {
        QByteArray scalar;  // the whole object when it is no container
        char container = 0; // 'a' or 'd'
        QList<int> refs;    // a dictionary's keys, then its values
    };

    static QByteArray bigEndian(quint64 v, int n)
    {
        QByteArray out(n, '\0');
        for (int i = n - 1; i >= 0; --i, v >>= 8)
            out[i] = char(v & 0xFF);
        return out;
    }

    // A marker with its count, inline when small unless a wider form is asked for.
    QByteArray counted(int type, quint64 count)
    {
        if (count < 15 && !chance(10))
            return QByteArray(1, char((type << 4) | int(count)));
        int width = count < 0x100 ? 0 : count < 0x10000 ? 1 : 2;
        if (chance(20))
            width = std::min(3, width + int(bounded(2)));
        return QByteArray(1, char((type << 4) | 0x0F)) + char(0x10 | width) +
               bigEndian(count, 1 << width);
    }

    int add(Object object)
    {
        m_objects.append(std::move(object));
        return int(m_objects.size() - 1);
    }

    int addScalar(QByteArray bytes)
    {
        return add({std::move(bytes), 0, {}});
    }

    QByteArray asciiText(int maxLength, bool rare)
    {
        QByteArray text;
        const int n = int(bounded(quint32(maxLength + 1)));
        for (int i = 0; i < n; ++i)
            text += char(rare && chance(3) ? (chance(50) ? 0 : 0x80 + bounded(0x80))
                                           : 0x20 + bounded(0x5F));
        return counted(0x5, quint64(text.size())) + text;
    }

    QByteArray utf16Text(int maxLength, bool rare)
    {
        static const char16_t kUnits[] = {u'a', u'Z', u'0', u' ', 0xE9, 0x3A9, 0x4E2D,
                                          0x2603, 0xFFFD, 0xFFFE, 0xFFFF, 0x7F, 0x80, 0x7FF,
                                          0x800, 0xFEFF};
        QList<char16_t> units;
        const int n = int(bounded(quint32(maxLength + 1)));
        while (units.size() < n) {
            if (chance(15)) { // a pair: U+1D11E and others beyond the first plane
                const char32_t c = 0x10000 + bounded(0x100000);
                units << char16_t(0xD800 + ((c - 0x10000) >> 10))
                      << char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else if (rare && chance(3)) { // a lone surrogate or a NUL
                units << (chance(40)   ? char16_t(0xD800 + bounded(0x400))
                          : chance(60) ? char16_t(0xDC00 + bounded(0x400))
                                       : char16_t(0));
            } else {
                units << kUnits[bounded(std::size(kUnits))];
            }
        }
        QByteArray out = counted(0x6, quint64(units.size()));
        for (char16_t u : units)
            out += bigEndian(u, 2);
        return out;
    }

    QByteArray key(bool rare)
    {
        // Few distinct keys, so that repeats happen now and then.
        if (chance(70)) {
            const QByteArray text = "k" + QByteArray::number(bounded(rare ? 12 : 1000));
            return counted(0x5, quint64(text.size())) + text;
        }
        return utf16Text(6, rare);
    }

    QByteArray scalarBytes()
    {
        const bool rare = chance(2);
        switch (bounded(11)) {
        case 0:
            return QByteArray(1, char(chance(50) ? 0x08 : 0x09));
        case 1: { // 1, 2, 4, 8 or 16 bytes
            const int width = int(bounded(5));
            if (width == 4) {
                const quint64 high = rare ? 1 : 0;
                return QByteArray(1, char(0x14)) + bigEndian(high, 8) +
                       bigEndian(m_random.generate64(), 8);
            }
            const int n = 1 << width;
            quint64 v = m_random.generate64();
            if (n < 8)
                v &= (quint64(1) << (8 * n)) - 1;
            return QByteArray(1, char(0x10 | width)) + bigEndian(v, n);
        }
        case 2: { // float or double, the odd ones included
            static const double kReals[] = {0.0, -0.0, 1.5, -2.25, 1e300, 5e-324,
                                            std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::quiet_NaN()};
            const double d = chance(50) ? kReals[bounded(std::size(kReals))]
                                        : (m_random.generateDouble() - 0.5) * 1e6;
            if (chance(40)) {
                const float f = float(d);
                quint32 bits;
                std::memcpy(&bits, &f, sizeof bits);
                return QByteArray(1, char(0x22)) + bigEndian(bits, 4);
            }
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            return QByteArray(1, char(0x23)) + bigEndian(bits, 8);
        }
        case 3: { // seconds from 2001, fractions and dates before it included
            double seconds = (m_random.generateDouble() - 0.5) * 4e9;
            if (chance(30))
                seconds = std::floor(seconds);
            if (rare)
                seconds = chance(50) ? 1e12 : std::numeric_limits<double>::infinity();
            quint64 bits;
            std::memcpy(&bits, &seconds, sizeof bits);
            return QByteArray(1, char(0x33)) + bigEndian(bits, 8);
        }
        case 4: {
            static const int kSizes[] = {0, 1, 14, 15, 16, 255, 256, 300};
            const int n = kSizes[bounded(std::size(kSizes))];
            QByteArray bytes(n, '\0');
            for (char& c : bytes)
                c = char(bounded(256));
            return counted(0x4, quint64(n)) + bytes;
        }
        case 5:
        case 6:
            return asciiText(chance(10) ? 300 : 20, rare);
        case 7:
        case 8:
            return utf16Text(chance(10) ? 300 : 20, rare);
        case 9: { // a UID of one to eight bytes, some beyond 32 bits
            const int n = 1 + int(bounded(8));
            quint64 v = n == 8 ? m_random.generate64() : m_random.generate64() & ((quint64(1) << (8 * n)) - 1);
            if (!rare)
                v &= 0xFFFFFFFF;
            return QByteArray(1, char(0x80 | (n - 1))) + bigEndian(v, n);
        }
        default:
            return rare ? QByteArray(1, char(0x00)) : QByteArray(1, char(0x09));
        }
    }

    // A new value; now and then one made before, shared.
    int value(int depth)
    {
        if (!m_objects.isEmpty() && chance(15))
            return int(bounded(quint32(m_objects.size())));
        if (depth > 4 || (depth > 0 && chance(55)))
            return addScalar(scalarBytes());
        const int n = int(bounded(chance(10) ? 40 : 8));
        Object container;
        container.container = chance(50) ? 'a' : 'd';
        if (container.container == 'a') {
            for (int i = 0; i < n; ++i)
                container.refs << value(depth + 1);
        } else {
            QList<int> keys;
            QList<int> values;
            for (int i = 0; i < n; ++i) {
                keys << addScalar(key(chance(5)));
                values << value(depth + 1);
            }
            container.refs = keys + values;
        }
        return add(std::move(container));
    }

    Made write(int top)
    {
        Made made;
        const quint64 count = quint64(m_objects.size());
        int refSize = count < 0x100 ? 1 : count < 0x10000 ? 2 : 4;
        if (chance(25))
            refSize = std::min(8, refSize + 1 + int(bounded(4)));
        // Objects lie in the file in a shuffled order.
        QList<int> order(m_objects.size());
        std::iota(order.begin(), order.end(), 0);
        for (qsizetype i = order.size() - 1; i > 0; --i)
            std::swap(order[i], order[bounded(quint32(i + 1))]);
        QList<quint64> offsets(m_objects.size());
        QByteArray out("bplist00");
        for (int index : order) {
            const Object& object = m_objects[index];
            offsets[index] = quint64(out.size());
            if (!object.container) {
                out += object.scalar;
                continue;
            }
            made.containerOffsets << quint64(out.size());
            const quint64 n = quint64(object.container == 'd' ? object.refs.size() / 2
                                                               : object.refs.size());
            out += counted(object.container == 'd' ? 0xD : 0xA, n);
            for (int ref : object.refs)
                out += bigEndian(quint64(ref), refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        int offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : 3;
        if (chance(25))
            offsetSize = std::min(8, offsetSize + 1 + int(bounded(5)));
        for (quint64 offset : offsets)
            out += bigEndian(offset, offsetSize);
        out += QByteArray(6, '\0') + char(offsetSize) + char(refSize) + bigEndian(count, 8) +
               bigEndian(quint64(top), 8) + bigEndian(tableOffset, 8);
        made.data = out;
        made.refSize = refSize;
        made.top = quint64(top);
        return made;
    }

    QRandomGenerator m_random;
    QList<Object> m_objects;
};

// Damages a list the ways files get damaged or forged.
QByteArray damagedCopy(const BinaryListMaker::Made& made, BinaryListMaker& maker)
{
    QByteArray d = made.data;
    const qsizetype size = d.size();
    if (size == 0)
        return d;
    const auto put = [&](qsizetype at, quint64 v, int n) {
        for (int i = n - 1; i >= 0 && at + i < d.size(); --i, v >>= 8)
            if (at + i >= 0)
                d[at + i] = char(v & 0xFF);
    };
    switch (maker.bounded(8)) {
    case 0: // cut short, or cut just before the trailer's end
        return d.left(maker.chance(50) ? qsizetype(maker.bounded(quint32(size)))
                                       : size - 1 - qsizetype(maker.bounded(4)));
    case 1: // flipped bytes
        for (int i = 1 + int(maker.bounded(3)); i > 0; --i) {
            const qsizetype at = maker.bounded(quint32(size));
            d[at] = char(d[at] ^ (1 << maker.bounded(8)));
        }
        return d;
    case 2: // a byte set to anything
        d[maker.bounded(quint32(size))] = char(maker.bounded(256));
        return d;
    case 3: { // a trailer field forged: sizes, object count, top object, table offset
        if (size < 40)
            return d;
        const qsizetype trailer = size - 32;
        switch (maker.bounded(5)) {
        case 0:
            d[trailer + 6] = char(maker.bounded(10));
            break;
        case 1:
            d[trailer + 7] = char(maker.bounded(10));
            break;
        case 2:
            put(trailer + 8, maker.chance(50) ? maker.bounded(100) : ~quint64(0) >> maker.bounded(64), 8);
            break;
        case 3:
            put(trailer + 16, maker.bounded(100), 8);
            break;
        default: {
            const quint64 table = quint64(QByteArray::fromRawData(d.constData() + trailer + 24, 8)
                                              .toHex()
                                              .toULongLong(nullptr, 16));
            put(trailer + 24, table + quint64(qint64(maker.bounded(9)) - 4), 8);
        }
        }
        return d;
    }
    case 4: { // an offset pointing anywhere, the offset table and trailer included
        if (size < 40)
            return d;
        const uchar* t = reinterpret_cast<const uchar*>(d.constData()) + size - 32;
        const int offsetSize = t[6];
        quint64 table = 0;
        for (int i = 0; i < 8; ++i)
            table = (table << 8) | t[24 + i];
        quint64 count = 0;
        for (int i = 0; i < 8; ++i)
            count = (count << 8) | t[8 + i];
        if (count == 0 || offsetSize == 0)
            return d;
        put(qsizetype(table + maker.bounded(quint32(std::min<quint64>(count, 1000))) * offsetSize),
            maker.bounded(quint32(size + 4)), offsetSize);
        return d;
    }
    case 5: { // a container made to hold the top object: a cycle when it is reached
        if (made.containerOffsets.isEmpty())
            return d;
        const quint64 at = made.containerOffsets[maker.bounded(quint32(made.containerOffsets.size()))];
        if (qsizetype(at) + 1 >= size)
            return d;
        const uchar marker = uchar(d[qsizetype(at)]);
        qsizetype refs = qsizetype(at) + 1;
        if ((marker & 0x0F) == 0x0F)
            refs += 1 + (1 << (uchar(d[refs]) & 0x0F));
        put(refs, made.top, made.refSize);
        return d;
    }
    case 6: { // a huge count
        if (made.containerOffsets.isEmpty())
            return d;
        const qsizetype at =
            qsizetype(made.containerOffsets[maker.bounded(quint32(made.containerOffsets.size()))]);
        if (at >= size)
            return d;
        d[at] = char(uchar(d[at]) | 0x0F);
        if (at + 1 < size)
            d[at + 1] = char(0x10 + maker.bounded(5));
        put(at + 2, ~quint64(0) >> maker.bounded(40), 8);
        return d;
    }
    default: // several of the above
        d = damagedCopy({d, made.containerOffsets, made.refSize, made.top}, maker);
        return damagedCopy({d, made.containerOffsets, made.refSize, made.top}, maker);
    }
}

QByteArray listBytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += char(b);
    return out;
}

} // namespace

TEST(BinaryPropertyListReader, GivesTheTreesValuesAndErrorsForGeneratedAndDamagedLists)
{
    BinaryListMaker maker(20261214);
    int readWhole = 0;
    for (int list = 0; list < 500; ++list) {
        const BinaryListMaker::Made made = maker.make();
        const QString whole = binaryReadersDisagree(made.data);
        ASSERT_TRUE(whole.isEmpty()) << "list " << list << ": " << whole.toStdString();
        PropertyList::ReadOptions withUids;
        withUids.mapUids = true;
        readWhole += PropertyList::fromData(made.data, withUids).isValid();
        for (int damage = 0; damage < 20; ++damage) {
            const QByteArray damaged = damagedCopy(made, maker);
            const QString differ = binaryReadersDisagree(damaged);
            ASSERT_TRUE(differ.isEmpty()) << "list " << list << " damage " << damage << ": "
                                          << differ.toStdString() << "\n"
                                          << damaged.toHex().toStdString();
        }
    }
    // The generator must mostly make sound lists, or the comparison says little about values.
    EXPECT_GT(readWhole, 125);
}

// The inputs the checks let through but libplist refuses, read the same way by both.
TEST(BinaryPropertyListReader, RefusesWhatTheTreeRefusesAfterTheChecksPass)
{
    BinaryListMaker maker(7);
    QList<QByteArray> deep;
    for (int i = 0; i < 510; ++i)
        deep << listBytes({0xA1, (i + 1) >> 8, (i + 1) & 0xFF});
    deep << listBytes({0x10, 0x01});
    const struct
    {
        const char* name;
        QByteArray data;
        bool valid;
    } cases[] = {
        {"empty UTF-16 text", maker.fromObjects({listBytes({0x60})}, 0).data, false},
        {"empty UTF-16 key", maker.fromObjects({listBytes({0xD1, 1, 2}), listBytes({0x60}),
                                                listBytes({0x09})}, 0).data, false},
        {"empty ASCII text", maker.fromObjects({listBytes({0x50})}, 0).data, true},
        {"UID above 32 bits", maker.fromObjects({listBytes({0x84, 1, 0, 0, 0, 0})}, 0).data, false},
        {"UID of 32 bits", maker.fromObjects({listBytes({0x83, 0xFF, 0xFF, 0xFF, 0xFF})}, 0).data,
         true},
        {"float real", maker.fromObjects({listBytes({0x22, 0x3F, 0xC0, 0, 0})}, 0).data, true},
        {"nested 510 deep", maker.fromObjects(deep, 0).data, true},
    };
    for (const auto& c : cases) {
        PropertyList::ReadOptions options;
        options.mapUids = true;
        EXPECT_EQ(PropertyList::fromData(c.data, options).isValid(), c.valid) << c.name;
        EXPECT_EQ(binaryReadersDisagree(c.data), QString()) << c.name;
    }
    // An object whose bytes run into the offset table: the object is the table's first byte.
    QByteArray overlap("bplist00");
    overlap += char(0x41);                       // data of one byte: the offset below
    overlap += char(8);                          // the offset table: object 0 at 8
    overlap += QByteArray(6, '\0') + char(1) + char(1);
    overlap += QByteArray(7, '\0') + char(1) + QByteArray(8, '\0') + QByteArray(7, '\0') + char(9);
    EXPECT_FALSE(PropertyList::fromData(overlap).isValid());
    EXPECT_EQ(binaryReadersDisagree(overlap), QString());
}

// Text may begin with U+FEFF, which is a character there and no byte-order mark: it used to be
// dropped on reading, so such a text came back shorter and two keys could become one.
TEST(BinaryPropertyListReader, KeepsALeadingZeroWidthNoBreakSpace)
{
    const QString marked = QString(QChar(0xFEFF)) + QStringLiteral("x");
    const QVariantMap value{{marked, marked}, {QStringLiteral("x"), QStringLiteral("plain")}};
    const QByteArray data = PropertyList::toData(value, PropertyList::Format::Binary);
    ASSERT_FALSE(data.isEmpty());
    QVError error;
    EXPECT_EQ(PropertyList::fromData(data, &error), QVariant(value)) << error.description().toStdString();
    EXPECT_EQ(binaryReadersDisagree(data), QString());
}
