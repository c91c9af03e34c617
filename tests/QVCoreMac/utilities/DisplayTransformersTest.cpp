// The display transformers, the capitalising and length-limiting formatters and the per-thread
// date formatter cache.
#include "TestSupport.h"
#include "utilities/CWDateFormatterFactory.h"
#include "utilities/DisplayValueTransformers.h"
#include "utilities/IcuSupport.h"
#include "utilities/JSONDateTransformers.h"
#include "utilities/QVLimitTextLengthFormatter.h"
#include "utilities/QVWordCapsFormatter.h"
#include "utilities/SegmentIndexTransformers.h"
#include "utilities/Utilities.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

// Runs each transformer in both directions over known values, values outside the known choices,
// and missing ones.
TEST(DisplayTransformers, ForwardAndReverseEdgeRows)
{
    qvtest::PinnedLocale pinned;
    struct Row
    {
        std::shared_ptr<ValueTransformer> transformer;
        // The two directions are separate checks, since some mappings do not invert. A thumbnail
        // size of 100 gives index 2, but index 2 gives 128.
        QVariant forwardIn, forwardOut, reverseIn, reverseOut;
    };
    const auto thumbs = std::make_shared<ThumbnailSizeSegmentIndexTransformer>();
    const auto photos = std::make_shared<PhotoSizeSegmentIndexTransformer>();
    const auto repeat = std::make_shared<RepeatIntervalTransformer>();
    const auto sort = std::make_shared<SortDirectionToIndexTransformer>();
    const auto columns = std::make_shared<ListViewFieldsCountTransformer>();
    const auto types = std::make_shared<FieldTypeToNameTransformer>();
    // Values without an exact match still need a defined answer. Photo size 300 lands on index 4,
    // which reads back as 2048, and repeat index 7 reads back as 0. A missing sort direction
    // counts as descending both ways, while a missing column count stays invalid.
    const Row rows[] = {
        {thumbs, 42, 0, 0, 42},
        {thumbs, 64, 1, 1, 64},
        {thumbs, 100, 2, 2, 128},
        {photos, 0, 0, 0, 0},
        {photos, 1536, 3, 3, 1536},
        {photos, 300, 4, 4, 2048},
        {repeat, 0, 0, 0, 0},
        {repeat, 64, 0, 7, 0}, // minutes are no choice
        {repeat, 8192, 4, 4, 8192},
        {repeat, 4, 6, 1, 32},
        {sort, "asc", 0, 0, "asc"},
        {sort, "desc", 1, 1, "desc"},
        {sort, QVariant(), 1, QVariant(), "desc"},
        {columns, 3, 2, 2, 3},
        {columns, QVariant(), QVariant(), "x", QVariant()},
        {types, "rating", "Rating", "Rating", "rating"},
        {types, "date_time", "Date & Time", "Date & Time", "date_time"},
        {types, "signature", QVariant(), "Signature", QVariant()},
        {types, "table", QVariant(), "nonsense", QVariant()},
    };
    for (const Row& row : rows) {
        // Validity is compared first because an invalid variant and an empty string both convert
        // to the same text. The values are then compared as strings, so a row does not pin the
        // result's type.
        const QVariant forward = row.transformer->transformedValue(row.forwardIn);
        EXPECT_EQ(forward.isValid(), row.forwardOut.isValid())
            << row.forwardIn.toString().toStdString();
        if (row.forwardOut.isValid()) {
            EXPECT_EQ(forward.toString(), row.forwardOut.toString())
                << row.forwardIn.toString().toStdString();
        }
        const QVariant reverse = row.transformer->reverseTransformedValue(row.reverseIn);
        EXPECT_EQ(reverse.isValid(), row.reverseOut.isValid())
            << row.reverseIn.toString().toStdString();
        if (row.reverseOut.isValid()) {
            EXPECT_EQ(reverse.toString(), row.reverseOut.toString())
                << row.reverseIn.toString().toStdString();
        }
    }
}

TEST(DisplayTransformers, NumbersReadBackInTheLocaleTheyWereWrittenIn)
{
    // One transformer serves all the locales below, so it has to look up the current locale at
    // each call and not keep the one it was built under.
    NumberToStringValueTransformer t;
    struct Case
    {
        const char* locale;
        QVariant number;
        const char* text;
        // Text a user might type, unrelated to the number in the same row; the last field is what
        // it must read as.
        const char* typed;
        float read;
    };
    // Reading takes the leading number and stops at the first character that does not fit the
    // locale. "12,5 kg" is 12.5 in German, while "1,5" in US English ends at the comma and gives
    // 1. Text without a number gives 0. Written numbers carry no thousands separators.
    const Case cases[] = {
        {"de_DE", 1.5, "1,5", "1,5", 1.5f},     {"de_DE", 1234.25, "1234,25", "12,5 kg", 12.5f},
        {"en_US", 1.5, "1.5", "1.5", 1.5f},     {"en_US", 1234567, "1234567", "1,5", 1.0f},
        {"fr_FR", -0.25, "-0,25", "abc", 0.0f},
    };
    for (const Case& c : cases) {
        qvtest::PinnedLocale pinned(QString::fromLatin1(c.locale));
        EXPECT_EQ(t.transformedValue(c.number).toString(), QString::fromUtf8(c.text)) << c.locale;
        const QVariant back = t.transformedValue(c.number);
        // The number must survive a full round trip through its own written form. Comparison is in
        // float precision because that is the type handed back; 1234567 still fits a float
        // exactly.
        EXPECT_FLOAT_EQ(t.reverseTransformedValue(back).toFloat(), c.number.toFloat()) << c.locale;
        const QVariant read = t.reverseTransformedValue(QString::fromUtf8(c.typed));
        EXPECT_EQ(read.typeId(), QMetaType::Float);
        EXPECT_FLOAT_EQ(read.toFloat(), c.read) << c.locale << " " << c.typed;
    }
}

TEST(DisplayTransformers, PhoneImageAndModifiedDate)
{
    qvtest::PinnedLocale pinned;
    NumberToPhoneTransformer phone;
    // Only digits, plus, star and hash survive, so the extension's 9 joins the end of the number
    // while its letters, dot and comma go.
    EXPECT_EQ(NumberToPhoneTransformer::strip(QStringLiteral("+1 (201) 555-0123 ext. 9*#, x")),
              "+120155501239*#");
    EXPECT_TRUE(NumberToPhoneTransformer::strip(QString()).isNull());
    EXPECT_FALSE(phone.transformedValue(QVariant()).isValid());
    // A variant holding nullptr counts as valid in Qt, so it needs its own check beside the empty
    // variant.
    EXPECT_FALSE(phone.transformedValue(QVariant::fromValue(nullptr)).isValid());
    EXPECT_EQ(phone.transformedValue(QStringLiteral("2015550123")).toString(), "(201) 555-0123");

    DataImageTransformer images;
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // Forward turns bytes into an image, so the reverse direction runs first to produce bytes that
    // can be decoded. Only the size is compared afterwards, which leaves the encoding open.
    const QVariant bytes = images.reverseTransformedValue(picture);
    ASSERT_EQ(bytes.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(images.transformedValue(bytes).value<QImage>().size(), QSize(4, 3));
    EXPECT_FALSE(images.transformedValue(QByteArray("not a picture")).isValid());
    EXPECT_FALSE(images.transformedValue(QVariant()).isValid());

    QVDateToStringValueTransformer modified;
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 30));
    // The compared prefix stops before the AM or PM marker, so it holds whichever kind of space
    // ICU puts in front of it.
    EXPECT_TRUE(modified.transformedValue(date).toString().startsWith(
        "Modified: Thursday, March 5, 2026, 2:30"));
    EXPECT_FALSE(modified.transformedValue(QStringLiteral("x")).isValid());
}

TEST(DisplayTransformers, JSONDatesRoundTripAndShowByStyleOrTable)
{
    qvtest::PinnedLocale pinned;
    // This instant is 22:22 on 11 December in New York, so a display that forgot to convert from
    // UTC would show the wrong day.
    const QDateTime date(QDate(2026, 12, 12), QTime(3, 22, 18), QTimeZone::utc());
    const QString text = QStringLiteral("2026-12-12T03:22:18.000Z");
    QVJSONDateTimeValueTransformer json;
    EXPECT_EQ(json.transformedValue(date).toString(), text);
    EXPECT_EQ(json.reverseTransformedValue(text).toDateTime(), date);
    EXPECT_FALSE(json.transformedValue(QVariant()).isValid());
    EXPECT_FALSE(json.reverseTransformedValue(QStringLiteral("yesterday")).isValid());
    // A value that is not a date is passed on and still reads as 12, unlike a missing value, which
    // gives an invalid result.
    EXPECT_EQ(json.transformedValue(12).toString(), "12");

    QVJSONToDateTimeStringTransformer shown;
    // With no pattern set, both date and time use style 2.
    EXPECT_EQ(shown.transformedValue(text).toString(),
              Utilities::dateTimeStringFromDate(date, 2, 2));
    // Once a date pattern is named, the unset time pattern means style 1 and no longer 2. "Long"
    // selects style 3 and "Full" below selects style 4.
    shown.setDatePattern(QStringLiteral("Long"));
    EXPECT_EQ(shown.transformedValue(text).toString(),
              Utilities::dateTimeStringFromDate(date, 3, 1));
    shown.setTimePattern(QStringLiteral("Full"));
    EXPECT_EQ(shown.transformedValue(text).toString(),
              Utilities::dateTimeStringFromDate(date, 3, 4));
    // A pattern that is not a style name is used as a literal format, and with the time pattern
    // cleared no time is added.
    shown.setDatePattern(QStringLiteral("yyyy-MM-dd"));
    shown.setTimePattern(QString());
    EXPECT_EQ(shown.transformedValue(text).toString(), "2026-12-11"); // New York
    EXPECT_FALSE(shown.transformedValue(QVariant()).isValid());
    // Reverse reads the JSON text, not the displayed form, so the patterns set above do not affect
    // it.
    EXPECT_EQ(shown.reverseTransformedValue(text).toDateTime(), date);
}

TEST(TextFormatters, WordCapsFollowTheLocale)
{
    struct Case
    {
        const char* locale;
        const char* capitalization;
        const char* typed;
        const char* stored;
    };
    // Capitalising words also lowers the remaining letters, and an apostrophe does not start a new
    // word. Upper-casing can lengthen the text, as ß becomes SS. Turkish gives i a dotted capital,
    // and Dutch raises both letters of ij.
    const Case cases[] = {
        {"en_US", "words", "hello wORLD o'neil", "Hello World O'neil"},
        {"en_US", "all", "straße", "STRASSE"},
        {"tr_TR", "all", "istanbul", "İSTANBUL"},
        {"nl_NL", "words", "ijsland", "IJsland"},
        {"en_US", "none", "mIxEd", "mIxEd"},
    };
    for (const Case& c : cases) {
        qvtest::PinnedLocale pinned(QString::fromLatin1(c.locale));
        QVWordCapsFormatter formatter;
        formatter.setCapitalization(QString::fromLatin1(c.capitalization));
        EXPECT_EQ(formatter.objectValueForString(QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.stored))
            << c.locale << " " << c.typed;
    }
    // A value that is not text yields a null string, not its digits.
    EXPECT_TRUE(QVWordCapsFormatter().stringForObjectValue(42).isNull());
}

TEST(TextFormatters, LengthLimitCutsPastesAtCharacterBoundaries)
{
    QVLimitTextLengthFormatter formatter;
    EXPECT_EQ(formatter.maxLength(), 2147483647);
    formatter.setMaxLength(5);
    struct Case
    {
        const char* original;
        // The range of the original text that the insertion replaces, counted in UTF-16 units; a
        // length of zero is a plain insertion.
        int location, length;
        const char* inserted;
        bool accepted;
        const char* text;
        int caret;
    };
    // The room left is the limit minus the text that stays. Replacing two of "abcde" keeps three,
    // so two of "XYZW" fit and the caret lands at 1 + 2 = 3. An emoji takes two units, so after
    // "d" it no longer fits in a room of two and is dropped whole.
    const Case cases[] = {
        {"abc", 3, 0, "defgh", false, "abcde", 5},      // paste at the end keeps two
        {"abcde", 5, 0, "f", false, "abcde", 5},        // typing into a full field
        {"abcde", 1, 2, "XYZW", false, "aXYde", 3},     // over a selection of two
        {"abc", 3, 0, "d\U0001F600", false, "abcd", 4}, // never half an emoji
        {"abc", 0, 0, "xe\u0301", false, "xabc", 1},    // nor a letter without its accent
        {"ab", 2, 0, "cde", true, "", 0},
    };
    for (const Case& c : cases) {
        QVLimitTextLengthFormatter::Edit edit;
        EXPECT_EQ(formatter.isPartialStringValid(QString::fromUtf8(c.original), c.location,
                                                 c.length, QString::fromUtf8(c.inserted), &edit),
                  c.accepted)
            << c.original << " + " << c.inserted;
        // The corrected text and caret matter only when the edit is refused, so the accepted row
        // leaves them blank.
        if (!c.accepted) {
            EXPECT_EQ(edit.text, QString::fromUtf8(c.text)) << c.original << " + " << c.inserted;
            EXPECT_EQ(edit.caret, c.caret) << c.original << " + " << c.inserted;
        }
    }

    // As a validator it recovers the edit from the text it last accepted.
    QString text = QStringLiteral("abc");
    int pos = 3;
    // This first call gives the formatter the text against which the next change is measured.
    EXPECT_EQ(formatter.validate(text, pos), QValidator::Acceptable);
    text = QString::fromUtf8("abXY\U0001F600Zc"); // "XY😀Z" pasted between b and c
    // The caret sits behind the pasted part: two letters, then five units, because the emoji
    // counts as two.
    pos = 7;
    // The overlong paste is cut in place through both reference arguments, so the result is
    // acceptable and not a rejection. Two units fit, which puts the caret at 4.
    EXPECT_EQ(formatter.validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(text, "abXYc");
    EXPECT_EQ(pos, 4);
}

TEST(DateFormatterFactory, OneFormatterPerKeyAndThread)
{
    qvtest::PinnedLocale pinned;
    auto& factory = CWDateFormatterFactory::sharedFactory();
    const icu::Locale german("de_DE");
    const auto first = factory.dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd"), german);
    ASSERT_TRUE(first);
    // Shared pointers compare by address, so this shows that a locale given by identifier reaches
    // the same cached object.
    EXPECT_EQ(factory.dateFormatterWithFormatAndLocaleIdentifier(QStringLiteral("yyyy-MM-dd"),
                                                                 QStringLiteral("de_DE")),
              first);
    EXPECT_NE(factory.dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd"), icu::Locale("fr_FR")),
              first);
    const auto styled = factory.dateFormatterWithDateStyle(2, 1, german);
    EXPECT_EQ(factory.dateFormatterWithDateStyle(2, 1, german), styled);
    // The same two numbers in swapped order must be a different key, since one is the date style
    // and the other the time style.
    EXPECT_NE(factory.dateFormatterWithDateStyle(1, 2, german), styled);

    std::shared_ptr<const icu::DateFormat> other;
    // The lookup has to run inside the thread to reach that thread's cache. Joining before other
    // is read avoids a data race, and the shared pointer keeps the formatter alive after the
    // thread ends.
    std::thread([&] {
        other = CWDateFormatterFactory::sharedFactory().dateFormatterWithFormat(
            QStringLiteral("yyyy-MM-dd"), german);
    }).join();
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);

    // At most fifteen stay; a dropped one is made anew and the holder keeps the old one.
    for (int i = 0; i < 20; ++i)
        factory.dateFormatterWithFormat(QStringLiteral("'n%1' yyyy").arg(i), german);
    EXPECT_EQ(factory.cachedCount(), CWDateFormatterFactory::kCountLimit);
    const auto again = factory.dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd"), german);
    // Since first is still held, its address cannot be reused, so a different pointer proves that
    // a new formatter was made.
    EXPECT_NE(again, first);
    icu::UnicodeString written;
    // Zero is the epoch in UTC, which is still the evening of the previous day in New York. It
    // also shows that a formatter dropped from the cache keeps working for its holder.
    first->format(0.0, written);
    EXPECT_EQ(IcuSupport::fromUnicode(written), "1969-12-31");
    // ICU appends when formatting, so the earlier date has to be removed before checking that
    // styles 0 and 0 write nothing.
    written.remove();
    factory.dateFormatterWithDateStyle(0, 0)->format(0.0, written);
    EXPECT_TRUE(written.isEmpty());
}
