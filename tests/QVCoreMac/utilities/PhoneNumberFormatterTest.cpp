/*
 * Checks that a phone number reads in national form when it belongs to the user's region and in
 * international form otherwise, and that text which is no number comes back as typed. The region
 * comes from a pinned locale for the shared formatter and from the constructor argument for one
 * built by hand. Stripping is tested apart from this, and the last test puts many threads on the
 * shared formatter.
 */
#include "TestSupport.h"
#include "utilities/PhoneNumberFormatter.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentMap>

TEST(PhoneNumberFormatterTest, NumbersOfTheUsersRegionAreNationalOthersInternational)
{
    struct Case
    {
        const char* locale;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"en_US", "2015550123", "(201) 555-0123"},
        {"en_US", "+1 201-555-0123", "(201) 555-0123"},
        {"en_US", "+44 20 7946 0958", "+44 20 7946 0958"},
        {"en_US", "201 555 0123 ext 9", "(201) 555-0123 ext. 9"},
        {"en_GB", "020 7946 0958", "020 7946 0958"},
        {"de_DE", "+1 2015550123", "+1 201-555-0123"},
        {"en_US", "call Bob", "call Bob"},
        {"en_US", "12", "12"},
        {"en_US", "", ""},
    };
    for (const auto& c : cases) {
        // Pinned afresh for each case, so the shared formatter has to follow a locale that changes
        // between calls.
        qvtest::PinnedLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(PhoneNumberFormatter::sharedFormatter().format(QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.shown))
            << c.locale << " " << c.typed;
    }
    EXPECT_EQ(PhoneNumberFormatter(QStringLiteral("GB")).format(QStringLiteral("02079460958")),
              "020 7946 0958");
}

TEST(PhoneNumberFormatterTest, StripKeepsWhatCanBeDialled)
{
    EXPECT_EQ(PhoneNumberFormatter::strip(QStringLiteral("(555) 123-4567")), "5551234567");
    // The letters of "ext" go but its digit stays, so the 9 runs on directly after +15551234567.
    EXPECT_EQ(PhoneNumberFormatter::strip(QStringLiteral("+1 555 123 4567 ext 9")),
              "+155512345679");
    EXPECT_EQ(PhoneNumberFormatter::strip(QStringLiteral("*31#,2")), "*31#,2");
}

TEST(PhoneNumberFormatterTest, TheSharedFormatterServesManyThreads)
{
    qvtest::PinnedLocale locale(QStringLiteral("en_US"));
    QStringList numbers;
    for (int i = 0; i < 2000; ++i)
        numbers.append(QStringLiteral("20155501%1").arg(i % 100, 2, 10, QLatin1Char('0')));
    const QStringList shown = QtConcurrent::blockingMapped(numbers, [](const QString& number) {
        return PhoneNumberFormatter::sharedFormatter().format(number);
    });
    for (int i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(shown[i], QStringLiteral("(201) 555-01%1").arg(i % 100, 2, 10, QLatin1Char('0')));
}
