/*
 * Checks that property lists survive writing and reading in XML and binary, and that bad input or
 * unwritable values end in an error. Values are compared through a text form that keeps types
 * apart, produced here and by a matching Python script, so plistlib can serve as an independent
 * judge in both directions. Damaged binary lists are put together byte by byte, since the writer
 * would not produce them. For binary output libplist reads the same bytes as a second opinion. The
 * tests share only helpers and constants, no changing state, so they can run in any order; those
 * that touch files do so in a temporary directory of their own.
 */
#include "foundation/PropertyList.h"
#include "foundation/PropertyListTree.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSize>

#include <cmath>
#include <limits>
#include <string_view>

using qv::PropertyList;
using Format = PropertyList::Format;

namespace {

// One canonical text per value that keeps every property-list type apart; the Python side
// prints the same form for what plistlib reads, so equal texts mean equal values and types.
QString tagged(const QVariant& v)
{
    // The stored type decides, with no conversion: 1 gives int:1, true gives bool:true and 1.0
    // gives real:1. Integer widths are merged on purpose, because an int that was written may come
    // back as a 64-bit number.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("bool:true") : QStringLiteral("bool:false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return QStringLiteral("int:%1").arg(v.toLongLong());
    // Kept apart from the signed types because 2^64 - 1 pushed through toLongLong() would turn
    // into -1.
    case QMetaType::ULongLong:
        return QStringLiteral("int:%1").arg(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits tell any two different doubles apart, and Python's %.17g prints
        // the same form: 0.1 becomes 0.10000000000000001 on both sides.
        return QStringLiteral("real:") + QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QDateTime:
        // Converted to UTC first, so the zone a date carries makes no difference. The literal 000
        // stretches milliseconds to the six digits of Python's %f: 250 ms prints as .250000.
        return QStringLiteral("date:") +
               v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000"));
    case QMetaType::QByteArray:
        return QStringLiteral("data:") + QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::QString:
        // Hex keeps brackets, commas and non-ASCII characters of a text out of the result, so "x"
        // becomes str:78 and no text can be mistaken for structure or be changed by the encoding
        // of Python's output.
        return QStringLiteral("str:") + QString::fromLatin1(v.toString().toUtf8().toHex());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& item : v.toList())
            parts << tagged(item);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        // The map runs in key order and the script sorts its keys, so both sides list the pairs
        // alike. Keys go in as they are, not as hex.
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QLatin1Char('=') + tagged(it.value());
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    default:
        // An unexpected type names itself in the failure message instead of passing for one of the
        // known ones.
        return QStringLiteral("other:") + QString::fromLatin1(v.metaType().name());
    }
}

// Must stay in step with tagged(): a change of form on one side alone breaks every comparison with
// plistlib. The bool test has to come before the int test, because in Python bool is a subclass of
// int and True would otherwise print as int:1. The tests append their own statements to this text
// and pass the file's path as sys.argv[1].
const char* kPythonTag = R"(
import datetime, plistlib, sys
def tag(v):
    if isinstance(v, bool): return 'bool:' + ('true' if v else 'false')
    if isinstance(v, int): return 'int:%d' % v
    if isinstance(v, float): return 'real:%.17g' % v
    if isinstance(v, datetime.datetime): return 'date:' + v.strftime('%Y-%m-%dT%H:%M:%S.%f')
    if isinstance(v, bytes): return 'data:' + v.hex()
    if isinstance(v, str): return 'str:' + v.encode('utf-8').hex()
    if isinstance(v, list): return '[' + ','.join(tag(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ','.join(k + '=' + tag(v[k]) for k in sorted(v)) + '}'
    return 'other:' + type(v).__name__
)";

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Holds only values that both formats can carry, plus extra dates for binary. Values near a limit
// are there for a reason: 4000000000 does not fit a signed 32-bit integer, 2^40 needs eight bytes,
// and 2.0 has to stay a real although it is whole. A new entry must be writable in XML too, or go
// into the binary branch below.
QVariantMap sampleValue(Format format)
{
    QVariantMap nested{{QStringLiteral("list"),
                        QVariantList{1.5, QStringLiteral("x"), QVariantList{}, QVariantMap{}}}};
    QVariantMap v{
        {QStringLiteral("int"), 42},
        {QStringLiteral("long"), qlonglong(1) << 40},
        {QStringLiteral("min"), std::numeric_limits<qlonglong>::min()},
        {QStringLiteral("negative"), -7},
        {QStringLiteral("uint"), 4000000000u},
        {QStringLiteral("zero"), 0},
        {QStringLiteral("realWhole"), 2.0},
        {QStringLiteral("realTenth"), 0.1},
        {QStringLiteral("float"), 1.5f},
        {QStringLiteral("infinity"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("date"), utc(2020, 5, 1, 1, 2, 3)},
        {QStringLiteral("datePast"), utc(1990, 6, 15, 10, 20, 30)},
        {QStringLiteral("data"), QByteArray("\x00\xff\x10", 3)},
        {QStringLiteral("dataEmpty"), QByteArray()},
        {QStringLiteral("text"), QStringLiteral("héllo ☃ 𝄞 <&> \"'")},
        {QStringLiteral("textEmpty"), QString()},
        // XML readers turn a raw carriage return into a line feed.
        {QStringLiteral("carriage\rreturn"), QStringLiteral("line\r\nnext\r")},
        {QStringLiteral("strings"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("nested"), nested},
    };
    if (format == Format::Binary) {
        // Binary dates keep fractions of a second, also before 2001.
        v.insert(QStringLiteral("dateMs"), utc(2020, 5, 1, 1, 2, 3, 250));
        // Binary dates count seconds from the start of 2001, so this one is a negative number with
        // a fraction, where rounding in the wrong direction would show. 125 ms and 250 ms are
        // exact in binary floating point.
        v.insert(QStringLiteral("datePastMs"), utc(1990, 6, 15, 10, 20, 30, 125));
    }
    return v;
}

// Ties a format to the plistlib constant for the same one, so a single test body covers both.
struct FormatCase
{
    Format format;
    // Pasted into the script after "plistlib.", so it must be spelled exactly as in that module.
    const char* pythonFormat;
};
const FormatCase kFormats[] = {{Format::Xml, "FMT_XML"}, {Format::Binary, "FMT_BINARY"}};

// Runs each test once per format. googletest builds a new fixture for every run, so the files of
// one run are not seen by another.
class PropertyListPython : public testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test body from running, so a machine without Python
        // reports a skip and not a failure.
        if (!qvtest::haveProgram(QStringLiteral("python3")))
            GTEST_SKIP() << "python3 not available";
    }
    qvtest::TempDir dir;
};

TEST_P(PropertyListPython, OurFilesReadByPlistlibWithTheSameTypes)
{
    const Format format = GetParam().format;
    const QVariantMap value = sampleValue(format);
    const QString path = dir.filePath(QStringLiteral("ours.plist"));
    QVError error;
    // An assertion that ends the test: without the file, the later steps would only report
    // follow-on errors.
    ASSERT_TRUE(PropertyList::writeFile(path, value, format, &error))
        << error.description().toStdString();

    const QString script = QString::fromLatin1(kPythonTag) +
                           QStringLiteral("print(tag(plistlib.load(open(sys.argv[1], 'rb'))))\n");
    QString out;
    // An exception in the script, such as plistlib rejecting our file, gives a non-zero exit code;
    // what the program printed then goes into the message.
    ASSERT_EQ(
        qvtest::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}, &out),
        0)
        << out.toStdString();
    // trimmed() removes the line end that print adds.
    EXPECT_EQ(out.trimmed(), tagged(value));

    // And back here, unchanged.
    Format detected = Format(-1);
    // detected starts at -1, so a reader that never set it would fail the next check instead of
    // matching by chance.
    const QVariant back = PropertyList::readFile(path, &error, &detected);
    EXPECT_EQ(detected, format);
    EXPECT_EQ(tagged(back), tagged(value));
}

// The script prints the tags of its own second reading of the bytes, not of the value it began
// with. What the format itself drops is therefore missing from both sides: the 250000 microseconds
// of the 2020 date survive in binary, while plistlib writes XML dates in whole seconds.
TEST_P(PropertyListPython, PlistlibFilesReadHereWithTheSameTypes)
{
    const QString path = dir.filePath(QStringLiteral("theirs.plist"));
    // Values libplist's own getters would get wrong: an unsigned integer above INT64_MAX and a
    // date outside 32-bit seconds.
    const QString script =
        QString::fromLatin1(kPythonTag) + QStringLiteral(R"(
value = {'int': 42, 'negative': -7, 'big': 2**64 - 1, 'min': -2**63, 'zero': 0,
         'real': 2.0, 'tenth': 0.1, 'inf': float('inf'), 'yes': True, 'no': False,
         'old': datetime.datetime(1900, 1, 1, 12, 0, 0),
         'date': datetime.datetime(2020, 5, 1, 1, 2, 3, 250000),
         'data': b'\x00\xff', 'dataEmpty': b'', 'text': 'h\u00e9llo \u2603 \U0001d11e <&>',
         'textEmpty': '', 'list': [1, 'a', [], {}], 'dict': {}, 'nested': {'a': {'b': [1.5]}}}
data = plistlib.dumps(value, fmt=plistlib.%1)
open(sys.argv[1], 'wb').write(data)
print(tag(plistlib.loads(data)))
)")
                                              .arg(QString::fromLatin1(GetParam().pythonFormat));
    QString out;
    ASSERT_EQ(
        qvtest::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}, &out),
        0)
        << out.toStdString();
    QVError error;
    const QVariant read = PropertyList::readFile(path, &error);
    ASSERT_TRUE(read.isValid()) << error.description().toStdString();
    EXPECT_EQ(tagged(read), out.trimmed());
    // 2^64 - 1 fits none of the signed types, and a double would round it, so the unsigned 64-bit
    // type is required by name.
    EXPECT_EQ(read.toMap().value(QStringLiteral("big")).typeId(), QMetaType::ULongLong);
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListPython, testing::ValuesIn(kFormats),
                         [](const auto& info) {
                             // Makes the runs show up as Xml and Binary; without it googletest
                             // would number them 0 and 1.
                             return std::string(info.param.format == Format::Xml ? "Xml"
                                                                                 : "Binary");
                         });

// ----- Damaged input ------------------------------------------------------------------------

// A binary property list of the given objects, one-byte offsets, `refSize`-byte references.
QByteArray bplist(const QList<QByteArray>& objects, int refSize = 1, quint64 top = 0)
{
    // References and the top index are written as given, without checks, because the tests need
    // wrong ones. The signature takes eight bytes, so the first object lies at offset 8: a list of
    // the single object 0x09 has its table at 9 and is 8 + 1 + 1 + 32 = 42 bytes long.
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets << quint64(out.size());
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    // One byte per offset reaches to 255. Past that two are used, which is enough while the
    // objects end below 65,536; larger lists need another builder.
    const int offsetSize = out.size() > 255 ? 2 : 1;
    for (quint64 offset : offsets)
        for (int i = offsetSize - 1; i >= 0; --i)
            out += char((offset >> (8 * i)) & 0xFF);
    // The last 32 bytes, from which a reader starts: byte 6 is the width of an offset, byte 7 that
    // of a reference, and then come three eight-byte numbers, the object count, the index of the
    // top object and the position of the offset table. The first six bytes stay zero.
    QByteArray trailer(32, '\0');
    trailer[6] = char(offsetSize);
    trailer[7] = char(refSize);
    // Big-endian: the last byte of each number gets shift 0, so a count of 3 leaves bytes 8 to 14
    // zero and puts 3 in byte 15.
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char((quint64(objects.size()) >> (8 * (7 - i))) & 0xFF);
        trailer[16 + i] = char((top >> (8 * (7 - i))) & 0xFF);
        trailer[24 + i] = char((tableOffset >> (8 * (7 - i))) & 0xFF);
    }
    return out + trailer;
}

// Takes ints so that markers, characters and computed values mix freely in one list, zero bytes
// included; each keeps only its low eight bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += char(b);
    return out;
}

TEST(PropertyList, HandMadeBinaryPropertyListsThatMustFail)
{
    // A chain of 1000 arrays, each holding just the next, with an integer at the end. The 1001
    // objects need two-byte references: object 0 is A1 00 01 and object 255 is A1 01 00.
    QList<QByteArray> deep;
    for (int i = 0; i < 1000; ++i)
        deep << bytes({0xA1, (i + 1) >> 8, (i + 1) & 0xFF});
    deep << bytes({0x10, 0x01});
    // Each array holds the next one twice: 2^60 values once expanded.
    QList<QByteArray> shared;
    // Each reference points to a later object, so there is no cycle to find, and the list stays
    // under 300 bytes. Only a limit on the total work or number of values can stop this one.
    for (int i = 0; i < 60; ++i)
        shared << bytes({0xA2, i + 1, i + 1});
    shared << bytes({0x10, 0x01});

    // The high half of a marker byte gives the type and the low half the count, with F meaning
    // that an integer with the count follows. So A1 00 is an array whose one item is object 0,
    // itself. 5F 13 announces a text of 2^63 - 1 characters, where adding the length to a position
    // could overflow. AF 10 F0 claims 240 references although fewer bytes are left. D2 1 1 2 2 is
    // a dictionary of two pairs, keys first, which names object 1 as key twice.
    const struct
    {
        const char* name;
        QByteArray data;
        // DamagedData goes with bytes that break the format, UnsupportedValue with well-formed
        // ones holding something the reader won't take: a uid, a null or a NUL inside text.
        PropertyList::ErrorCode code;
    } cases[] = {
        {"array holding itself", bplist({bytes({0xA1, 0x00})}), PropertyList::DamagedData},
        {"reference out of range", bplist({bytes({0xA1, 0x05})}), PropertyList::DamagedData},
        {"top object out of range", bplist({bytes({0x09})}, 1, 3), PropertyList::DamagedData},
        {"length past the end",
         bplist({bytes({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}),
         PropertyList::DamagedData},
        {"array refs past the end", bplist({bytes({0xAF, 0x10, 0xF0})}), PropertyList::DamagedData},
        {"lone surrogate", bplist({bytes({0x61, 0xD8, 0x00})}), PropertyList::DamagedData},
        {"integer key", bplist({bytes({0xD1, 1, 1}), bytes({0x10, 0x01})}),
         PropertyList::DamagedData},
        {"repeated key", bplist({bytes({0xD2, 1, 1, 2, 2}), bytes({0x51, 'a'}), bytes({0x09})}),
         PropertyList::DamagedData},
        {"nested too deeply", bplist(deep, 2), PropertyList::DamagedData},
        {"shared without end", bplist(shared), PropertyList::DamagedData},
        {"unknown type", bplist({bytes({0x70})}), PropertyList::DamagedData},
        {"keyed archive uid", bplist({bytes({0x80, 0x01})}), PropertyList::UnsupportedValue},
        {"null", bplist({bytes({0x00})}), PropertyList::UnsupportedValue},
        {"NUL in ASCII text", bplist({bytes({0x52, 'a', 0x00})}), PropertyList::UnsupportedValue},
        {"NUL in UTF-16 text", bplist({bytes({0x61, 0x00, 0x00})}), PropertyList::UnsupportedValue},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so an error left by the previous case cannot satisfy the
        // checks of this one.
        QVError error;
        EXPECT_FALSE(PropertyList::fromData(c.data, &error).isValid()) << c.name;
        // A code means something only within its domain, so both are compared.
        EXPECT_EQ(error.domain(), PropertyList::errorDomain) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.description().toStdString();
    }
    // The builder itself makes sound files: a shared scalar is fine.
    const QVariant ok = PropertyList::fromData(bplist({bytes({0xA2, 1, 1}), bytes({0x10, 0x07})}));
    EXPECT_EQ(tagged(ok), QStringLiteral("[int:7,int:7]"));
}

TEST(PropertyList, XmlThatMustFail)
{
    // Besides broken XML there are well-formed documents that are no property list: a key without
    // a value, a value without a key, two top values, an unknown element. "12x" fails although it
    // starts with digits, so a number has to use up its whole text. The entity declared in the
    // DOCTYPE is refused too, not expanded.
    const char* cases[] = {
        "",
        "not a property list at all",
        "<plist version=\"1.0\"></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><real>one</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><true>text</true></plist>",
        "<plist><data>!!!!</data></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><set/></plist>",
        "<plist><array><string>unclosed</array></plist>",
        "<!DOCTYPE plist [<!ENTITY e \"boom\">]><plist><string>&e;</string></plist>",
        "<plist><string>&undeclared;</string></plist>",
    };
    for (const char* text : cases) {
        QVError error;
        EXPECT_FALSE(PropertyList::fromData(QByteArray(text), &error).isValid()) << text;
        // Only the presence of an error is asked for, not a particular code, as the cases fail for
        // quite different reasons.
        EXPECT_TRUE(error.isSet()) << text;
    }
}

TEST(PropertyList, TruncatedAndGarbageInputGivesAnErrorNeverACrash)
{
    // The sample with fractional seconds serves XML as well here: nothing is compared with the
    // original, so what XML drops from it does no harm.
    const QVariantMap value = sampleValue(Format::Binary);
    for (Format format : {Format::Binary, Format::Xml}) {
        const QByteArray whole = PropertyList::toData(value, format);
        ASSERT_FALSE(whole.isEmpty());
        // XML stays valid down to its closing tag; binary keeps its trailer at the very end.
        const qsizetype firstValid =
            format == Format::Xml ? whole.indexOf("</plist>") + 8 : whole.size();
        // The 8 is the length of "</plist>", so for XML firstValid is the shortest prefix holding
        // the whole closing tag. The loop stops one byte before it, which leaves out a missing
        // final line end, as that is no damage.
        for (qsizetype n = 0; n < firstValid; ++n) {
            QVError error;
            ASSERT_FALSE(PropertyList::fromData(whole.left(n), &error).isValid()) << "prefix " << n;
            ASSERT_EQ(error.domain(), PropertyList::errorDomain);
        }
        // Damage every byte in turn: whatever comes back, nothing crashes, and a success
        // still yields a value.
        for (qsizetype i = 0; i < whole.size(); ++i) {
            // The masks change the lowest bit, the highest bit and all bits. A marker 0x51, a text
            // of one character, becomes 0x50, an empty text, then 0xD1, a dictionary of one pair,
            // then 0xAE, an array of 14.
            for (int flip : {0x01, 0x80, 0xFF}) {
                QByteArray damaged = whole;
                damaged[i] = char(damaged[i] ^ flip);
                QVError error;
                const QVariant v = PropertyList::fromData(damaged, &error);
                // Success is allowed, since a changed letter inside a text still makes a sound
                // list. What must not happen is an invalid value with no error to explain it.
                ASSERT_TRUE(v.isValid() || error.isSet()) << "byte " << i;
            }
        }
    }
    // The fixed seed gives the same noise on every run, so a failing round can be repeated.
    QRandomGenerator random(12345);
    for (int round = 0; round < 200; ++round) {
        // The upper bound is exclusive: between 1 and 399 bytes.
        QByteArray noise(int(random.bounded(1, 400)), '\0');
        for (char& c : noise)
            c = char(random.bounded(256));
        // Odd rounds get the binary signature, so their noise reaches the binary reader instead of
        // failing at the recognition of the format. If there are fewer than eight bytes, those
        // present are replaced and the array grows to eight.
        if (round % 2)
            noise.replace(0, 8, "bplist00");
        QVError error;
        const QVariant v = PropertyList::fromData(noise, &error);
        EXPECT_TRUE(v.isValid() || error.isSet());
    }
}

TEST(PropertyList, BinaryTextThatCannotBeReadExactlyIsRefused)
{
    // A byte above 0x7F has no meaning in ASCII text. Taking it for some 8-bit encoding would be a
    // guess, so the whole list is refused, whether the byte is in a value or in a key.
    const struct
    {
        const char* name;
        QByteArray data;
    } cases[] = {
        // "a" once as ASCII, once as UTF-16: the same key twice.
        {"repeated key in two encodings", bplist({bytes({0xD2, 1, 2, 3, 3}), bytes({0x51, 'a'}),
                                                  bytes({0x61, 0x00, 'a'}), bytes({0x09})})},
        {"ASCII text with a high byte", bplist({bytes({0x52, 'a', 0xE9})})},
        {"ASCII key with a high byte",
         bplist({bytes({0xD1, 1, 2}), bytes({0x51, 0xFF}), bytes({0x09})})},
    };
    for (const auto& c : cases) {
        QVError error;
        EXPECT_FALSE(PropertyList::fromData(c.data, &error).isValid()) << c.name;
        EXPECT_EQ(error.code(), PropertyList::DamagedData) << c.name;
    }
    // Distinct keys in the two encodings are fine.
    const QVariant fine = PropertyList::fromData(bplist(
        {bytes({0xD2, 1, 2, 3, 3}), bytes({0x51, 'a'}), bytes({0x61, 0x00, 'b'}), bytes({0x09})}));
    // Shows that the refusal above comes from equal keys, not from mixing encodings in one
    // dictionary. Both values are object 3, the shared true.
    EXPECT_EQ(tagged(fine), QStringLiteral("{a=bool:true,b=bool:true}"));
}

// Repeated keys are found whatever the size of the dictionary and in either encoding, and
// distinct keys are all read.
TEST(PropertyList, RepeatedKeysAreFoundInSmallAndLargeDictionaries)
{
    // n is the number of pairs, the last key included. References are one byte here and the value
    // has index n + 1, so n must stay below 255.
    for (int n : {3, 64, 65, 100}) {
        for (const char* repeat : {"none", "ASCII", "UTF-16"}) {
            // Up to 14 pairs fit in the marker, so 3 gives D3; from 15 on the count follows as a
            // one-byte integer, so 64 gives DF 10 40.
            QByteArray dict = n < 15 ? bytes({0xD0 | n}) : bytes({0xDF, 0x10, n});
            for (int i = 0; i < n; ++i)
                dict += char(i + 1);
            // All key references come before all value references. Every value is the same object,
            // which keeps the list small.
            for (int i = 0; i < n; ++i)
                dict += char(n + 1);
            QList<QByteArray> objects{dict};
            // The keys k0 to k(n-2). With n = 3 the objects are the dictionary, k0, k1, the last
            // key and the value, at indexes 0 to 4.
            for (int i = 0; i < n - 1; ++i) {
                const QByteArray text = "k" + QByteArray::number(i);
                // The length goes straight into the marker, which works up to 14 characters: "k98"
                // gets 0x53.
                objects << char(0x50 | text.size()) + text;
            }
            // The last key: new, or the first one again.
            if (repeat == std::string_view("ASCII"))
                objects << bytes({0x52, 'k', '0'});
            else if (repeat == std::string_view("UTF-16"))
                objects << bytes({0x62, 0, 'k', 0, '0'});
            else
                objects << bytes({0x62, 0, 'z', 0, 'z'});
            objects << bytes({0x09});
            QVError error;
            const QVariant read = PropertyList::fromData(bplist(objects), &error);
            // Wrapped in a string_view because == on two char pointers would compare addresses,
            // not letters.
            if (repeat == std::string_view("none")) {
                // The size shows that no key was dropped or merged, and the lookup that the last
                // one, stored as UTF-16, was read with its value.
                EXPECT_EQ(read.toMap().size(), n) << n;
                EXPECT_TRUE(read.toMap().value(QStringLiteral("zz")).toBool()) << n;
            } else {
                EXPECT_FALSE(read.isValid()) << n << " " << repeat;
                EXPECT_EQ(error.code(), PropertyList::DamagedData) << n << " " << repeat;
            }
        }
    }
}

TEST(PropertyList, XmlDataAndEncodingAsOtherWritersProduceThem)
{
    // Four Base64 characters make three bytes. "AAECAw" leaves two characters over, worth one more
    // byte, and "AAECAwQ" leaves three, worth two; both decode whole without any "=". The carriage
    // return is written as a reference because XML line-end handling would turn a raw one into a
    // line feed.
    const struct
    {
        const char* name;
        QByteArray xml;
        QString expected;
    } cases[] = {
        {"unpadded Base64", "<plist><data>AAECAw</data></plist>", QStringLiteral("data:00010203")},
        {"unpadded, two left", "<plist><data>AAECAwQ</data></plist>",
         QStringLiteral("data:0001020304")},
        {"Base64 over lines", "<plist><data>\n\tAAEC\n\tAwQF\n</data></plist>",
         QStringLiteral("data:000102030405")},
        {"byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
         "<string>caf\xC3\xA9</string></plist>",
         QStringLiteral("str:") + QString::fromLatin1(QStringLiteral("café").toUtf8().toHex())},
        {"character reference for CR",
         "<plist><dict><key>a&#13;b</key><string>&#13;&#10;</string>"
         "</dict></plist>",
         QStringLiteral("{a\rb=str:0d0a}")},
    };
    for (const auto& c : cases) {
        QVError error;
        const QVariant v = PropertyList::fromData(c.xml, &error);
        EXPECT_EQ(tagged(v), c.expected) << c.name << ": " << error.description().toStdString();
    }
    // Base64 that leaves a lone character over cannot be decoded whole.
    QVError error;
    // Five characters leave one over, and its six bits are not enough for a byte.
    EXPECT_FALSE(PropertyList::fromData("<plist><data>AAECA</data></plist>", &error).isValid());
    EXPECT_EQ(error.code(), PropertyList::DamagedData);
}

// A binary property list of one array holding `count` integers (i * 7919) and `count` short
// ASCII strings, with 4-byte offsets and references: built by hand, so only the reader is timed.
QByteArray largeBinaryArray(quint32 count)
{
    // Appends the low n bytes of v, most significant first: 7919 in eight bytes is six zero bytes,
    // then 1E EF.
    const auto be = [](QByteArray& out, quint64 v, int n) {
        for (int i = n - 1; i >= 0; --i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    QByteArray out("bplist00");
    QList<quint32> offsets;
    // Offsets are noted in the order of the objects, the array being object 0 at position 8. The
    // table at the end depends on each being taken just before its object is appended.
    offsets << quint32(out.size());
    // AF says that the count follows, and 12 that it is a four-byte integer.
    out += char(0xAF);
    out += char(0x12);
    be(out, 2 * count, 4);
    // The items are the objects after the array, so the references run from 1 to 2 * count:
    // integers first, then texts.
    for (quint32 i = 0; i < 2 * count; ++i)
        be(out, i + 1, 4);
    for (quint32 i = 0; i < count; ++i) {
        offsets << quint32(out.size());
        // 13 marks an eight-byte integer. It is used for small numbers too, so all have the same
        // width.
        out += char(0x13);
        be(out, quint64(i) * 7919, 8);
    }
    for (quint32 i = 0; i < count; ++i) {
        offsets << quint32(out.size());
        // The remainder keeps the text at four characters or fewer, so its length fits in the
        // marker: "t999" gets 0x54.
        const QByteArray text = "t" + QByteArray::number(i % 1000);
        out += char(0x50 | text.size());
        out += text;
    }
    const quint64 tableOffset = quint64(out.size());
    for (quint32 offset : offsets)
        be(out, offset, 4);
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    QByteArray numbers;
    be(numbers, quint64(offsets.size()), 8);
    be(numbers, 0, 8);
    be(numbers, tableOffset, 8);
    // 24 bytes take the place of 24, so the trailer keeps its fixed length of 32.
    trailer.replace(8, 24, numbers);
    return out + trailer;
}

TEST(PropertyList, LargeBinaryArraysReadBackWhole)
{
    // Read item by item this took about a minute; it must stay linear in the array's length
    // (bench/plist_bench measures it).
    constexpr quint32 kCount = 100000;
    QVError error;
    const QVariantList read = PropertyList::fromData(largeBinaryArray(kCount), &error).toList();
    // A failed read gives an empty list here, so the size catches it, and the error is printed
    // along with it.
    ASSERT_EQ(read.size(), 2 * kCount) << error.description().toStdString();
    // Samples 101 positions in each half, since checking all would add little. As 997 shares no
    // factor with 1000, the texts looked at differ in their digits.
    for (quint32 i = 0; i < kCount; i += 997) {
        ASSERT_EQ(read[i], QVariant(qlonglong(i) * 7919)) << i;
        ASSERT_EQ(read[kCount + i], QVariant(QStringLiteral("t%1").arg(i % 1000))) << i;
    }
    // The steps of 997 miss the last integer, 99999 * 7919 = 791892081, so it is checked apart.
    EXPECT_EQ(read[kCount - 1], QVariant(qlonglong(kCount - 1) * 7919));
}

TEST(PropertyList, LongTextAndDataReferredToManyTimesAreHeldOnce)
{
    // One array whose slots all refer to the same long text and data. Copied per reference, a
    // file of a megabyte so built would ask for hundreds of gigabytes.
    constexpr int kSlots = 4000;
    constexpr int kLength = 4000;
    // Marker and count for something too long for the inline form, the count being a two-byte
    // integer: 4000 is 0x0FA0, so the array starts with AF 11 0F A0. Lengths must stay below
    // 65,536.
    const auto sized = [](int marker, int length) {
        return bytes({marker | 0x0F, 0x11, length >> 8, length & 0xFF});
    };
    // The slots refer to objects 1, 2 and 3 in turn: ASCII text, UTF-16 text, data, and again from
    // the start.
    QByteArray array = sized(0xA0, kSlots);
    for (int i = 0; i < kSlots; ++i)
        array += char(1 + i % 3);
    const QByteArray ascii = sized(0x50, kLength) + QByteArray(kLength, 'a');
    // The count of a UTF-16 text is in units, not bytes, so 4000 units are followed by 8000 bytes.
    QByteArray wide = sized(0x60, kLength);
    for (int i = 0; i < kLength; ++i)
        wide += bytes({0x04, 0x3B}); // U+043B
    const QByteArray data = sized(0x40, kLength) + QByteArray(kLength, '\x7F');

    QVError error;
    const QVariantList read = PropertyList::fromData(bplist({array, ascii, wide, data}), &error).toList();
    ASSERT_EQ(read.size(), kSlots) << error.description().toStdString();
    // The first three slots serve as the reference. Qt's strings and byte arrays share their
    // buffer when copied, so these copies have the same address as the items in the list.
    const QString firstAscii = read[0].toString();
    const QString firstWide = read[1].toString();
    const QByteArray firstData = read[2].toByteArray();
    EXPECT_EQ(firstAscii, QString(kLength, QLatin1Char('a')));
    EXPECT_EQ(firstWide, QString(kLength, QChar(0x043B)));
    EXPECT_EQ(firstData, QByteArray(kLength, '\x7F'));
    for (int i = 3; i < kSlots; ++i) {
        const QVariant& item = read[i];
        // Equal addresses prove sharing, where equal contents would not. The pointer comes from a
        // temporary but stays good, as the item in read still holds the buffer. constData()
        // matters: a non-const data() could detach and make a copy.
        const void* held = item.typeId() == QMetaType::QByteArray
                               ? static_cast<const void*>(item.toByteArray().constData())
                               : static_cast<const void*>(item.toString().constData());
        const void* first = i % 3 == 2 ? static_cast<const void*>(firstData.constData())
                            : i % 3 == 1 ? static_cast<const void*>(firstWide.constData())
                                         : static_cast<const void*>(firstAscii.constData());
        ASSERT_EQ(held, first) << i;
    }
}

// ----- Writing ------------------------------------------------------------------------------

TEST(PropertyList, ValuesThatCannotBeWrittenFaithfullyAreRefused)
{
    // Some refusals apply to one format only: XML 1.0 has no way to hold most control characters
    // or U+FFFE and U+FFFF, while half a surrogate pair is no valid text in either. Writing is
    // stricter than reading: 2^64 - 1 and a date in 1900 are read from plistlib's files above but
    // refused here, so a list that was read cannot always be written again.
    const struct
    {
        const char* name;
        QVariant value;
        Format format;
    } cases[] = {
        {"unsigned above INT64_MAX", QVariant(std::numeric_limits<qulonglong>::max()),
         Format::Binary},
        {"empty value", QVariant(), Format::Xml},
        {"QDate", QVariant(QDate(2020, 1, 1)), Format::Binary},
        {"invalid date", QVariant(QDateTime()), Format::Binary},
        {"date before 1933", QVariant(utc(1900, 1, 1, 0, 0, 0)), Format::Binary},
        {"NUL in text", QVariant(QString(QStringLiteral("a%1b")).arg(QChar(0))), Format::Binary},
        {"control character in XML",
         QVariant(QVariantMap{{QStringLiteral("k"), QStringLiteral("bell\a")}}), Format::Xml},
        {"control character in an XML key", QVariant(QVariantMap{{QStringLiteral("k\x01"), 1}}),
         Format::Xml},
        {"nested unsupported", QVariant(QVariantList{1, QVariant::fromValue(QSize(1, 2))}),
         Format::Xml},
        {"U+FFFE in XML", QVariant(QStringLiteral("a\uFFFEb")), Format::Xml},
        {"U+FFFF in an XML key", QVariant(QVariantMap{{QStringLiteral("\uFFFF"), 1}}), Format::Xml},
        {"lone high surrogate", QVariant(QString(QChar(0xD800)) + QLatin1Char('x')),
         Format::Binary},
        {"lone low surrogate", QVariant(QStringList{QString(QChar(0xDC00))}), Format::Xml},
        {"lone surrogate in a key", QVariant(QVariantMap{{QString(QChar(0xDBFF)), 1}}),
         Format::Binary},
        {"-0.0 in XML", QVariant(-0.0), Format::Xml},
    };
    for (const auto& c : cases) {
        QVError error;
        // Empty data is the sign of failure; even an empty container makes a list that is not
        // empty.
        EXPECT_TRUE(PropertyList::toData(c.value, c.format, &error).isEmpty()) << c.name;
        EXPECT_EQ(error.code(), PropertyList::UnsupportedValue) << c.name;
    }
    // Control characters are fine in binary lists, and survive the round trip.
    const QVariant bell(QStringLiteral("bell\a"));
    // The same text that XML refused above, which shows that the limit belongs to the format and
    // not to the value.
    EXPECT_EQ(PropertyList::fromData(PropertyList::toData(bell, Format::Binary)), bell);
    // So are U+FFFE and -0.0, and a surrogate pair anywhere.
    const QVariantList binaryOnly{QStringLiteral("a\uFFFEb"), -0.0, QStringLiteral("\U0001D11E")};
    const QVariant back = PropertyList::fromData(PropertyList::toData(binaryOnly, Format::Binary));
    EXPECT_EQ(tagged(back), tagged(binaryOnly));
    // -0.0 == 0.0 is true, so only the sign bit proves that the minus was kept.
    EXPECT_TRUE(std::signbit(back.toList().value(1).toDouble()));
}

// Values whose counts, references and offsets each need a wider encoding than the last, read
// back the same by our reader and by libplist's; texts and numbers met again are written once.
TEST(PropertyList, BinaryListsOfEverySizeClassReadBackByBothReaders)
{
    // The 300 texts and the array itself make 301 objects. All texts differ, because equal ones
    // would be written once and the count would stay small.
    QVariantList manyObjects; // over 256 objects: two-byte references
    for (int i = 0; i < 300; ++i)
        manyObjects.append(QStringLiteral("item %1").arg(i));
    // Plain numbers, each one different for the same reason: 70,001 objects.
    QVariantList moreObjects; // over 65,536 objects: four-byte references
    for (int i = 0; i < 70000; ++i)
        moreObjects.append(i);
    // The key lengths run from 14 + 1 = 15 to 33 + 2 = 35 units, and the values from an empty text
    // to 19 accented letters, which ASCII cannot hold.
    QVariantMap wideKeys; // a dictionary of more than 15 pairs, with keys of 15 and more units
    for (int i = 0; i < 20; ++i)
        wideKeys.insert(QString(14 + i, QLatin1Char('k')) + QString::number(i), QString(i, QChar(0xE9)));
    // The sizes lie on both sides of each step: 14 and 15 for the inline count, 255 and 256 for a
    // one-byte integer, 65535 and 65536 for two bytes, 2^32 - 1 and 2^32 for four. The 70000 bytes
    // of data push the text "after" beyond what a two-byte offset can reach.
    const struct
    {
        const char* name;
        QVariant value;
    } cases[] = {
        {"texts across the inline count", QVariantList{QString(14, u'a'), QString(15, u'b'),
                                                       QString(255, u'c'), QString(256, u'd'),
                                                       QString(70000, u'e'), QString(15, QChar(0x263A))}},
        {"integers at each width", QVariantList{0, 255, 256, 65535, 65536, qlonglong(0xFFFFFFFF),
                                                qlonglong(1) << 32, -1, std::numeric_limits<qlonglong>::min(),
                                                std::numeric_limits<qlonglong>::max()}},
        {"data across the inline count and past 64 KiB of offsets",
         QVariantList{QByteArray(14, 'x'), QByteArray(15, 'y'), QByteArray(70000, 'z'), QStringLiteral("after")}},
        {"two-byte references", manyObjects},
        {"four-byte references", moreObjects},
        {"wide dictionary", wideKeys},
        {"empty containers at the top", QVariantList{}},
        {"a lone scalar", 1.25},
    };
    for (const auto& c : cases) {
        QVError error;
        const QByteArray data = PropertyList::toData(c.value, Format::Binary, &error);
        ASSERT_FALSE(data.isEmpty()) << c.name << ": " << error.description().toStdString();
        const QVariant ours = PropertyList::fromData(data, &error);
        EXPECT_EQ(tagged(ours), tagged(c.value)) << c.name;
        // Our reader and writer could share a mistake and still agree with each other; a second
        // reader on the same bytes would notice.
        const QVariant libplist = qv::detail::binaryPropertyListThroughTree(data, {}, &error);
        EXPECT_EQ(tagged(libplist), tagged(c.value)) << c.name << ": " << error.description().toStdString();
    }
    // A text or number met again refers to where it was first written.
    const QString longText(1000, u'q');
    const QByteArray repeated =
        PropertyList::toData(QVariantList{longText, longText, QVariantMap{{longText, longText}}, 7, 7}, Format::Binary);
    // The text of 1000 characters is used four times, twice as an item and once each as key and
    // value. Four copies would take over 4000 bytes, so a size below 1100 leaves room for just
    // one.
    EXPECT_LT(repeated.size(), 1100);
    EXPECT_EQ(tagged(PropertyList::fromData(repeated)),
              tagged(QVariantList{longText, longText, QVariantMap{{longText, longText}}, 7, 7}));
}

TEST(PropertyList, WriteFileReplacesAtomicallyAndLeavesTheOldFileOnFailure)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.plist"));
    const QVariantMap first{{QStringLiteral("a"), 1}};
    ASSERT_TRUE(PropertyList::writeFile(path, first, Format::Binary));
    // Writes XML over the binary file: the new content replaces the old whole, and the later read
    // has to recognise the format from the file itself.
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("a"), 2}}, Format::Xml));
    EXPECT_EQ(tagged(PropertyList::readFile(path)), QStringLiteral("{a=int:2}"));

    QVError error;
    // An invalid value cannot be written, so the call fails, and the file from the last success
    // must still be there with a = 2.
    EXPECT_FALSE(PropertyList::writeFile(path, QVariant(), Format::Xml, &error));
    EXPECT_EQ(tagged(PropertyList::readFile(path)), QStringLiteral("{a=int:2}"));
    // The listing must hold this one file, so a temporary left behind under a visible name would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("settings.plist")});

    // The directory "missing" does not exist and is not created on the way; this is a file error,
    // not a fault of the value, which was written without trouble above.
    EXPECT_FALSE(PropertyList::writeFile(dir.filePath(QStringLiteral("missing/x.plist")), first,
                                         Format::Xml, &error));
    EXPECT_EQ(error.code(), PropertyList::FileError);
    EXPECT_FALSE(
        PropertyList::readFile(dir.filePath(QStringLiteral("none.plist")), &error).isValid());
    EXPECT_EQ(error.code(), PropertyList::FileError);
}

} // namespace
