/*
 * Checks numbers written as text, text read back as numbers, and decimal arithmetic on doubles.
 * The pinned locale stands for the user's and supplies separators, symbol placement and wording,
 * while the locale passed to a write supplies just the currency. A currency write also leaves its
 * currency behind for later reads, so the order of calls matters there. Results are compared as
 * exact text or exact doubles, without tolerance, since the last digit is what these tests are
 * about.
 */
#include "utilities/ComputedNumbers.h"
#include "utilities/NumberFormatting.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVConstants.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// ICU separates some parts with no-break spaces; the expectations spell them out.
const QString nbsp = QStringLiteral("\u00A0");

// One row of the style table. userLocale is pinned as the current locale, givenLocale is handed to
// the call, and the two differ in some rows to show which one decides what.
struct StyleCase
{
    const char* userLocale;
    QVariant number;
    unsigned style;
    int fractionDigits;
    // Matters for its currency only; when empty, the currency comes from the user's locale, as in
    // the en_US row that expects dollars.
    const char* givenLocale;
    QString expected;
};

class NumberFormattingStyles : public testing::TestWithParam<StyleCase>
{
};

// The locale has to be pinned before the call, because the layout is taken from the current locale
// and not from an argument.
TEST_P(NumberFormattingStyles, WritesInTheUsersLayoutWithTheGivenCurrency)
{
    const StyleCase& c = GetParam();
    qvtest::PinnedLocale pinned(QString::fromLatin1(c.userLocale));
    EXPECT_EQ(NumberFormatting::stringWithNumberStyle4(c.number, c.style, c.fractionDigits,
                                                       QString::fromLatin1(c.givenLocale)),
              c.expected);
}

// Mixed rows show the split between the locales: en_US with de_DE gives €1,234.50, de_DE with
// en_US gives 1.234,50 and a dollar sign behind it. "@currency=GBP" names a currency with no
// language at all and still yields £7.00. The integer 9007199254740993 is 2^53 + 1, which no
// double can hold, so that row passes only if whole numbers are formatted without a detour through
// double. Fraction digits both pad and round: 1 becomes 1.00 at two digits, 2.71828 becomes 3 at
// none.
INSTANTIATE_TEST_SUITE_P(
    EnglishAndGerman, NumberFormattingStyles,
    testing::Values(
        StyleCase{"en_US", 1, QVNumberFormatterDecimalStyle, 2, "", "1.00"},
        StyleCase{"en_US", 1234.5, QVNumberFormatterDecimalStyle, 2, "", "1,234.50"},
        StyleCase{"en_US", 2.71828, QVNumberFormatterDecimalStyle, 0, "", "3"},
        StyleCase{"en_US", qlonglong(9007199254740993), QVNumberFormatterDecimalStyle, 0, "",
                  "9,007,199,254,740,993"},
        StyleCase{"en_US", 1234.5, QVNumberFormatterCurrencyStyle, 2, "en_US", "$1,234.50"},
        StyleCase{"en_US", 1234.5, QVNumberFormatterCurrencyStyle, 2, "de_DE", "€1,234.50"},
        StyleCase{"en_US", 1234.5, QVNumberFormatterCurrencyStyle, 2, "", "$1,234.50"},
        StyleCase{"en_US", 7, QVNumberFormatterCurrencyStyle, 2, "@currency=GBP", "£7.00"},
        StyleCase{"en_US", -5, QVNumberFormatterCurrencyAccountingStyle, 2, "en_US", "($5.00)"},
        StyleCase{"en_US", 3, QVNumberFormatterCurrencyISOCodeStyle, 2, "de_DE",
                  "EUR" + nbsp + "3.00"},
        StyleCase{"en_US", 2, QVNumberFormatterCurrencyPluralStyle, 2, "en_US", "2.00 US dollars"},
        StyleCase{"en_US", 0.256, QVNumberFormatterPercentStyle, 1, "", "25.6%"},
        StyleCase{"en_US", 1234.5, QVNumberFormatterScientificStyle, 2, "", "1.23E3"},
        StyleCase{"en_US", 42, QVNumberFormatterSpellOutStyle, 0, "", "forty-two"},
        StyleCase{"en_US", 3, QVNumberFormatterOrdinalStyle, 0, "", "3rd"},
        StyleCase{"en_US", 22, QVNumberFormatterOrdinalStyle, 0, "", "22nd"},
        StyleCase{"de_DE", 1234.5, QVNumberFormatterDecimalStyle, 2, "", "1.234,50"},
        StyleCase{"de_DE", 1234.5, QVNumberFormatterCurrencyStyle, 2, "de_DE",
                  "1.234,50" + nbsp + "€"},
        StyleCase{"de_DE", 1234.5, QVNumberFormatterCurrencyStyle, 2, "en_US",
                  "1.234,50" + nbsp + "$"},
        StyleCase{"de_DE", 0.5, QVNumberFormatterPercentStyle, 0, "", "50" + nbsp + "%"},
        // German rules mark the word joints with soft hyphens.
        StyleCase{"de_DE", 42, QVNumberFormatterSpellOutStyle, 0, "",
                  QStringLiteral("zwei\u00ADund\u00ADvierzig")},
        StyleCase{"de_DE", 3, QVNumberFormatterOrdinalStyle, 0, "", "3."}));

TEST(NumberFormatting, StylesOutsideTheTableGiveThePlainText)
{
    qvtest::PinnedLocale pinned(QStringLiteral("de_DE"));
    // For these styles the locale and the digit count are both ignored: under German, with three
    // digits asked for, 1234.5 keeps its full stop and gains neither grouping nor padding.
    for (unsigned style : {0u, 7u, 11u, 100u}) {
        EXPECT_EQ(NumberFormatting::stringWithNumberStyle4(1234.5, style, 3, "de_DE"), "1234.5")
            << style;
        EXPECT_EQ(NumberFormatting::stringWithNumberStyle4(QVariant(12), style, 2), "12") << style;
    }
}

// Plain text is decimal however small or large the number; only the scientific style writes
// an exponent.
TEST(NumberFormatting, PlainTextIsDecimalNotExponent)
{
    qvtest::PinnedLocale pinned;
    // 0.09999999999999999 sits next to 0.1 and must not be rounded into it, so the text needs
    // enough digits to tell neighbouring doubles apart.
    const struct
    {
        double number;
        const char* text;
    } cases[] = {{0.000001, "0.000001"}, {-0.0000125, "-0.0000125"}, {1e21, "1000000000000000000000"},
                 {0.1, "0.1"}, {0.09999999999999999, "0.09999999999999999"}};
    for (const auto& c : cases) {
        EXPECT_EQ(NumberFormatting::plainText(c.number), c.text) << c.text;
        EXPECT_EQ(NumberFormatting::stringWithNumberStyle4(c.number, QVNumberFormatterNoStyle, 2), c.text);
    }
    // The same value as the first row, to show that the exponent comes from the style and not from
    // the size of the number.
    EXPECT_EQ(NumberFormatting::stringWithNumberStyle4(0.000001, QVNumberFormatterScientificStyle, 0), "1E-6");
}

// Arithmetic in decimal on the shortest text of each operand: the binary noise of decimal
// fractions never appears, and exact digits are kept at 15, 16 and 17 digits and past 2^51, where
// a double's unit is 0.5 or 1.
TEST(NumberFormatting, DecimalArithmeticKeepsExactDigitsWithoutBinaryNoise)
{
    using ComputedNumbers::Decimal;
    // The whole-number literals below also pass through double here, so each is chosen as a value
    // a double holds exactly; the row "17 digits past 2^53" is the exception.
    const auto d = [](double x) { return Decimal::fromDouble(x); };
    // Each row computes in Decimal and turns to double once, at the end. In doubles 0.1 + 0.2
    // gives 0.30000000000000004, while the decimal sum 0.3 converts to the double nearest 0.3. A
    // third has no finite decimal form, yet times three it must come back as exactly 1. Past 2^53
    // doubles are 2 apart, so the literal 12345678901234567.0 is already 12345678901234568 before
    // Decimal sees it, and that is the expected value.
    const struct
    {
        const char* name;
        Decimal computed;
        double expected;
    } cases[] = {
        // what doubles would give with noise
        {"0.1 + 0.2", d(0.1) + d(0.2), 0.3},
        {"1.1 + 2.2", d(1.1) + d(2.2), 3.3},
        {"avg of 0.1 and 0.2", (d(0.1) + d(0.2)) / Decimal::fromInteger(2), 0.15},
        {"0.000001 * 100000", d(0.000001) * d(100000), 0.1},
        {"1.1 * 3", d(1.1) * d(3), 3.3},
        {"-0.7 * 3", d(-0.7) * d(3), -2.1},
        {"4.35 * 100", d(4.35) * d(100), 435},
        {"1234567.891 * 3", d(1234567.891) * d(3), 3703703.673},
        {"1e15 * 1.1", d(1e15) * d(1.1), 1.1e15},
        {"a 15-digit sum", d(0.123456789012345) + d(0.1), 0.223456789012345},
        {"1e300 * 10", d(1e300) * d(10), 1e301},
        {"0.3 - 0.1", d(0.3) - d(0.1), 0.2},
        {"a third times three", d(1) / d(3) * d(3), 1},
        // exact digits
        {"halved sum past 2^51", (d(3000000000000001) + d(3000000000000002)) / d(2),
         3000000000000001.5},
        {"a half past 2^51", d(4111111111111111) + d(0.5), 4111111111111111.5},
        {"three halves past 2^51", d(1234567890123456.5) * d(3), 3703703670370369.5},
        {"4111111111111111 + 7", d(4111111111111111) + d(7), 4111111111111118},
        {"the largest exact whole number", d(9007199254740990) + d(1), 9007199254740991},
        {"past 2^53", d(10000000000000002) + d(0), 10000000000000002},
        {"16 digits near a power of ten", d(99999999999999.98) * d(1), 99999999999999.98},
        {"16 decimals", d(0.1234567890123456) + d(0), 0.1234567890123456},
        {"an average, 229 / 12", d(229) / d(12), 229.0 / 12},
        {"a third", d(1) / d(3), 1.0 / 3},
        {"17 digits past 2^53", d(12345678901234567.0) + d(0), 12345678901234568.0},
        {"negative", d(-2.5) - d(0.25), -2.75},
        {"zero", Decimal(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.computed.toDouble(), c.expected) << c.name;
    const double inf = std::numeric_limits<double>::infinity();
    // Dividing by zero follows the rules of doubles: infinity with the sign of the numerator, and
    // not-a-number for zero by zero. A product beyond the range of double, 1e308 times 10, becomes
    // infinity too.
    EXPECT_EQ((d(1) / d(0)).toDouble(), inf);
    EXPECT_EQ((d(-1) / d(0)).toDouble(), -inf);
    EXPECT_EQ((d(1e308) * d(10)).toDouble(), inf);
    EXPECT_EQ(d(inf).toDouble(), inf);
    // Not-a-number never equals itself, so an equality check would fail even on the right result.
    EXPECT_TRUE(std::isnan((d(0) / d(0)).toDouble()));
    EXPECT_TRUE(std::isnan(d(std::numeric_limits<double>::quiet_NaN()).toDouble()));
    // The largest qint64 is 2^63 - 1; the nearest double is 2^63, and the expected literal rounds
    // to the same value.
    EXPECT_EQ(Decimal::fromInteger(std::numeric_limits<qint64>::max()).toDouble(), 9223372036854775807.0);
    // The smallest positive double must survive the way through decimal text and not collapse to
    // zero.
    EXPECT_EQ(d(5e-324).toDouble(), 5e-324);
}

TEST(NumberFormatting, NotANumberGivesEmptyTextInEveryStyle)
{
    qvtest::PinnedLocale pinned;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // These are the styles that format at all; 0, 7 and anything above 10 give plain text instead,
    // as tested above.
    for (unsigned style : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u})
        EXPECT_EQ(NumberFormatting::stringWithNumberStyle4(nan, style, 2, "de_DE"), QString())
            << style;
}

// The result is optional: a style that cannot be read and a text that does not fit both give no
// value. The currency writes below are called for their side effect, so another currency write
// slipped in before a read would change what that read accepts.
TEST(NumberFormatting, ReadsOnlyTheFirstFiveStylesAndUsesTheLastWritesCurrency)
{
    qvtest::PinnedLocale pinned;
    for (unsigned style : {0u, 6u, 7u, 8u, 9u, 10u})
        EXPECT_FALSE(NumberFormatting::numberWithString4(QStringLiteral("12"), style)) << style;

    EXPECT_EQ(NumberFormatting::numberWithString4(QStringLiteral("1,234.5"),
                                                  QVNumberFormatterDecimalStyle),
              1234.5);
    // The whole text has to be a number; the leading 12 is not accepted on its own.
    EXPECT_FALSE(
        NumberFormatting::numberWithString4(QStringLiteral("12kg"), QVNumberFormatterDecimalStyle));
    EXPECT_EQ(NumberFormatting::numberWithString4(QStringLiteral("forty-two"),
                                                  QVNumberFormatterSpellOutStyle),
              42.0);
    // The percent sign scales the value, so 25% reads as 0.25, the inverse of what a percent write
    // does.
    EXPECT_EQ(
        NumberFormatting::numberWithString4(QStringLiteral("25%"), QVNumberFormatterPercentStyle),
        0.25);

    // After a write in euros, reading expects euros; after one in dollars, dollars.
    NumberFormatting::stringWithNumberStyle4(1, QVNumberFormatterCurrencyStyle, 2, "de_DE");
    EXPECT_EQ(NumberFormatting::numberWithString4(QStringLiteral("€5.25"),
                                                  QVNumberFormatterCurrencyStyle),
              5.25);
    NumberFormatting::stringWithNumberStyle4(1, QVNumberFormatterCurrencyStyle, 2, "en_US");
    EXPECT_EQ(NumberFormatting::numberWithString4(QStringLiteral("$5.25"),
                                                  QVNumberFormatterCurrencyStyle),
              5.25);
}

TEST(NumberFormatting, DecimalNumberFormatterFollowsTheCurrentLocale)
{
    icu::UnicodeString out;
    {
        qvtest::PinnedLocale pinned(QStringLiteral("de_DE"));
        // The formatter is fetched again after the locale changes, and the new one must write in
        // the new locale's layout.
        QVConstants::decimalNumberFormatter()->format(1234.125, out);
        EXPECT_EQ(IcuSupport::fromUnicode(out), "1.234,125");
    }
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"));
    // ICU's format appends to the string it is given, so the German text would still stand in
    // front of the next result.
    out.remove();
    // All seventeen decimals must appear: this formatter writes the double as it is and does not
    // tidy the noise away.
    QVConstants::decimalNumberFormatter()->format(0.1 + 0.2, out);
    EXPECT_EQ(IcuSupport::fromUnicode(out), "0.30000000000000004");
}

} // namespace
