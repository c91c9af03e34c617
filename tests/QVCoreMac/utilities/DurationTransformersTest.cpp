/*
 * These tests check how durations in seconds and byte counts become text and how that text is read
 * back. The DateUtilities functions are tested directly first, writing and then reading. The
 * transformers are then run over the same forms with variants, which adds rules for missing values
 * and foreign types. Reading back is exact only for units the form contains, so several
 * expectations differ from the original seconds. The byte sizes depend on the locale, which their
 * test pins.
 */
#include "utilities/DateUtilities.h"
#include "utilities/DurationValueTransformers.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using DU = DateUtilities;

// Writes the same durations in each form, covering negative, fractional, zero and very long
// values.
TEST(DurationTexts, WrittenInEveryForm)
{
    struct Case
    {
        double seconds;
        const char* hoursMinutes;
        const char* hoursMinutesSeconds;
        const char* hhmm;
        const char* hhmmss;
        const char* mmss;
    };
    // Fractions are cut, not rounded, so 59.9 shows 59 seconds. The largest unit is never wrapped:
    // 360000 seconds is 100 hours or 6000 minutes. A minus stands before the whole text and stays
    // even when the first unit is 0, as with -90. Only the hour word has a singular; one minute is
    // still "1 mins".
    const Case cases[] = {
        {3661, "1 hr, 1 mins", "1 hr, 1 mins, 1 secs", "01:01", "01:01:01", "61:01"},
        {-90, "-0 hrs, 1 mins", "-0 hrs, 1 mins, 30 secs", "-00:01", "-00:01:30", "-01:30"},
        {59.9, "0 hrs, 0 mins", "0 hrs, 0 mins, 59 secs", "00:00", "00:00:59", "00:59"},
        {360000, "100 hrs, 0 mins", "100 hrs, 0 mins, 0 secs", "100:00", "100:00:00", "6000:00"},
        {5400, "1 hr, 30 mins", "1 hr, 30 mins, 0 secs", "01:30", "01:30:00", "90:00"},
        {0, "0 hrs, 0 mins", "0 hrs, 0 mins, 0 secs", "00:00", "00:00:00", "00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DU::hoursMinutesFromSeconds(c.seconds), c.hoursMinutes) << c.seconds;
        EXPECT_EQ(DU::hoursMinutesSecondsFromSeconds(c.seconds), c.hoursMinutesSeconds)
            << c.seconds;
        EXPECT_EQ(DU::hhmmFromSeconds(c.seconds), c.hhmm) << c.seconds;
        EXPECT_EQ(DU::hhmmssFromSeconds(c.seconds), c.hhmmss) << c.seconds;
        EXPECT_EQ(DU::mmssFromSeconds(c.seconds), c.mmss) << c.seconds;
    }

    // A year counts as 31536000 seconds and a month as 2630016, so the split follows fixed lengths
    // and not a calendar. Anything under a day is dropped: 86399 seconds past two years still
    // gives 0 days.
    const std::pair<double, const char*> years[] = {
        {31536000 + 2630016 * 2 + 86400 * 3, "1 year, 2 months, 3 days"},
        {0, "0 years, 0 months, 0 days"},
        {-(2630016 + 86400 + 3600), "-0 years, 1 month, 1 day"},
        {31536000 * 2 + 86399, "2 years, 0 months, 0 days"},
    };
    for (const auto& [seconds, text] : years)
        EXPECT_EQ(DU::yymmddFromSeconds(seconds), text) << seconds;
    // Out-of-range and undefined inputs stay well defined.
    EXPECT_EQ(DU::hhmmFromSeconds(std::nan("")), "00:00");
    // For a huge value only a non-empty result is required; its exact text is left open.
    EXPECT_FALSE(DU::hhmmFromSeconds(1e300).isEmpty());
}

TEST(DurationTexts, ReadBack)
{
    struct Case
    {
        // A pointer to the reading function, so that one table can cover all the forms.
        double (*read)(const QString&);
        const char* text;
        double seconds;
    };
    // Fields are read by position and the unit words are ignored. A lone "90" is therefore 90
    // hours, or 324000 seconds, and "1:30" is hours and minutes even for the form with seconds. A
    // dot or comma separates like a colon, so "1.30" is an hour and a half. The sign is taken from
    // the text and applies to the whole value, since "-0 hrs, 1 mins" would lose it if only the
    // number 0 were kept. Text without digits gives 0.
    const Case cases[] = {
        {&DU::secondsFromHHMM, "-1:30", -5400},
        {&DU::secondsFromHHMM, "1.30", 5400},
        {&DU::secondsFromHHMM, "1,30", 5400},
        {&DU::secondsFromHHMM, "90", 324000},
        {&DU::secondsFromHHMM, "100:00", 360000},
        {&DU::secondsFromHHMM, " -00:01", -60},
        {&DU::secondsFromHHMMSS, "1:30", 5400},
        {&DU::secondsFromHHMMSS, "01:01:01", 3661},
        {&DU::secondsFromHHMMSS, "-00:01:30", -90},
        {&DU::secondsFromMMSS, ":45", 45},
        {&DU::secondsFromMMSS, "61:01", 3661},
        {&DU::secondsFromMMSS, "-01:30", -90},
        {&DU::secondsFromMMSS, "abc", 0},
        {&DU::secondsFromHHMM, "", 0},
        {&DU::secondsFromHoursMinutes, "1 hr, 30 mins", 5400},
        {&DU::secondsFromHoursMinutes, "-1 hr, 30 mins", -5400},
        {&DU::secondsFromHoursMinutes, "5 mins", 18000}, // the words are not read
        {&DU::secondsFromHoursMinutes, "-0 hrs, 1 mins", -60},
        {&DU::secondsFromHoursMinutesSeconds, "2 hrs, 3 mins, 4 secs", 7384},
        {&DU::secondsFromHoursMinutesSeconds, "1 hr, 1 mins, 1 secs", 3661},
        {&DU::secondsFromYYMMDD, "1 year, 1 month, 1 day", 34252416},
        {&DU::secondsFromYYMMDD, "1 year, 2 months, 3 days", 31536000 + 2630016 * 2 + 86400 * 3},
        {&DU::secondsFromYYMMDD, "no digits", 0},
        // A minus sign as word processors and keyboards write it is a minus, never dropped.
        {&DU::secondsFromHHMM, "\u22121:30", -5400},
        {&DU::secondsFromHHMMSS, "\uFF0D00:01:30", -90},
        {&DU::secondsFromHoursMinutes, "\u22121 hr, 30 mins", -5400},
        {&DU::secondsFromHoursMinutes, "\u22127", -25200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.read(c.text), c.seconds) << c.text;
}

// All six transformers must share the same rules for input types and differ only in the text form.
TEST(DurationTransformers, ConvertBothWaysAndRefuseOtherValues)
{
    struct Case
    {
        std::shared_ptr<ValueTransformer> transformer;
        QString text; // of 3661 seconds
    };
    // The order matters, because the loop at the end picks entries by index. The last form has no
    // unit below a day, so 3661 seconds shows only zeros.
    const Case cases[] = {
        {std::make_shared<NumberToHHMMTransformer>(), "01:01"},
        {std::make_shared<NumberToHHMMSSTransformer>(), "01:01:01"},
        {std::make_shared<NumberToMMSSTransformer>(), "61:01"},
        {std::make_shared<NumberToHrsMinsTransformer>(), "1 hr, 1 mins"},
        {std::make_shared<NumberToHrsMinsSecsTransformer>(), "1 hr, 1 mins, 1 secs"},
        {std::make_shared<NumberToYYMMDDTransformer>(), "0 years, 0 months, 0 days"},
    };
    for (const Case& c : cases) {
        const ValueTransformer& t = *c.transformer;
        EXPECT_TRUE(t.allowsReverseTransformation());
        EXPECT_EQ(t.transformedValue(3661), c.text);
        EXPECT_EQ(t.transformedValue(qint64(3661)), c.text);
        // Text is accepted going forward too: its leading number is used and the fraction is cut.
        EXPECT_EQ(t.transformedValue(QString("3661.7 seconds")), c.text);
        EXPECT_FALSE(t.transformedValue(QVariant()).isValid());
        // A date is not a duration and must be refused, not converted to some number.
        EXPECT_FALSE(t.transformedValue(QDateTime::currentDateTimeUtc()).isValid());

        const QVariant back = t.reverseTransformedValue(c.text);
        EXPECT_EQ(back.metaType().id(), QMetaType::Double);
        // Unlike the forward direction, reading back never reports failure here: a missing value
        // and a plain number both give a valid 0.0.
        EXPECT_EQ(t.reverseTransformedValue(QVariant()), QVariant(0.0));
        EXPECT_EQ(t.reverseTransformedValue(42), QVariant(0.0));
    }
    // Forms that keep every unit of 3661 seconds read it back exactly.
    for (int i = 0; i < 5; ++i) {
        // Entries 0 and 3 have no seconds field, so the last second is lost and 3660 comes back.
        // The year form is left out of the loop because it keeps nothing of this value.
        const double expected = i == 0 || i == 3 ? 3660 : 3661;
        EXPECT_EQ(cases[i].transformer->reverseTransformedValue(cases[i].text).toDouble(), expected)
            << cases[i].text.toStdString();
    }
}

TEST(DurationTransformers, ByteSizesBothWays)
{
    qvtest::PinnedLocale pinned;
    BytesToStringTransformer bytes;
    // Units step by 1000, not 1024. Zero and negative counts share one text, and a fraction of a
    // byte is ignored, so 2000.9 gives 2 KB.
    const std::pair<QVariant, QString> forward[] = {
        {qint64(1500000), "1.5 MB"}, {0, "Zero KB"},   {1, "1 byte"},
        {512, "512 bytes"},          {2000.9, "2 KB"}, {-5, "Zero KB"},
    };
    for (const auto& [value, text] : forward)
        EXPECT_EQ(bytes.transformedValue(value), text) << value.toString().toStdString();
    // Digits in a string are refused here, whereas the duration transformers accept text.
    EXPECT_FALSE(bytes.transformedValue(QString("1500000")).isValid());
    EXPECT_FALSE(bytes.transformedValue(QVariant()).isValid());

    // A number without a unit counts as bytes, and text without a number gives 0.
    const std::pair<QString, qint64> backward[] = {
        {"1.5 MB", 1500000}, {"2 KB", 2000}, {"512 bytes", 512}, {"10", 10}, {"junk", 0}};
    for (const auto& [text, count] : backward) {
        const QVariant value = bytes.reverseTransformedValue(text);
        EXPECT_EQ(value.metaType().id(), QMetaType::LongLong);
        EXPECT_EQ(value.toLongLong(), count) << text.toStdString();
    }
    EXPECT_EQ(bytes.reverseTransformedValue(QVariant()).toLongLong(), 0);

    // The existing transformer is used again under a second locale, so it must pick up the decimal
    // comma at call time for both writing and reading.
    qvtest::PinnedLocale german("de_DE", "Europe/Berlin");
    EXPECT_EQ(bytes.transformedValue(qint64(1500000)), "1,5 MB");
    EXPECT_EQ(bytes.reverseTransformedValue(QString("1,5 MB")).toLongLong(), 1500000);
}

} // namespace
