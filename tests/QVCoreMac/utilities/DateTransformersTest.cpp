/*
 * Checks how dates, times and durations are turned into display text and how typed text is turned
 * back. The date and time transformers hold patterns that steer both directions, and reading a
 * date tries DateRecogniser, which finds dates in free text by the locale's order, before the
 * pattern. The helpers local and wall convert through one fixed pattern in the current zone, so a
 * PinnedLocale has to be alive before either is used. The registry tests work on a process-wide
 * table of named transformers and register the standard ones again after changing it.
 */
#include "utilities/DateRecogniser.h"
#include "utilities/DateUtilities.h"
#include "utilities/DateValueTransformers.h"
#include "utilities/DurationValueTransformers.h"
#include "utilities/IcuSupport.h"
#include "utilities/ValueTransformer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString kIso = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

// Reads the text as wall-clock time in the zone in force at the call, so the same text can name
// another instant under another PinnedLocale.
QDateTime local(const QString& wallTime)
{
    return DateUtilities::dateFromString(wallTime, kIso);
}

QString wall(const QVariant& value)
{
    return DateUtilities::stringFromDate(value, kIso);
}

TEST(DateTransformers, DateWritesByStyleOrPattern)
{
    qvtest::PinnedLocale pinned;
    const QDateTime date = local("2024-03-05T14:30:00");
    QVDateValueTransformer t;
    EXPECT_TRUE(t.datePattern().isNull()); // unset until a user sets it
    // A null and an empty pattern both fall back to the medium style. The Excel text counts days
    // from 30 December 1899: 45356 of them, and 14:30 is 870 of 1440 minutes, or 0.604167.
    const std::pair<QString, QVariant> cases[] = {
        {QString(), "Mar 5, 2024"},   {"", "Mar 5, 2024"},
        {"Short", "3/5/24"},          {"Full", "Tuesday, March 5, 2024"},
        {"MM/dd/yyyy", "03/05/2024"}, {"Excel", "45356.604167"},
        {"dd MMM", QVariant()}, // not in the date table
    };
    for (const auto& [pattern, expected] : cases) {
        t.setDatePattern(pattern);
        EXPECT_EQ(t.transformedValue(date), expected) << pattern.toStdString();
    }
    EXPECT_FALSE(t.transformedValue(QVariant()).isValid());
    EXPECT_FALSE(t.transformedValue(QString("2024-03-05")).isValid());
}

TEST(DateTransformers, DateReadsTheRecognisedDateFirstAndAlwaysAtMidnight)
{
    qvtest::PinnedLocale pinned;
    QVDateValueTransformer t;
    struct Case
    {
        QString pattern;
        QString text;
        QString expected; // empty: nothing
    };
    // The time of day is dropped however the date was found: 43831.5 is noon on 1 January 2020 and
    // comes back as 00:00, and so does the text with 14:30 in it.
    const Case cases[] = {
        // The recogniser reads the locale's month-first order whatever the pattern says.
        {"dd/MM/yyyy", "03/04/2024", "2024-03-04T00:00:00"},
        // No date in the locale's order (no month 31): the pattern reads it.
        {"dd/MM/yyyy", "31/12/2024", "2024-12-31T00:00:00"},
        {"yyyyMMdd", "20240305", "2024-03-05T00:00:00"},
        {"Short", "see 2024-03-05T14:30:00 then", "2024-03-05T00:00:00"},
        {"Excel", "43831.5", "2020-01-01T00:00:00"},
        {"MM/dd/yyyy", "no date", ""},
        {"MM/dd/yyyy", "", ""},
    };
    for (const Case& c : cases) {
        t.setDatePattern(c.pattern);
        const QVariant value = t.reverseTransformedValue(c.text);
        // An invalid result becomes a null QString, which Qt treats as equal to the empty expected
        // text.
        EXPECT_EQ(value.isValid() ? wall(value) : QString(), c.expected) << c.text.toStdString();
    }
    EXPECT_FALSE(t.reverseTransformedValue(QVariant()).isValid());
}

TEST(DateTransformers, DateAndTimeComposeTheirPatterns)
{
    qvtest::PinnedLocale pinned;
    const QDateTime date = local("2024-03-05T14:30:45");
    struct Case
    {
        QString datePattern;
        QString timePattern;
        QVariant expected;
    };
    const Case cases[] = {
        {QString(), QString(), "Mar 5, 2024, 2:30:45\u202fPM"},
        {"Short", "HH:mm", "3/5/24, 2:30\u202fPM"}, // the short time style stands in
        {"Short", "Medium", "3/5/24, 2:30:45\u202fPM"},
        {"MM/dd/yyyy", "HH:mm", "03/05/2024 14:30"},
        {"MM/dd/yyyy", QString(), "03/05/2024"},
        {kIso, "HH:mm", "2024-03-05T14:30:45"}, // a complete pattern stands alone
        {"Excel", "HH:mm", "45356.604688"},     // the serial carries the time itself
        {"MM/dd/yyyy", "HH", QVariant()},       // not in the table
    };
    QVDateTimeValueTransformer t;
    for (const Case& c : cases) {
        t.setDatePattern(c.datePattern);
        t.setTimePattern(c.timePattern);
        EXPECT_EQ(t.transformedValue(date), c.expected)
            << c.datePattern.toStdString() << " + " << c.timePattern.toStdString();
    }

    // Reading: a recognised date as found, time included.
    t.setDatePattern("MM/dd/yyyy");
    t.setTimePattern(QString());
    EXPECT_EQ(wall(t.reverseTransformedValue(QString("Mar 5, 2024 at 2:30 PM"))),
              "2024-03-05T14:30:00");
    // Nothing recognised and a pattern missing: nothing.
    EXPECT_FALSE(t.reverseTransformedValue(QString("20240305 14:30")).isValid());
    // With both patterns set, the same run-together text, which the recogniser passes over, is
    // read as yyyyMMdd followed by HH:mm.
    t.setTimePattern("HH:mm");
    t.setDatePattern("yyyyMMdd");
    EXPECT_EQ(wall(t.reverseTransformedValue(QString("20240305 14:30"))), "2024-03-05T14:30:00");
    t.setDatePattern(kIso);
    EXPECT_EQ(wall(t.reverseTransformedValue(QString("2024-03-05T14:30:45"))),
              "2024-03-05T14:30:45");
}

TEST(DateTransformers, TimeWritesTheClockAndReadsTypedTimes)
{
    qvtest::PinnedLocale pinned;
    const QDateTime date = local("2024-07-05T14:30:45");
    QVTimeValueTransformer t;
    // The styles give the narrow space before PM, while the last pattern gives the plain space
    // written in it.
    const std::pair<QString, QString> cases[] = {{QString(), "2:30:45\u202fPM"},
                                                 {"Short", "2:30\u202fPM"},
                                                 {"HH:mm", "14:30"},
                                                 {"hh:mm:ss a", "02:30:45 PM"}};
    for (const auto& [pattern, text] : cases) {
        t.setTimePattern(pattern);
        EXPECT_EQ(t.transformedValue(date), text) << pattern.toStdString();
    }
    // Typed times are read the same way under a pattern, a style or none, and land on 1 January
    // 1970.
    for (const QString pattern : {"HH:mm", "Full", ""}) {
        t.setTimePattern(pattern);
        EXPECT_EQ(wall(t.reverseTransformedValue(QString("9.30"))), "1970-01-01T09:30:00");
    }
    EXPECT_FALSE(t.reverseTransformedValue(QString()).isValid());
    EXPECT_FALSE(t.reverseTransformedValue(QString("later")).isValid());
}

TEST(DateRecogniser, FindsDatesInFreeText)
{
    qvtest::PinnedLocale pinned;
    // Fixes the present at 15 June 2024, which tomorrow, yesterday and a date without a year
    // depend on: "Mar 5th" becomes 5 March 2024.
    IcuSupport::ManualClock clock(local("2024-06-15T10:00:00"));
    struct Case
    {
        QString text;
        QString expected; // local wall time; empty: no date
        bool hasTime;
    };
    // A date without a time comes out at midnight with hasTime false, so only the flag tells it
    // from a typed midnight. Under this locale a time alone, a day that does not exist such as
    // 2/30 and a dotted number like 1.2.3 give no match.
    const Case cases[] = {
        {"Meeting on March 5, 2024 at 3:30 PM", "2024-03-05T15:30:00", true},
        {"Tuesday, Mar 5 2024", "2024-03-05T00:00:00", false},
        {"5 March 2024", "2024-03-05T00:00:00", false},
        {"due Mar 5th", "2024-03-05T00:00:00", false},
        {"3/5/24, 14:45", "2024-03-05T14:45:00", true},
        {"2024/03/05", "2024-03-05T00:00:00", false},
        {"2024-03-05 14:30", "2024-03-05T14:30:00", true},
        {"call tomorrow", "2024-06-16T00:00:00", false},
        {"Yesterday at 9:15 am", "2024-06-14T09:15:00", true},
        {"2/30/2024", "", false},
        {"at 9:30", "", false},
        {"version 1.2.3", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const auto match = DateRecogniser::firstDateInString(c.text);
        EXPECT_EQ(match ? wall(match->date) : QString(), c.expected) << c.text.toStdString();
        if (match) {
            EXPECT_EQ(match->hasTime, c.hasTime) << c.text.toStdString();
        }
    }
    // The Z makes this an instant in UTC, so it is compared in UTC and not as wall time. Position
    // 6 is the length of "stamp ", where the date starts.
    const auto utc = DateRecogniser::firstDateInString("stamp 2024-03-05T14:30:00Z");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->date.toUTC().toString(Qt::ISODate), "2024-03-05T14:30:00Z");
    EXPECT_EQ(utc->position, 6);
    // The first date of several wins.
    EXPECT_EQ(wall(DateRecogniser::firstDateInString("from 4/1/2024 to March 9, 2024")->date),
              "2024-04-01T00:00:00");

    // Declared while the first PinnedLocale is still alive, so it takes over from here. The German
    // order is day first: 05.03.24 is 5 March, not 3 May.
    qvtest::PinnedLocale german("de_DE", "Europe/Berlin");
    EXPECT_EQ(wall(DateRecogniser::firstDateInString("am 5. März 2024")->date),
              "2024-03-05T00:00:00");
    EXPECT_EQ(wall(DateRecogniser::firstDateInString("05.03.24")->date), "2024-03-05T00:00:00");
}

TEST(ValueTransformerRegistry, LooksTransformersUpByName)
{
    ValueTransformer::registerStandardValueTransformers();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVDateValueTransformer>(
        ValueTransformer::valueTransformerForName("QVDateValueTransformer")));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVDateTimeValueTransformer>(
        ValueTransformer::valueTransformerForName("QVDateTimeValueTransformer")));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTimeValueTransformer>(
        ValueTransformer::valueTransformerForName("QVTimeValueTransformer")));
    EXPECT_TRUE(std::dynamic_pointer_cast<BytesToStringTransformer>(
        ValueTransformer::valueTransformerForName("BytesToStringTransformer")));
    // These all write 3661 seconds, which is 1 hour, 1 minute and 1 second. The minutes form does
    // not carry into hours, so it gives 61:01.
    const std::pair<const char*, const char*> durations[] = {
        {"NumberToHHMMTransformer", "01:01"},
        {"NumberToHHMMSSTransformer", "01:01:01"},
        {"NumberToMMSSTransformer", "61:01"},
        {"NumberToHrsMinsTransformer", "1 hr, 1 mins"},
        {"NumberToHrsMinsSecsTransformer", "1 hr, 1 mins, 1 secs"},
        {"NumberToYYMMDDTransformer", "0 years, 0 months, 0 days"},
    };
    for (const auto& [name, text] : durations) {
        const auto t = ValueTransformer::valueTransformerForName(name);
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->transformedValue(3661), text) << name;
    }
    // The date, duration and size transformers, three colour ones, the caption one and the
    // eleven display ones.
    EXPECT_EQ(ValueTransformer::valueTransformerNames().size(), 25);
    EXPECT_FALSE(ValueTransformer::valueTransformerForName("NoSuchTransformer"));

    // A holder keeps its instance when the name is replaced, then removed.
    const auto held = ValueTransformer::valueTransformerForName("NumberToHHMMTransformer");
    ValueTransformer::setValueTransformerForName(std::make_shared<NumberToMMSSTransformer>(),
                                                 "NumberToHHMMTransformer");
    EXPECT_EQ(ValueTransformer::valueTransformerForName("NumberToHHMMTransformer")
                  ->transformedValue(3661),
              "61:01");
    EXPECT_EQ(held->transformedValue(3661), "01:01");
    ValueTransformer::setValueTransformerForName(nullptr, "NumberToHHMMTransformer");
    EXPECT_FALSE(ValueTransformer::valueTransformerForName("NumberToHHMMTransformer"));
    // Puts back the name removed above, since the table outlives this test.
    ValueTransformer::registerStandardValueTransformers();
}

TEST(ValueTransformerRegistry, SharedTransformersServeSeveralThreads)
{
    qvtest::PinnedLocale pinned;
    ValueTransformer::registerStandardValueTransformers();
    const QDateTime date = local("2024-03-05T14:30:00");
    // The threads only count mismatches here, and the one gtest check is made after they have
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // i is copied because the loop changes it while threads run; the rest is shared by
        // reference and outlives them thanks to the join below.
        threads.emplace_back([&, i] {
            const auto hhmm = ValueTransformer::valueTransformerForName("NumberToHHMMTransformer");
            const auto dates = std::dynamic_pointer_cast<QVDateValueTransformer>(
                ValueTransformer::valueTransformerForName("QVDateValueTransformer"));
            const QString pattern = i % 2 ? "MM/dd/yyyy" : "yyyy-MM-dd";
            const QString expected = i % 2 ? "03/05/2024" : "2024-03-05";
            for (int n = 0; n < 200; ++n) {
                wrong += hhmm->transformedValue(3661) != QVariant("01:01");
                wrong += QVDateValueTransformer::transformedValueWithPattern(date, pattern) !=
                         QVariant(expected);
                // Another thread may set its own pattern between this line and the next, so only
                // the year, which both patterns write, can be expected.
                dates->setDatePattern(pattern); // racing setters must not corrupt the text
                wrong += !dates->transformedValue(date).toString().contains("2024");
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
