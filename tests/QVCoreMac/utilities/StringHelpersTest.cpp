/*
 * Checks the small text and list helpers: emptiness, replacing, counting and folding of text,
 * reading numbers from it, cleaning lists, Base64, balanced delimiters, and removing rules without
 * a value from a predicate. The functions are called directly and keep no state between calls
 * here, so most tests are tables of input and expected result. Where a result can depend on
 * language, the test pins the locale first.
 */
#include "utilities/Base64Additions.h"
#include "foundation/TextFolding.h"
#include "utilities/MyArrayExtensions.h"
#include "utilities/QVPredicate.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+Strings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>

namespace {

TEST(StringHelpersTest, EmptyStrings)
{
    // Null values and text made up of blanks, the no-break space included, count as empty. Values
    // that are not text count as not empty, even the number 0.
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(), false},
        {QVariant::fromValue(nullptr), false},
        {QString(), false},
        {QString(""), false},
        {QString(" \t\r\n\u00a0 "), false},
        {QString(" x "), true},
        {QVariant(0), true},
        {QVariant(QDateTime::currentDateTimeUtc()), true},
    };
    for (const auto& [value, notEmpty] : cases) {
        EXPECT_EQ(StringExtensions::isNotEmptyString(value), notEmpty)
            << value.toString().toStdString();
        EXPECT_EQ(StringExtensions::isEmptyString(value), !notEmpty);
    }
}

TEST(StringHelpersTest, ReplaceAndCount)
{
    // Inserted text is not searched again, so each of the three letters is doubled once and the
    // replacement ends although it contains the search text.
    EXPECT_EQ(StringExtensions::stringByReplacingAllOccurrencesOfString("banana", "a", "aa"),
              "baanaanaa");
    EXPECT_EQ(StringExtensions::stringByReplacingAllOccurrencesOfString("banana", "", "x"),
              "banana");
    // Replacing minds the case and leaves the "A" alone, while countOfString below ignores it and
    // finds "AN" twice in "Banana".
    EXPECT_EQ(StringExtensions::stringByReplacingAllOccurrencesOfString("aAa", "a", "b"), "bAb");
    EXPECT_EQ(StringExtensions::countOfString("aaaa", "aa"), 2); // non-overlapping
    EXPECT_EQ(StringExtensions::countOfString("Banana", "AN"), 2);
    EXPECT_EQ(StringExtensions::countOfString("x", ""), 0);

    qvtest::PinnedLocale locale("en_US");
    // An apostrophe inside a word does not split it and a number counts as a word: Hello, world,
    // It's, 3, o'clock.
    EXPECT_EQ(StringExtensions::wordCount("Hello, world! It's 3 o'clock."), 5);
    EXPECT_EQ(StringExtensions::wordCount("  \n "), 0);
    // e + combining acute, a flag (two regional indicators), a family joined by ZWJ, a CR LF.
    EXPECT_EQ(StringExtensions::characterCount(
                  QString::fromUtf8("e\u0301🇫🇷👨‍👩‍👧\r\nx")),
              5);
}

TEST(StringHelpersTest, CaseAndAccentsFolded)
{
    const auto fold = [](const QString& text, QString::NormalizationForm form) {
        return qv::foldedCaseAndAccents(text, form);
    };
    // Decomposition splits "É" into a letter and a combining mark, which is then dropped.
    EXPECT_EQ(fold(QStringLiteral("Éclair Ça"), QString::NormalizationForm_D), QStringLiteral("eclair ca"));
    EXPECT_EQ(fold(QStringLiteral("STRASSE"), QString::NormalizationForm_D), QStringLiteral("strasse"));
    // Only compatibility decomposition opens a ligature and a full-width letter.
    EXPECT_EQ(fold(QStringLiteral("\uFB01ne \uFF21"), QString::NormalizationForm_D),
              QStringLiteral("\uFB01ne \uFF41"));
    EXPECT_EQ(fold(QStringLiteral("\uFB01ne \uFF21"), QString::NormalizationForm_KD),
              QStringLiteral("fine a"));
}

TEST(StringHelpersTest, NumberAndTruthReadingsOfText)
{
    // The columns are the text and its readings as double, integer and truth value. The integer
    // reading stops at the first character that is no digit, so "-2.5e2x" gives -2 although the
    // double takes in the exponent and gives -250. ".5" has no digit before the point and reads as
    // 0 and false.
    const std::tuple<QString, double, qint64, bool> cases[] = {
        {"42", 42, 42, true}, {"  3.7kg", 3.7, 3, true}, {"-2.5e2x", -250, -2, true},
        {"abc", 0, 0, false}, {"", 0, 0, false},         {"YES", 0, 0, true},
        {"true", 0, 0, true}, {"no", 0, 0, false},       {"007", 7, 7, true},
        {"+0", 0, 0, false},  {".5", 0.5, 0, false},
    };
    for (const auto& [text, d, i, b] : cases) {
        EXPECT_DOUBLE_EQ(StringExtensions::doubleValue(text), d) << text.toStdString();
        EXPECT_EQ(StringExtensions::integerValue(text), i) << text.toStdString();
        EXPECT_EQ(StringExtensions::boolValue(text), b) << text.toStdString();
    }
    // Text that is no number becomes 0 and true becomes 1, so the result keeps the length and
    // positions of the input.
    EXPECT_EQ(
        UtilitiesStrings::convertStringArrayToNumberArray({QString("1.5"), 2, QString("x"), true}),
        (QList<double>{1.5, 2, 0, 1}));
}

TEST(StringHelpersTest, ListCleaning)
{
    const QVariantList mixed{QVariant::fromValue(nullptr),
                             QString("(null)"),
                             QString("  x  "),
                             5,
                             QString(""),
                             QString("<null>"),
                             QString("   "),
                             QVariant()};
    // Texts that spell a null and texts of blanks alone go, and other text is trimmed. An entirely
    // empty string stays, unlike one made of blanks.
    EXPECT_EQ(MyArrayExtensions::removeNullValues(mixed),
              (QVariantList{QString("x"), 5, QString("")}));
    // Zero as an integer or a double and false all count as zero; the text "0" does not.
    const QVariantList numbers{0, 0.0, QString("0"), 3, false, QString("(null)")};
    EXPECT_EQ(MyArrayExtensions::removeNullAndZeroValues(numbers), (QVariantList{QString("0"), 3}));
    EXPECT_EQ(MyArrayExtensions::removeZeroValues(numbers),
              (QVariantList{QString("0"), 3, QString("(null)")}));
    // Gives the first position of each wanted object in ascending order. The second "a" at index 2
    // is not reported, the repeated wish adds nothing and "z" is passed over.
    EXPECT_EQ(MyArrayExtensions::indexesOfObjects({"a", "b", "a", "c"}, {"c", "a", "z", "a"}),
              (QList<qsizetype>{0, 3}));

    const QVariantList seven{0, 1, 2, 3, 4, 5, 6};
    // Values are dealt out in turn, value i going to column i % 3, so earlier columns are the
    // longer ones.
    EXPECT_EQ(UtilitiesStrings::splitArrayVertical(seven, 3),
              (QList<QVariantList>{{0, 3, 6}, {1, 4}, {2, 5}}));
    EXPECT_EQ(UtilitiesStrings::splitArrayVertical(seven, 0), QList<QVariantList>{});
    // With fewer values than columns the remaining columns are still there, but empty.
    EXPECT_EQ(UtilitiesStrings::splitArrayVertical({0, 1}, 3), (QList<QVariantList>{{0}, {1}, {}}));

    qvtest::PinnedLocale locale("en_US");
    // Digits compare by their number, so "07" matches "7", and case is ignored; the whole text
    // must match, as the last check shows.
    EXPECT_TRUE(UtilitiesStrings::arrayContainsString({"Alpha", "File 07"}, "file 7"));
    EXPECT_TRUE(UtilitiesStrings::arrayContainsString({"Alpha"}, "ALPHA"));
    EXPECT_FALSE(UtilitiesStrings::arrayContainsString({"Alpha"}, "Alphabet"));
}

TEST(StringHelpersTest, Base64)
{
    // 54 bytes encode to exactly 72 characters, one full line. The break follows a full line even
    // when nothing comes after it, hence 74 characters.
    const QByteArray bytes54(54, '\xfb');
    const QString line = Base64Additions::encodeBase64ForData(bytes54);
    ASSERT_EQ(line.size(), 74);
    EXPECT_TRUE(line.endsWith("\r\n"));
    EXPECT_FALSE(line.left(72).contains('\r'));

    // The last three cases stand around the line length: 54 bytes fill one line, 55 start a second
    // that gets no break, and 108 fill two with a break after each.
    struct Case
    {
        QByteArray data;
        QString encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {bytes54,
         QString(72, 'A').replace(0, 72, QString::fromLatin1(bytes54.toBase64())) + "\r\n"},
        {QByteArray(55, 'a'),
         QString::fromLatin1(QByteArray(55, 'a').toBase64()).insert(72, "\r\n")},
        {QByteArray(108, 'b'),
         QString::fromLatin1(QByteArray(108, 'b').toBase64()).insert(72, "\r\n") + "\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Additions::encodeBase64ForData(c.data), c.encoded);
        EXPECT_EQ(Base64Additions::decodeBase64ForString(c.encoded), c.data);
    }
    EXPECT_EQ(Base64Additions::decodeBase64ForString("Zm9v\r\n YmFy"), "foobar");
    // A break within a group of four, and groups of four after it that no longer start on one.
    EXPECT_EQ(Base64Additions::decodeBase64ForString("Zm9vYm\nFyYmF6cXV4"), "foobarbazqux");
    // A character outside ASCII voids the whole result, whereas blanks and line breaks are skipped
    // and a dangling character only ends the decoding.
    EXPECT_EQ(Base64Additions::decodeBase64ForString("Zm9vYmFyYm\u00e9F6"), QByteArray());
    EXPECT_EQ(Base64Additions::decodeBase64ForString("Zm8=Zm9v"), "fo"); // stops at "="
    EXPECT_EQ(Base64Additions::decodeBase64ForString("Zm9vé"), QByteArray());
    EXPECT_EQ(Base64Additions::decodeBase64ForString("Zm9vY"), "foo"); // a dangling character
    // Every byte value through both alphabets, with the line breaks the encoder writes.
    QByteArray all;
    // Since 7 is odd, 256 steps pass through each byte value once. 256 leaves a remainder of 1
    // when divided by 3, so over the three rounds each value also stands at each place in a group
    // of three bytes.
    for (int i = 0; i < 256 * 3; ++i)
        all.append(char(i * 7));
    EXPECT_EQ(Base64Additions::decodeBase64ForString(Base64Additions::encodeBase64ForData(all)), all);
    EXPECT_EQ(Base64Additions::decodeWebSafeBase64ForString(Base64Additions::encodeWebSafeBase64ForData(all)), all);

    // Every length across a few lines, with each padding: Qt's Base64 once the breaks are out.
    for (qsizetype length = 0; length <= 220; ++length) {
        const QByteArray bytes = all.left(length);
        QString plain = Base64Additions::encodeBase64ForData(bytes);
        QString webSafe = Base64Additions::encodeWebSafeBase64ForData(bytes);
        // Groups of three bytes, rounded up, times four characters, give one break per 72. For 220
        // bytes that is 74 groups, 296 characters and 4 breaks.
        EXPECT_EQ(plain.count(QStringLiteral("\r\n")), (length + 2) / 3 * 4 / 72) << length;
        // remove() changes the string itself, so the breaks have to be counted before this.
        EXPECT_EQ(plain.remove(QStringLiteral("\r\n")), QString::fromLatin1(bytes.toBase64())) << length;
        EXPECT_EQ(webSafe.remove(QStringLiteral("\r\n")),
                  QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)))
            << length;
    }

    // These bytes split into the values 62, 63, 63, 62, the two places where the web-safe alphabet
    // differs from the standard one.
    const QByteArray binary("\xfb\xff\xfe", 3);
    EXPECT_EQ(Base64Additions::encodeWebSafeBase64ForData(binary), "-__-");
    EXPECT_EQ(Base64Additions::decodeWebSafeBase64ForString("-__-"), binary);
}

TEST(StringHelpersTest, BalancedDelimiters)
{
    // A quote opens and closes with the same character, so whether it does one or the other
    // depends on what is open at that point.
    const QMap<QString, QString> parens{{"(", ")"}, {"\"", "\""}};
    const QMap<QString, QString> quotes{{"'", "'"}, {"\"", "\""}, {"`", "`"}};
    // The last pair lies outside the basic plane and takes two UTF-16 units per character, so
    // delimiters cannot be compared one QChar at a time.
    const QMap<QString, QString> brackets{{"(", ")"}, {"[", "]"}, {"«", "»"}, {"𝄞", "𝄢"}};
    struct Case
    {
        QString text;
        const QMap<QString, QString>& pairs;
        bool balanced;
    } cases[] = {
        {"f(a, \"b\")", parens, true},
        {"", parens, true},
        {"   ", parens, true},
        {"f(a))", parens, false},
        {"f(a, \"b)", parens, false},
        {"\"(\"", parens, false}, // the quote closes while the parenthesis is open
        {"say 'it's'", quotes, false},
        {"`a` + \"b\" + 'c'", quotes, true},
        {"([«x»])", brackets, true},
        {"([)]", brackets, false},
        {"𝄞 notes 𝄢", brackets, true},
        {"𝄞 notes", brackets, false},
    };
    // "say 'it's'" has three single quotes: the apostrophe closes the first and the last one stays
    // open. "([)]" has matching numbers but closes in the wrong order.
    for (const Case& c : cases)
        EXPECT_EQ(UtilitiesStrings::stringHasBalancedDelimiters(c.text, c.pairs), c.balanced)
            << c.text.toStdString();
}

TEST(StringHelpersTest, StripPredicateOfNonValueRules)
{
    using P = QVPredicate;
    const P emptyText = P::comparison("Name", P::EqualTo, QString(""));
    const P blankText = P::comparison("Notes", P::Contains, QString("  \n"));
    const P three = P::comparison("Amount", P::GreaterThan, 3);
    // This operator needs no value, so the rule must survive without one, while noValue below uses
    // an operator that does need one and has to go.
    const P isEmpty = P::comparison("Due", P::IsEmpty);
    const P isToday = P::comparison("Due", P::IsToday);
    const P noValue = P::comparison("Amount", P::EqualTo);
    const P zero = P::comparison("Amount", P::EqualTo, 0);
    const P no = P::comparison("Done", P::EqualTo, false);

    struct Case
    {
        const char* name;
        // Empty stands for no predicate at all, both as input and as the result when no rule is
        // left.
        std::optional<P> input;
        std::optional<P> expected;
    } cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"text and number", P::andPredicate({emptyText, three}), P::andPredicate({three})},
        {"only an empty text", P::andPredicate({emptyText}), std::nullopt},
        {"lone value-less operator", isEmpty, isEmpty},
        {"lone rule without value", noValue, std::nullopt},
        {"zero and false are values", P::orPredicate({zero, no, blankText}),
         P::orPredicate({zero, no})},
        {"empty nested OR disappears",
         P::andPredicate({three, P::orPredicate({emptyText, blankText}), isToday}),
         P::andPredicate({three, isToday})},
        {"nested groups keep type and order",
         P::orPredicate(
             {P::notPredicate({blankText, P::andPredicate({noValue, three})}), emptyText, isEmpty}),
         P::orPredicate({P::notPredicate({P::andPredicate({three})}), isEmpty})},
        {"empty group", P::andPredicate({}), std::nullopt},
    };
    // A group left without rules disappears, and its parent may then disappear too. A group left
    // with one rule stays a group: the AND of noValue and three becomes an AND of three alone and
    // is not replaced by the bare rule.
    for (const Case& c : cases) {
        const auto stripped = UtilitiesStrings::stripPredicateOfNonValueRules(c.input);
        // Asserted before the comparison, which reads both optionals and so needs both to hold a
        // value.
        ASSERT_EQ(stripped.has_value(), c.expected.has_value()) << c.name;
        if (stripped) {
            EXPECT_EQ(*stripped, *c.expected)
                << c.name << ": " << stripped->description().toStdString();
        }
    }
}

} // namespace
