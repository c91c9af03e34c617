#include "docstore/CanonicalJSON.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using docstore::CanonicalJSON;

namespace {

// Compares values and their types, recursively: QVariant's own == treats 2 and 2.0 as equal.
void expectSame(const QVariant& a, const QVariant& b, const QString& where = QStringLiteral("$"))
{
    ASSERT_EQ(a.typeId(), b.typeId())
        << where.toStdString() << ": " << a.typeName() << " vs " << b.typeName();
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        ASSERT_EQ(ma.keys(), mb.keys()) << where.toStdString();
        for (auto it = ma.begin(); it != ma.end(); ++it)
            expectSame(it.value(), mb.value(it.key()), where + QLatin1Char('.') + it.key());
    } else if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        ASSERT_EQ(la.size(), lb.size()) << where.toStdString();
        for (qsizetype i = 0; i < la.size(); ++i)
            expectSame(la[i], lb[i], where + QStringLiteral("[%1]").arg(i));
    } else if (a.typeId() == QMetaType::Double) {
        EXPECT_EQ(a.toDouble(), b.toDouble()) << where.toStdString();
    } else {
        EXPECT_EQ(a, b) << where.toStdString();
    }
}

} // namespace

TEST(CanonicalJSON, RoundTripsEveryValueKindKeepingIntegersAndDoublesApart)
{
    // Lines of every length around the reader's eight-byte runs, between escapes.
    QString lines;
    for (int n = 0; n < 20; ++n)
        lines += QString(n, u'x') + QStringLiteral("\u00e9\"") + QString(n, u'y') + u'\n';
    const QVariantList values = {
        lines,
        true,
        false,
        qlonglong(0),
        qlonglong(-42),
        std::numeric_limits<qlonglong>::max(),
        std::numeric_limits<qlonglong>::min(),
        2.0,
        -0.5,
        1e300,
        0.1,
        5e-324,
        123456789012345680.0,
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ newline \n tab \t nul-ish \x01 é 日本 😀"),
        // A text or key that starts with U+FEFF keeps it: it is no byte-order mark there.
        QStringLiteral("\uFEFFmarked"),
        QStringLiteral("\uFEFF\uFEFF\"escaped\""),
        QVariantMap{{QStringLiteral("\uFEFFkey"), QStringLiteral("\uFEFF")}},
        QVariantList{},
        QVariantMap{},
        QVariantList{qlonglong(1), 1.0, QStringLiteral("1"), QVariantList{QVariantMap{}}},
        QVariantMap{{QStringLiteral("b"), 3.0},
                    {QStringLiteral("a"), QVariantMap{{QStringLiteral("nested"), qlonglong(7)}}},
                    {QStringLiteral("ключ"), QVariantList{true, QVariant::fromValue(nullptr)}}},
    };
    for (const QVariant& v : values) {
        bool ok = false;
        const QByteArray json = CanonicalJSON::encode(v, &ok);
        ASSERT_TRUE(ok) << v.typeName();
        bool decoded = false;
        const QVariant back = CanonicalJSON::decode(json, &decoded);
        ASSERT_TRUE(decoded) << json.constData();
        expectSame(v, back, QString::fromUtf8(json));
        // Canonical: encoding what was read gives the same bytes.
        EXPECT_EQ(CanonicalJSON::encode(back), json);
    }
}

TEST(CanonicalJSON, WritesMapsSortedAndCompact)
{
    const QVariantMap m{{QStringLiteral("z"), qlonglong(1)},
                        {QStringLiteral("a"), QVariantList{2.0, QStringLiteral("x")}}};
    EXPECT_EQ(CanonicalJSON::encode(m), QByteArray(R"({"a":[2.0,"x"],"z":1})"));
}

TEST(CanonicalJSON, RejectsWhatIsNotJSON)
{
    const QVariantList bad = {std::nan(""), std::numeric_limits<double>::infinity(),
                              QDateTime::currentDateTimeUtc(), QByteArray("raw"),
                              QVariantMap{{QStringLiteral("k"), QVariantList{QDate(2020, 1, 1)}}}};
    for (const QVariant& v : bad)
        EXPECT_FALSE(CanonicalJSON::isJSONValue(v)) << v.typeName();

    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "tru", "\"unterminated",
                             "\"bad \\x escape\"", "[1] 2", "{\"a\":1,}"}) {
        bool ok = true;
        CanonicalJSON::decode(text, &ok);
        EXPECT_FALSE(ok) << text;
    }
}

TEST(CanonicalJSON, ReadsForeignJSONWithEscapesAndWhiteSpace)
{
    bool ok = false;
    const QVariant v = CanonicalJSON::decode(
        " { \"s\" : \"\\u00e9\\ud83d\\ude00\\/\" , \"n\" : [ 1e2 , -3 , 18446744073709551616 ] } ",
        &ok);
    ASSERT_TRUE(ok);
    const QVariantMap m = v.toMap();
    EXPECT_EQ(m.value("s").toString(), QStringLiteral("é😀/"));
    const QVariantList n = m.value("n").toList();
    EXPECT_EQ(n[0].typeId(), QMetaType::Double);
    EXPECT_EQ(n[1].typeId(), QMetaType::LongLong);
    EXPECT_EQ(n[2].typeId(), QMetaType::Double); // beyond 64 bits
}

TEST(CanonicalJSON, NumbersBeyondDoubleRangeAreRefusedAndTinyOnesBecomeZero)
{
    for (const char* text :
         {"1e400", "-1e400", "2e308", "1234567890e300", "[1e99999999999999999]", "{\"a\":0.1e310}",
          "1000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000000000000000000000000000000"
          "0000000000000000000.5"}) {
        bool ok = true;
        EXPECT_FALSE(CanonicalJSON::decode(text, &ok).isValid()) << text;
        EXPECT_FALSE(ok) << text;
    }
    const struct
    {
        const char* text;
        double value;
    } fine[] = {
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.0000001e-320", 0.0},
        {"0e999999", 0.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
    };
    for (const auto& f : fine) {
        bool ok = false;
        const QVariant v = CanonicalJSON::decode(f.text, &ok);
        ASSERT_TRUE(ok) << f.text;
        EXPECT_EQ(v.typeId(), QMetaType::Double) << f.text;
        EXPECT_EQ(v.toDouble(), f.value) << f.text;
        EXPECT_EQ(std::signbit(v.toDouble()), std::signbit(f.value)) << f.text;
    }
}

TEST(CanonicalJSON, UnpairedSurrogatesAreRefusedNeverReplaced)
{
    const QString high = QString(QChar(0xD800)) + QLatin1Char('x');
    const QString otherHigh = QString(QChar(0xDBFF)) + QLatin1Char('x');
    const QString low = QLatin1Char('x') + QString(QChar(0xDC00));
    for (const QString& text : {high, otherHigh, low}) {
        for (const QVariant& v : {QVariant(text), QVariant(QVariantMap{{text, 1}}),
                                  QVariant(QVariantList{1, text}), QVariant(QStringList{text})}) {
            QByteArray out;
            QString why;
            EXPECT_FALSE(CanonicalJSON::encode(v, out, &why));
            EXPECT_TRUE(why.contains(QStringLiteral("surrogate"))) << why.toStdString();
        }
    }
    // A pair is one character and is kept.
    const QString clef = QStringLiteral("\U0001D11E");
    bool ok = false;
    EXPECT_EQ(CanonicalJSON::decode(CanonicalJSON::encode(clef), &ok).toString(), clef);
    EXPECT_TRUE(ok);
    for (const char* text :
         {"\"\\ud800x\"", "\"\\udbffx\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800\""}) {
        ok = true;
        CanonicalJSON::decode(text, &ok);
        EXPECT_FALSE(ok) << text;
    }
}

TEST(CanonicalJSON, TextAndListsOfDictionariesGiveTheBytesOfTheirPlainForms)
{
    // Text: the UTF-8 codec's bytes with only the JSON escapes added, at every length around
    // the writer's chunk size and with sequences of every length falling across it.
    const auto plainString = [](const QString& text) {
        QByteArray out = "\"";
        for (const char c : text.toUtf8()) {
            const auto b = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\')
                out += QByteArray("\\") + c;
            else if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (b < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(b, 16).rightJustified(2, '0');
            else
                out += c;
        }
        return out + "\"";
    };
    const QStringList pieces{QStringLiteral("a"), QStringLiteral("\u00e9"), QStringLiteral("\u65e5"),
                             QStringLiteral("\U0001F600"), QStringLiteral("\""), QStringLiteral("\n"),
                             QStringLiteral("\x01"), QStringLiteral("\\")};
    for (const QString& piece : pieces) {
        for (const int length : {0, 1, 60, 83, 84, 85, 126, 127, 128, 251, 252, 253, 254, 255, 256, 600}) {
            const QString text = QString(length, u'x') + piece + QString(length % 7, u'\u00fc') + piece;
            EXPECT_EQ(CanonicalJSON::encode(text), plainString(text)) << text.toStdString();
        }
    }

    // The short escapes, \u00XX for the other control characters, DEL and "/" as they are; a
    // text that is refused leaves what was written before it as it was.
    EXPECT_EQ(CanonicalJSON::encode(QStringLiteral("\r\b\f\x1f\x7f/")),
              QByteArray("\"\\r\\b\\f\\u001f\x7f/\""));
    QByteArray written = "[1,";
    EXPECT_FALSE(CanonicalJSON::encode(QString(300, u'\u00e9') + QChar(0xDC00), written));
    EXPECT_EQ(written, QByteArray("[1,"));

    // A list of dictionaries: the bytes of each dictionary written alone, whether the keys
    // are shared, equal but stored apart, change part way, or are mixed with other values.
    const QString shared = QStringLiteral("value");
    const QString apart = QString::fromUtf8("val") + QStringLiteral("ue");
    QVariantList list;
    for (int i = 0; i < 5; ++i)
        list << QVariantMap{{shared, QStringLiteral("v%1").arg(i)}};
    list << QVariantMap{{apart, QStringLiteral("apart")}}
         << QVariantMap{{shared, QStringLiteral("red")}, {QStringLiteral("valueColour"), QStringLiteral("0xFFFF0000")}}
         << QVariantMap{{QStringLiteral("a"), qlonglong(1)}, {shared, 2.0}} << QStringLiteral("text")
         << QVariantMap{} << QVariantMap{{QString::fromUtf8("\u00e9\"k"), QVariantList{QVariantMap{{shared, true}}}}}
         << QVariantMap{{shared, QStringLiteral("last")}};
    QByteArray joined = "[";
    for (const QVariant& item : list)
        joined += (joined.size() > 1 ? "," : "") + CanonicalJSON::encode(item);
    EXPECT_EQ(CanonicalJSON::encode(list), joined + "]");
    // A bad key after good ones still fails the list.
    QByteArray out;
    EXPECT_FALSE(CanonicalJSON::encode(QVariantList{QVariantMap{{shared, 1}}, QVariantMap{{QString(QChar(0xD800)), 1}}}, out));
}

TEST(CanonicalJSON, KeysReadAgainAndAgainKeepTheirOwnText)
{
    // Many distinct keys (more than the recent-key table holds), short and long, escaped and
    // not, unordered and repeated: every document reads back exactly as written.
    QVariantMap document;
    for (int i = 0; i < 2000; ++i)
        document.insert(QStringLiteral("k%1").arg(i), qlonglong(i));
    document.insert(QString(48, u'a'), qlonglong(1));
    document.insert(QString(49, u'a'), qlonglong(2));
    document.insert(QStringLiteral("caf\u00e9"), qlonglong(3));
    const QByteArray text = CanonicalJSON::encode(document);
    for (int pass = 0; pass < 2; ++pass)
        expectSame(CanonicalJSON::decode(text), document);
    expectSame(CanonicalJSON::decode(R"({"b\u0061":1,"ba":2,"a\"b":3,"a":4})"),
               QVariantMap{{"ba", qlonglong(2)}, {"a\"b", qlonglong(3)}, {"a", qlonglong(4)}});
    bool ok = true;
    CanonicalJSON::decode(QByteArray("{\"a\tb\":1}"), &ok);
    EXPECT_FALSE(ok) << "a raw control character in a key";
}

TEST(CanonicalJSON, SelectedMembersAreReadAndTheRestOnlyChecked)
{
    const CanonicalJSON::KeySelection selection(
        {QStringLiteral("a"), QStringLiteral("v.x"), QStringLiteral("v.y\u00e9"),
         QStringLiteral("n.p.q")});
    struct Case
    {
        const char* json;
        bool ok;
        const char* expected; // the selected members, as JSON
    };
    const Case cases[] = {
        {R"({"a":[1,{"b":2}],"z":{"deep":[true,null,"s\"q"]},"v":{"x":1.5,"w":"no"}})", true,
         R"({"a":[1,{"b":2}],"v":{"x":1.5}})"},
        // A name spelled with an escape is still that name; a selected member that is not an
        // object is kept whole.
        {R"({"v":{"y\u00e9":"yes","x":"t"},"n":3})", true, R"({"n":3,"v":{"x":"t","yé":"yes"}})"},
        {R"({ "n" : { "p" : { "q" : 1 , "r" : 2 } } })", true, R"({"n":{"p":{"q":1}}})"},
        {R"({"other":1})", true, R"({})"},
        // Skipped members must still be well formed.
        {R"({"z":[1,],"a":1})", false, ""},
        {R"({"z":"unterminated,"a":1})", false, ""},
        {R"({"z":"\x","a":1})", false, ""},
        {R"({"z":tru,"a":1})", false, ""},
        {R"({"z":{"k" 1},"a":1})", false, ""},
        {R"({"a":1} trailing)", false, ""},
        {R"([1,2])", false, ""},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        const QVariantMap read = CanonicalJSON::decodeMap(QByteArray(c.json), selection, &ok);
        EXPECT_EQ(ok, c.ok) << c.json;
        if (c.ok)
            expectSame(read, CanonicalJSON::decodeMap(QByteArray(c.expected)));
    }
    // Nothing selected reads everything.
    const QByteArray all = R"({"a":1,"b":{"c":[2]}})";
    expectSame(CanonicalJSON::decodeMap(all, CanonicalJSON::KeySelection()),
               CanonicalJSON::decodeMap(all));
}

// Under a text limit a long text is read from its start, never cut inside a character, and
// a shorter one (and everything not a text) whole; the reading still checks the whole text.
TEST(CanonicalJSON, ATextLimitReadsLongTextsFromTheirStart)
{
    CanonicalJSON::KeySelection selection({QStringLiteral("t"), QStringLiteral("u")});
    selection.setTextLimit(4);
    struct Case
    {
        const char* json;
        bool ok;
        QString expected;
    };
    const Case cases[] = {
        {R"({"t":"abcdefgh"})", true, QStringLiteral("abcd")},
        {R"({"t":"abcd"})", true, QStringLiteral("abcd")},
        {R"({"t":"ab\u00e9cd"})", true, QStringLiteral("ab\u00e9")}, // é is two bytes
        {R"({"t":"abc\u00e9d"})", true, QStringLiteral("abc")},       // not half of é
        {R"({"t":"a\nbcdef"})", true, QStringLiteral("a\nbc")},       // escapes count decoded
        {R"({"t":"a\nb\u00e9\ncd"})", true, QStringLiteral("a\nb")}, // é written as an escape
        {R"({"t":"a\nbcd\nef\tgh","u":"xy"})", true, QStringLiteral("a\nbc")},
        {R"({"t":"abcdefgh\x"})", false, QString()},
        {R"({"t":"ab\ncdef\ngh\x"})", false, QString()}, // past the limit, still checked
        {"{\"t\":\"ab\\ncdef\x01\"}", false, QString()},
        {R"({"t":"abcdefgh)", false, QString()},
        {R"({"t":"ab\ncdefgh)", false, QString()},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        const QVariantMap read = CanonicalJSON::decodeMap(QByteArray(c.json), selection, &ok);
        EXPECT_EQ(ok, c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(read.value(QStringLiteral("t")).toString(), c.expected) << c.json;
        }
    }
    // The member after a long text cut at an escape is still read.
    EXPECT_EQ(CanonicalJSON::decodeMap(R"({"t":"a\nbcd\nef\tgh","u":"xy"})", selection)
                  .value(QStringLiteral("u")),
              QVariant(QStringLiteral("xy")));
    EXPECT_EQ(CanonicalJSON::decodeMap(R"({"t":[123456,"abcdef"]})", selection)
                  .value(QStringLiteral("t"))
                  .toList(),
              (QVariantList{qlonglong(123456), QStringLiteral("abcd")}));
}

TEST(CanonicalJSON, RawMembersAreFoundWithoutDecoding)
{
    using Raw = CanonicalJSON::RawValue;
    const QList<QByteArray> path{"values"};
    const QList<QByteArray> names{"f1", "f2"};
    struct Case
    {
        const char* json;
        Raw::Status f1;
        const char* f1Text;
        Raw::Status f2;
        const char* f2Text;
    };
    const Case cases[] = {
        {R"({"a":"a long text of \"quoted\" words, \\ and more","values":{"f1":"red item 7","f2":12.5}})",
         Raw::Found, R"("red item 7")", Raw::Found, "12.5"},
        {R"({"values":{"f0":{"x":[1,2]},"f2":{"date":"2026-07-15T14:30:00.000Z"}}})", Raw::Absent,
         "", Raw::Found, R"({"date":"2026-07-15T14:30:00.000Z"})"},
        {R"({ "values" : { "f1" : null , "f3" : true } })", Raw::Found, "null", Raw::Absent, ""},
        // No object on the path: nothing there, as a decoded map reads it.
        {R"({"values":"text"})", Raw::Absent, "", Raw::Absent, ""},
        {R"({"other":{"f1":1}})", Raw::Absent, "", Raw::Absent, ""},
        // A name written with escapes, or text not well formed before a member, decides
        // nothing; what was found before stays found.
        {R"({"values":{"f1":"x","f\u0032":3}})", Raw::Found, R"("x")", Raw::Undecided, ""},
        {R"({"values":{"f1":"unterminated})", Raw::Undecided, "", Raw::Undecided, ""},
        {R"({"values":{"f0":"\x","f1":1}})", Raw::Undecided, "", Raw::Undecided, ""},
        {R"([1,2])", Raw::Undecided, "", Raw::Undecided, ""},
        // Values passed over on the way: every scalar shape, and numbers a double cannot hold
        // (too large decides nothing, too small is zero) or that are not numbers.
        {R"({"values":{"e":-12.75,"e0":[0,1.5e3,true,null,-0],"f1":7,"f2":false}})", Raw::Found,
         "7", Raw::Found, "false"},
        {R"({"values":{"e":1e-400,"f1":1}})", Raw::Found, "1", Raw::Absent, ""},
        {R"({"values":{"e":1e400,"f1":1}})", Raw::Undecided, "", Raw::Undecided, ""},
        {R"({"values":{"e":01,"f1":1}})", Raw::Undecided, "", Raw::Undecided, ""},
        {R"({"values":{"e":1.,"f1":1}})", Raw::Undecided, "", Raw::Undecided, ""},
        {R"({"values":{"e":-,"f1":1}})", Raw::Undecided, "", Raw::Undecided, ""},
        {R"({"values":{"e":tru,"f1":1}})", Raw::Undecided, "", Raw::Undecided, ""},
    };
    for (const Case& c : cases) {
        Raw raw[2];
        CanonicalJSON::rawMembersAt(QByteArrayView(c.json), path, names, raw);
        EXPECT_EQ(raw[0].status, c.f1) << c.json;
        EXPECT_EQ(raw[1].status, c.f2) << c.json;
        if (c.f1 == Raw::Found) {
            EXPECT_EQ(raw[0].text, QByteArrayView(c.f1Text)) << c.json;
        }
        if (c.f2 == Raw::Found) {
            EXPECT_EQ(raw[1].text, QByteArrayView(c.f2Text)) << c.json;
        }
        // Told of each member as it is found: going on reads the same; stopping at the first
        // keeps it and leaves the other undecided.
        Raw told[2];
        QList<qsizetype> order;
        EXPECT_TRUE(CanonicalJSON::rawMembersAt(QByteArrayView(c.json), path, names, told,
                                                [&](qsizetype i) {
                                                    EXPECT_EQ(told[i].status, Raw::Found);
                                                    order.append(i);
                                                    return true;
                                                }))
            << c.json;
        EXPECT_EQ(told[0].status, c.f1) << c.json;
        EXPECT_EQ(told[1].status, c.f2) << c.json;
        EXPECT_EQ(order.size(), qsizetype(c.f1 == Raw::Found) + qsizetype(c.f2 == Raw::Found))
            << c.json;
        Raw stopped[2];
        EXPECT_EQ(CanonicalJSON::rawMembersAt(QByteArrayView(c.json), path, names, stopped,
                                              [](qsizetype) { return false; }),
                  order.isEmpty())
            << c.json;
        for (qsizetype i = 0; i < 2; ++i) {
            const Raw::Status expected = order.isEmpty() ? raw[i].status
                                         : i == order.first() ? Raw::Found
                                                              : Raw::Undecided;
            EXPECT_EQ(stopped[i].status, expected) << c.json;
        }
    }
}

TEST(CanonicalJSON, NumbersReplacedInPlaceGiveTheBytesOfTheWholeEncoding)
{
    // Neighbours of every kind around the replaced members, and names that sort just before
    // and after them, so a replacement that spills over or lands on the wrong member shows.
    const QVariantMap base{
        {QStringLiteral("a"), QStringLiteral("x:1,\"y\":2")},
        {QStringLiteral("originX"), 10.5},
        {QStringLiteral("originX2"), 3},
        {QStringLiteral("originW"), QVariantList{1, 2.5, QVariantMap{{QStringLiteral("originX"), 4}}}},
        {QStringLiteral("originY"), qlonglong(-7)},
        {QStringLiteral("size"), QVariantMap{{QStringLiteral("width"), 8.0}}},
        {QStringLiteral("width"), 1e21},
        {QStringLiteral("z"), true},
    };
    struct Case
    {
        const char* name;
        QVariantMap numbers;
    };
    const Case cases[] = {
        {"integer over fraction", {{QStringLiteral("originX"), qlonglong(12)}}},
        {"fraction over integer", {{QStringLiteral("originY"), 0.1}}},
        {"negative and longer", {{QStringLiteral("originX"), -123456.75}, {QStringLiteral("width"), -0.0}}},
        {"whole double keeps its fraction", {{QStringLiteral("originX"), 40.0}}},
        {"exponent forms", {{QStringLiteral("originX"), 1e-7}, {QStringLiteral("width"), 2.5e300}}},
        {"shorter than before", {{QStringLiteral("width"), 5}}},
        {"single precision", {{QStringLiteral("originX"), QVariant(float(0.1f))}}},
        {"int kinds", {{QStringLiteral("originX2"), QVariant(int(-2))}, {QStringLiteral("originY"), QVariant(uint(4000000000u))}}},
        {"every number at once",
         {{QStringLiteral("originX"), 1.0},
          {QStringLiteral("originX2"), qlonglong(-9223372036854775807LL)},
          {QStringLiteral("originY"), 99.125},
          {QStringLiteral("width"), 7}}},
    };
    const QByteArray body = CanonicalJSON::encode(base);
    for (const Case& c : cases) {
        QVariantMap changed = base;
        for (auto it = c.numbers.begin(); it != c.numbers.end(); ++it)
            changed.insert(it.key(), it.value());
        QByteArray out;
        ASSERT_TRUE(CanonicalJSON::replaceMemberNumbers(body, c.numbers, out)) << c.name;
        EXPECT_EQ(out, CanonicalJSON::encode(changed)) << c.name;
    }

    // Anything but a number over a number is left to the whole encoding, untouched.
    const Case refused[] = {
        {"absent member", {{QStringLiteral("originZ"), 1}}},
        {"member only in a nested object", {{QStringLiteral("width"), 1}, {QStringLiteral("height"), 2}}},
        {"text there", {{QStringLiteral("a"), 1}}},
        {"true there", {{QStringLiteral("z"), 1}}},
        {"list there", {{QStringLiteral("originW"), 1}}},
        {"object there", {{QStringLiteral("size"), 1}}},
        {"text value", {{QStringLiteral("originX"), QStringLiteral("1")}}},
        {"bool value", {{QStringLiteral("originX"), true}}},
        {"removed value", {{QStringLiteral("originX"), QVariant()}}},
        {"not finite", {{QStringLiteral("originX"), std::numeric_limits<double>::infinity()}}},
        {"nothing", {}},
    };
    for (const Case& c : refused) {
        QByteArray out("kept");
        EXPECT_FALSE(CanonicalJSON::replaceMemberNumbers(body, c.numbers, out)) << c.name;
        EXPECT_EQ(out, QByteArray("kept")) << c.name;
    }
}
