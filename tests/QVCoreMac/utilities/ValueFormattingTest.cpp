/*
 * Checks the text formatting of values against tables of inputs and expected strings: masks,
 * ratings, durations, truncation, file sizes, dates and currencies. Where the result depends on
 * locale or time zone, a PinnedLocale object is created first and must stay in scope while the
 * texts are made. The last test runs date, number and size formatting on several threads at once
 * and compares each thread's list with one made beforehand on a single thread.
 */
#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities+ValueFormatting.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include <thread>

namespace {

using VF = UtilitiesValueFormatting;

TEST(ValueFormatting, MasksStarsNewLinesAndNumericPrefixes)
{
    struct MaskCase
    {
        QVariant value;
        QString mask;
        QString expected;
    };
    // The whole mask is repeated for each character of the value's text: "ab" with "*-" gives
    // "*-*-", and 12.5 counts as the four characters "12.5". Empty and null values give an empty
    // string.
    const MaskCase masks[] = {
        {QString("secret"), "•", "••••••"},
        {QString("ab"), "*-", "*-*-"},
        {QString(""), "•", ""},
        {QVariant(), "•", ""},
        {12.5, "#", "####"},
        {QVariant(qlonglong(1000)), "x", "xxxx"},
        {QString("😀"), "•", "••"}, // counted in UTF-16 units
    };
    for (const MaskCase& c : masks)
        EXPECT_EQ(VF::maskedString(c.value, c.mask), c.expected)
            << c.value.toString().toStdString();

    // Each star brings its own space, the last one too; zero and negative ratings give an empty
    // text.
    const std::pair<qint64, QString> stars[] = {{3, "★ ★ ★ "}, {1, "★ "}, {0, ""}, {-2, ""}};
    for (const auto& [rating, text] : stars)
        EXPECT_EQ(VF::starsForRating(rating), text) << rating;

    // Each line-break character becomes one space, so "\r\n" turns into two. The Unicode line
    // separator and next-line characters count as well.
    EXPECT_EQ(VF::removeNewLines("a\r\nb\nc\u2028d\u0085e"), "a  b c d e");

    qvtest::PinnedLocale pinned;
    const std::pair<QString, QString> numeric[] = {{"12.5kg", "12.5"}, {"abc", ""},
                                                   {"", ""},           {"-3 apples", "-3"},
                                                   {".5l", ".5"},      {"42", "42"}};
    for (const auto& [text, prefix] : numeric)
        EXPECT_EQ(VF::numericStringFromString(text), prefix) << text.toStdString();
}

TEST(ValueFormatting, MinutesAndSeconds)
{
    // Minutes are not carried into hours: 3,725 = 62 × 60 + 5. The range ends at one full day,
    // 86,400 seconds, and is inclusive; values outside it give no text.
    const std::pair<qint64, QString> cases[] = {
        {0, "0:00"}, {5, "0:05"}, {3725, "62:05"}, {86400, "1440:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(VF::secondsToMinutesAndSeconds(seconds), text) << seconds;
    EXPECT_FALSE(VF::secondsToMinutesAndSeconds(86401));
    EXPECT_FALSE(VF::secondsToMinutesAndSeconds(-1));
}

TEST(ValueFormatting, TruncationKeepsLengthPlusOneWholeCharacters)
{
    const QString family =
        QStringLiteral("👨‍👩‍👧"); // one character of five code points
    const QString accented = QStringLiteral("e\u0301");
    struct Case
    {
        QVariant value;
        int length;
        QString expected;
    };
    // A text is cut only when it has more than length characters, and it then keeps length + 1:
    // ten characters at length 4 become "abcde...", at 10 they stay. At 9 all ten are kept and the
    // dots still follow. Joined emoji and combining accents count as one character and are never
    // split. Values that are not strings give an empty text.
    const Case cases[] = {
        {QString("abcdefghij"), 4, "abcde..."},
        {QString("abcdefghij"), 10, "abcdefghij"},
        {QString("abcdefghij"), 9, "abcdefghij..."},
        {QString(""), 3, ""},
        {42, 3, ""},
        {QVariant(), 3, ""},
        {QString(family + family + family), 1, family + family + "..."},
        {QString(family + family), 2, family + family},
        {QString(accented + accented + accented), 0, accented + "..."},
        {QString("a😀😀😀"), 1, "a😀..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VF::truncatedString(c.value, c.length), c.expected)
            << c.value.toString().toStdString() << " / " << c.length;
}

TEST(ValueFormatting, FileSizesBothWays)
{
    qvtest::PinnedLocale pinned;
    // Units step by 1,000. Kilobytes are rounded to whole numbers, so 1,500 gives "2 KB", while
    // megabytes can show one decimal and gigabytes two.
    const std::pair<quint64, QString> written[] = {
        {0, "Zero KB"},   {1, "1 byte"},       {999, "999 bytes"},      {1500, "2 KB"},
        {999999, "1 MB"}, {1500000, "1.5 MB"}, {1234567890, "1.23 GB"}, {5000000000000ull, "5 TB"},
    };
    for (const auto& [bytes, text] : written)
        EXPECT_EQ(VF::stringFromFileSize(bytes), text) << bytes;

    // Unit case and surrounding spaces do not matter, and an unknown unit such as "XB" leaves the
    // bare number. Negative or missing numbers give 0, and a value too large for 64 bits stops at
    // the maximum.
    const std::pair<QString, quint64> read[] = {
        {"1.5 MB", 1500000},       {"10", 10},     {"2 XB", 2}, {"3 kb", 3000},
        {" 4 GB ", 4000000000ull}, {"7 bytes", 7}, {"", 0},     {"-5 MB", 0},
        {"1e30 TB", ~quint64(0)},  {"MB", 0},
    };
    for (const auto& [text, bytes] : read)
        EXPECT_EQ(VF::bytesFromString(text), bytes) << text.toStdString();
    EXPECT_EQ(VF::bytesFromString(QString()), 0u);

    qvtest::PinnedLocale german(QStringLiteral("de_DE"));
    EXPECT_EQ(VF::bytesFromString("1,5 MB"), 1500000u);
    EXPECT_EQ(VF::stringFromFileSize(1500000), "1,5 MB");
}

TEST(ValueFormatting, DateAndTimeStyles)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    const QDateTime date(QDate(2026, 12, 12), QTime(8, 22, 18), QTimeZone::utc());
    EXPECT_EQ(VF::dateStringFromDate(date, VF::ShortStyle), "12/12/26");
    EXPECT_EQ(VF::dateStringFromDate(date, VF::LongStyle), "December 12, 2026");
    // 08:22:18 UTC is 3:22:18 in New York, five hours behind in December. The space before "AM" is
    // U+202F, a narrow no-break space, so an ordinary space would not match.
    EXPECT_EQ(VF::timeStringFromDate(date, VF::MediumStyle), "3:22:18\u202FAM");
    EXPECT_EQ(VF::dateTimeStringFromDate(date, VF::MediumStyle, VF::ShortStyle),
              "Dec 12, 2026, 3:22\u202FAM");
    EXPECT_EQ(VF::dateStringFromDate(QDateTime(), VF::ShortStyle), "");
    EXPECT_EQ(VF::dateStringFormatters(VF::ShortStyle), VF::dateStringFormatters(VF::ShortStyle));
    EXPECT_EQ(IcuSupport::formatDate(*VF::dateFormatter("yyyy-MM-dd HH:mm"), date),
              "2026-12-12 03:22");
}

TEST(ValueFormatting, CurrenciesAndCurrencyLocales)
{
    qvtest::PinnedLocale pinned;
    const QList<QVariantMap>& list = VF::currencies();
    // Equal addresses show that both calls return the same list, not one built anew.
    EXPECT_EQ(&list, &VF::currencies());
    ASSERT_GT(list.size(), 100);
    for (qsizetype i = 1; i < list.size(); ++i)
        EXPECT_LE(list[i - 1].value("name").toString(), list[i].value("name").toString());
    const auto euro = std::find_if(list.begin(), list.end(),
                                   [](const QVariantMap& e) { return e.value("code") == "EUR"; });
    ASSERT_NE(euro, list.end());
    EXPECT_EQ(euro->value("name"), "Euro");
    EXPECT_EQ(euro->value("index"), "E");

    EXPECT_TRUE(VF::localeForCurrencyCode(QString()).isEmpty());
    EXPECT_EQ(NumberFormatting::stringWithNumberStyle4(12, QVNumberFormatterCurrencyStyle, 2,
                                                       VF::localeForCurrencyCode("JPY")),
              "JP¥12.00");
}

// Every formatting path the program shares between threads, as one list of texts.
QStringList formatEverything()
{
    QStringList out;
    const QDateTime date(QDate(2026, 3, 9), QTime(17, 5, 1), QTimeZone::utc());
    for (const QString& key : QVConstants::supportedDateTimeFormatKeys())
        out << IcuSupport::formatDate(*QVConstants::supportedDateTimeFormatter(key), date);
    const double numbers[] = {0, 1, -2.5, 1234.5678, 1e9};
    for (unsigned style : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u}) {
        for (int digits = 0; digits < 3; ++digits) {
            for (double n : numbers) {
                // German and current-locale texts alternate for the same style and digits, so a
                // formatter reused for the wrong locale would change the list.
                out << NumberFormatting::stringWithNumberStyle4(n, style, digits, "de_DE");
                out << NumberFormatting::stringWithNumberStyle4(n, style, digits);
            }
        }
    }
    for (quint64 size : {0ull, 12ull, 1500ull, 2500000ull, 9876543210ull})
        out << VF::stringFromFileSize(size);
    out << VF::dateTimeStringFromDate(date, VF::FullStyle, VF::FullStyle);
    return out;
}

TEST(ValueFormatting, SeveralThreadsGiveTheSameTextsAsOne)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_GB"), QStringLiteral("Europe/London"));
    const QStringList expected = formatEverything();
    constexpr int kThreads = 6;
    std::vector<QStringList> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own element, and the vector already has its full size, so no
        // lock is needed. The index is captured by value because the loop goes on changing t.
        threads.emplace_back([&results, t] {
            for (int round = 0; round < 3; ++round)
                results[t] = formatEverything();
        });
    }
    // Joining comes before the results are read, and a thread still joinable when destroyed would
    // end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const QStringList& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
