/*
 * Runs the date functions of the formula language through the product parser and compares the
 * results with times that Qt works out on its own. The parameterised tests run under an American
 * and a German setting, so that offsets, daylight-saving dates and week rules differ. Where the
 * locale matters it is pinned before the parser is made; dates then go in as variables holding
 * seconds since 1970 UTC, and the formulas refer to them by name. An empty FormulaValue is
 * expected where a date cannot be reckoned or an argument does not fit.
 */
#include "FunctionsTestSupport.h"

#include "utilities/IcuSupport.h"

#include <QtCore/QTimeZone>

namespace {

using formulatest::text;

// A locale and time zone the date functions run under, with what differs between them.
struct Setting
{
    const char* locale;
    const char* zone;
    QDate springForward;     // the day daylight-saving time begins in 2024
    int weekOf3January2021;  // a Sunday: week 2 where weeks start on Sunday, 53 in ISO weeks
    const char* longDateOfU; // U written as "EEEE d MMMM yyyy HH:mm"
};

const Setting kSettings[] = {
    {"en_US", "America/New_York", QDate(2024, 3, 10), 2, "Monday 4 March 2024 07:00"},
    {"de_DE", "Europe/Berlin", QDate(2024, 3, 31), 53, "Montag 4 März 2024 13:00"},
};

constexpr double kU = 1709553600; // 2024-03-04 12:00 UTC

// The pinned locale is a member, so it is in force before a test body makes its parser and lasts
// until the test ends. Expected values use m_zone explicitly and so don't depend on that pinning.
class DateFunctions : public testing::TestWithParam<Setting>
{
protected:
    DateFunctions()
        : m_pinned(QString::fromUtf8(GetParam().locale), QString::fromUtf8(GetParam().zone)),
          m_zone(QByteArray(GetParam().zone))
    {}

    // Seconds of a wall-clock time in the setting's zone, worked out by Qt.
    double local(QDate day, QTime time = QTime(0, 0)) const
    {
        // The cast comes before the division, so milliseconds would survive as a fraction instead
        // of being cut off by integer division.
        return double(QDateTime(day, time, m_zone).toMSecsSinceEpoch()) / 1000.0;
    }

    qvtest::PinnedLocale m_pinned;
    QTimeZone m_zone;
};

TEST_P(DateFunctions, Results)
{
    const Setting& s = GetParam();
    auto parser = formulatest::productParser();
    // Noon on this day to noon on the next is 23 hours, because the clock skips one. Adding one
    // day must therefore land on 12:00, while adding 24 hours lands on 13:00.
    const QDate eve = s.springForward.addDays(-1);
    const double mon = local(QDate(2024, 3, 4), QTime(9, 0));
    // In New York this Sunday is the day of the change, so MON to SUN is 152 hours there and 153
    // in Berlin. DAYS must still give 6 in both, as it counts calendar dates and not blocks of 24
    // hours.
    const double sun = local(QDate(2024, 3, 10), QTime(18, 0));
    const double noonBeforeChange = local(eve, QTime(12, 0));
    const double far = local(QDate(2424, 3, 4), QTime(9, 0)); // also a Monday
    // The last day of a long month shows the order in DATEADD: months are added first and cut to
    // the month's end, then days. One month and one day give 29 February, then 1 March; adding the
    // day first would give 1 February and then 1 March by another route, so the year row also
    // checks weeks and seconds: 31 January 2025, 7 February, one second earlier.
    const double jan31 = local(QDate(2024, 1, 31), QTime(8, 0));
    parser->setVariable(QStringLiteral("MON"), mon);
    parser->setVariable(QStringLiteral("SUN"), sun);
    parser->setVariable(QStringLiteral("EVE"), noonBeforeChange);
    parser->setVariable(QStringLiteral("FAR"), far);
    parser->setVariable(QStringLiteral("JAN31"), jan31);
    parser->setVariable(QStringLiteral("NYD"), local(QDate(2021, 1, 3), QTime(10, 0)));
    // The time of day is later than MON's, yet 14 whole months are expected: 1 January 2023 to 1
    // March 2024, with three days left over.
    parser->setVariable(QStringLiteral("BIRTH"), local(QDate(2023, 1, 1), QTime(15, 0)));
    parser->setVariable(QStringLiteral("U"), kU);

    // U is 07:00 in New York and 13:00 in Berlin; eleven hours later is the next day only
    // in Berlin.
    const QDateTime u = QDateTime::fromSecsSinceEpoch(qint64(kU), Qt::UTC).toTimeZone(m_zone);
    // Eleven hours after 13:00 is exactly midnight, which already belongs to the next date, so
    // Berlin expects 1 and New York, at 18:00, expects 0.
    const double daysToLater = double(u.date().daysTo(u.addSecs(39600).date()));
    const FormulaValue empty;

    // WEEKDAYS counts both end days, hence 1 for MON to MON, and a reversed range negates the
    // count. MINUTES drops the fraction, 5430 seconds being 90.5 minutes, and gives 0 for a
    // reversed range where HOURS goes negative. In DATEADD every step has to stay within the
    // calendar: 100,000,000 years less 1,200,000,000 months cancel out, yet the result is empty.
    // In NEWDATE weekday 2 with ordinal 2 is the second Monday, 13 May, ordinal -1 picks the last
    // such weekday, and a positive day such as 29 overrides both.
    formulatest::expectValues(
        *parser, {
                     {"DAYS(MON;SUN)", 6.0},
                     {"DAYS(SUN;MON)", -6.0},
                     {"DAYS(MON;MON)", 0.0},
                     {"DAYS(U;U+39600)", daysToLater},
                     {"DAYS(MON;1E15)", empty},
                     {"WEEKDAYS(MON;SUN)", 5.0},
                     {"WEEKDAYS(SUN;MON)", -5.0},
                     {"WEEKDAYS(MON;MON)", 1.0},
                     // 400 years are 20871 whole weeks; the range holds one Monday more.
                     {"WEEKDAYS(MON;FAR)", 104356.0},
                     {"WEEKDAYS(FAR;MON)", -104356.0},
                     // 400,000 years (146,097,000 days) are counted, not walked.
                     {"WEEKDAYS(MON;MON+12622780800000)", 104355001.0},
                     {"WEEKDAYS(MON+12622780800000;MON)", -104355001.0},
                     {"WEEKDAYS(NULL;MON)", empty},
                     {"WEEKDAYS(MON;NULL)", empty},
                     {"HOURS(MON;SUN)", (sun - mon) / 3600},
                     {"HOURS(SUN;MON)", (mon - sun) / 3600},
                     {"MINUTES(MON;MON+5430)", 90.0},
                     {"MINUTES(SUN;MON)", 0.0},
                     {"WEEKNUM(NYD)", FormulaValue::integer(s.weekOf3January2021)},
                     {"WEEKNUM(NULL)", empty},
                     {"YEARS(BIRTH;MON)", 1.0},
                     {"MONTHS(BIRTH;MON)", 14.0},
                     // A calendar day across the change keeps the time of day; 24 hours do not.
                     {"DATEADD(EVE;0;0;0;1;0;0;0)", local(s.springForward, QTime(12, 0))},
                     {"DATEADD(EVE;0;0;0;0;24;0;0)", noonBeforeChange + 86400},
                     {"DATEADD(JAN31;0;1;0;1;0;0;0)", local(QDate(2024, 3, 1), QTime(8, 0))},
                     {"DATEADD(JAN31;1;0;1;0;0;0;-1)", local(QDate(2025, 2, 7), QTime(7, 59, 59))},
                     {"DATEADD(JAN31;1E20;0;0;0;0;0;0)", empty},
                     // Counts taking the date past what the calendar can reckon give no
                     // date rather than one clamped or wrapped round; big ones within it count.
                     {"DATEADD(JAN31;2147483647;0;0;0;0;0;0)", empty},
                     {"DATEADD(JAN31;-2147483647;0;0;0;0;0;0)", empty},
                     {"DATEADD(JAN31;0;2147483647;0;0;0;0;0)", empty},
                     {"DATEADD(JAN31;0;0;2147483647;0;0;0;0)", empty},
                     {"DATEADD(JAN31;0;0;0;-2147483647;0;0;0)", empty},
                     {"DATEADD(JAN31;100000000;-1200000000;0;0;0;0;0)", empty},
                     {"DATEADD(JAN31;400000;0;0;0;0;0;0)-JAN31", 12622780800000.0},
                     {"NEWDATE(2147483647;5;0;0;0;1;10;30;0)", empty},
                     {"NEWDATE(-2147483647;5;0;0;0;1;10;30;0)", empty},
                     {"NEWDATE(2024;2147483647;0;0;0;1;10;30;0)", empty},
                     {"NEWDATE(2024;5;0;0;0;2147483647;10;30;0)", empty},
                     {"EOMONTH(JAN31;2147483647)", empty},
                     {"EOMONTH(JAN31;1)", local(QDate(2024, 2, 29), QTime(23, 59, 59))},
                     {"EOMONTH(JAN31;-2)", local(QDate(2023, 11, 30), QTime(23, 59, 59))},
                     {"EOMONTH(EVE;0)", local(QDate(2024, 3, 31), QTime(23, 59, 59))},
                     {"EOMONTH(NULL;1)", empty},
                     // Day 0 or below: the weekday (1 Sunday) and its ordinal decide.
                     {"NEWDATE(2024;5;0;2;2;0;10;30;0)", local(QDate(2024, 5, 13), QTime(10, 30))},
                     {"NEWDATE(2024;5;0;6;-1;-3;0;0;0)", local(QDate(2024, 5, 31))},
                     {"NEWDATE(2024;2;0;1;1;29;0;0;0)", local(QDate(2024, 2, 29))},
                     {"DATEVALUE(\"2024-03-04 07:30\";\"yyyy-MM-dd HH:mm\")",
                      local(QDate(2024, 3, 4), QTime(7, 30))},
                     {"DATEVALUE(\"not a date\";\"yyyy-MM-dd\")", empty},
                     {"DATEVALUE(5;\"yyyy\")", empty},
                     {"DATE(U;\"EEEE d MMMM yyyy HH:mm\")", text(s.longDateOfU)},
                     {"DATE(U;5)", empty},
                 });
}

TEST_P(DateFunctions, NowAndTodayReadTheClock)
{
    // Half past three comes after the skipped hour, so only two and a half hours have passed since
    // midnight. TODAY has to find midnight with the offset that held before the change, not the
    // current one.
    const QDateTime now(GetParam().springForward, QTime(3, 30), m_zone);
    IcuSupport::ManualClock clock(now);
    auto parser = formulatest::productParser();
    // NOW and TODAY return text with six decimals, not a number. Subtracting 0 turns it into a
    // number, whereas adding 1 joins the digit to the end of the text.
    const QString nowText = QString::number(double(now.toSecsSinceEpoch()), 'f', 6);
    EXPECT_EQ(formulatest::evaluate(*parser, QStringLiteral("NOW()")), FormulaValue(nowText));
    EXPECT_EQ(formulatest::evaluate(*parser, QStringLiteral("NOW()-0")),
              FormulaValue(double(now.toSecsSinceEpoch())));
    EXPECT_EQ(formulatest::evaluate(*parser, QStringLiteral("NOW()+1")),
              FormulaValue(nowText + QLatin1Char('1')));
    EXPECT_EQ(formulatest::evaluate(*parser, QStringLiteral("TODAY()")),
              FormulaValue(QString::number(local(now.date()), 'f', 6)));
    // The change is already past at 03:30, so 24 hours later it is 03:30 on the following date.
    // The same parser must then report the new day, which shows that the clock is read again.
    clock.advance(86400 * 1000);
    EXPECT_EQ(formulatest::evaluate(*parser, QStringLiteral("TODAY()-0")),
              FormulaValue(local(now.date().addDays(1))));
}

// The locale serves as the test name because GoogleTest doesn't allow the slash in a zone name.
// Two settings with the same locale would clash here.
INSTANTIATE_TEST_SUITE_P(LocalesAndZones, DateFunctions, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.locale);
                         });

// The expected words are English, so these cases stay outside the parameterised fixture.
TEST(DateFunctionTexts, DifferencesInWords)
{
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"));
    auto parser = formulatest::productParser();
    const QTimeZone zone("America/New_York");
    parser->setVariable(
        QStringLiteral("A"),
        double(QDateTime(QDate(2023, 1, 1), QTime(15, 0), zone).toSecsSinceEpoch()));
    parser->setVariable(QStringLiteral("B"),
                        double(QDateTime(QDate(2024, 3, 4), QTime(9, 0), zone).toSecsSinceEpoch()));
    // One year and two months from 1 January 2023 reach 1 March 2024, and 4 March is three dates
    // on. From 15:00 to 09:00 that is just 66 hours, so the times of day must be ignored to get 3.
    // MMDD has no year part and carries the year over as 12 months.
    formulatest::expectValues(*parser, {
                                           {"YYMMDD(A;B)", text("1 year, 2 months, 3 days")},
                                           {"YYMM(A;B)", text("1 year, 2 months")},
                                           {"MMDD(A;B)", text("14 months, 3 days")},
                                           {"YYMMDD(A;A)", text("0 years, 0 months, 0 days")},
                                           {"YYMM(A;1E15)", FormulaValue()},
                                       });
}

TEST(DateFunctionWeekends, FollowTheLocalesWeekend)
{
    struct Case
    {
        const char* locale;
        const char* zone;
        double fridayOnly, sundayOnly, fridayToFriday;
    };
    // Both Fridays count as end days of an eight-day range. With Saturday and Sunday off, 8 March
    // and 11 to 15 March make 6; with Friday and Saturday off, 10 to 14 March make 5.
    const Case cases[] = {
        {"en_US", "America/New_York", 1, 0, 6}, // Saturday and Sunday off
        {"he_IL", "Asia/Jerusalem", 0, 1, 5},   // Friday and Saturday off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Pinned anew in each pass and ahead of the parser, so one locale's weekend can't carry
        // over into the next case.
        qvtest::PinnedLocale pinned(QString::fromUtf8(c.locale), QString::fromUtf8(c.zone));
        const QTimeZone zone(c.zone);
        auto at = [&](QDate day) {
            return double(QDateTime(day, QTime(10, 0), zone).toSecsSinceEpoch());
        };
        auto parser = formulatest::productParser();
        parser->setVariable(QStringLiteral("FRI"), at(QDate(2024, 3, 8)));
        parser->setVariable(QStringLiteral("SUN"), at(QDate(2024, 3, 10)));
        parser->setVariable(QStringLiteral("NEXTFRI"), at(QDate(2024, 3, 15)));
        formulatest::expectValues(*parser, {
                                               {"WEEKDAYS(FRI;FRI)", c.fridayOnly},
                                               {"WEEKDAYS(SUN;SUN)", c.sundayOnly},
                                               {"WEEKDAYS(FRI;NEXTFRI)", c.fridayToFriday},
                                           });
    }
}

TEST(DateFunctionErrors, WrongNumbersOfArgumentsAreNotCalls)
{
    auto parser = formulatest::productParser();
    // The number of arguments is part of what makes a call valid: each formula here has one too
    // many or one too few, as with DATEADD, which takes eight and gets seven. The outcome is an
    // exception, unlike the empty value given for unusable arguments.
    formulatest::expectFailures(*parser,
                                {
                                    {"NOW(1)", "ParserException", nullptr},
                                    {"DAYS(1)", "ParserException", nullptr},
                                    {"DATEADD(1;2;3;4;5;6;7)", "ParserException", nullptr},
                                    {"NEWDATE(2024;1;0;1;1;1;0;0)", "ParserException", nullptr},
                                    {"WEEKNUM()", "ParserException", nullptr},
                                });
}

} // namespace
