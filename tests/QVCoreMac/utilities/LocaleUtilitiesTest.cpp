/*
 * Checks the choice of preferred language, the country tests and the ICU helpers for locale, clock
 * and text conversion. The preferred language is worked out once, from the provider's
 * localizations or else the current locale, and then kept. A test therefore sets provider and
 * locale first, resets the kept value, and only then asks. The country tests keep nothing and
 * follow the current locale from call to call.
 */
#include "utilities/LocaleUtilities.h"
#include "utilities/IcuSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

namespace {

class LocaleUtilitiesTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // Provider and kept language both outlive a test, so both are put back; otherwise the next
        // test could start with this one's answer.
        LocaleUtilities::setPreferredLocalizationsProvider({});
        LocaleUtilities::resetPreferredLanguage();
    }

    static void useLocalizations(QStringList localizations)
    {
        // The list is captured by value because the provider runs later, when the parameter is
        // already gone.
        LocaleUtilities::setPreferredLocalizationsProvider(
            [localizations] { return localizations; });
        LocaleUtilities::resetPreferredLanguage();
    }
};

TEST_F(LocaleUtilitiesTest, PreferredLanguageFallsBackToTheLocaleThenEnglish)
{
    struct Case
    {
        QStringList localizations;
        const char* locale;
        const char* expected;
    };
    // The first localization wins over the locale, so ja beats en_US. An empty name counts as no
    // localization, so de_DE gives de. With neither a localization nor a language in the locale
    // ("und"), English is the answer.
    const Case cases[] = {
        {{"ja", "en"}, "en_US", "ja"},
        {{""}, "de_DE", "de"},
        {{}, "fr_CA", "fr"},
        {{}, "und", "en"},
    };
    for (const Case& c : cases) {
        qvtest::PinnedLocale pinned(c.locale);
        useLocalizations(c.localizations);
        EXPECT_EQ(LocaleUtilities::preferredLanguage(), c.expected) << c.locale;
    }
}

TEST_F(LocaleUtilitiesTest, DefaultLocalizationsOnlyOfferShippedTranslations)
{
    // English is the one translation shipped so far; a German user without a German
    // translation falls back to the locale's language.
    qvtest::PinnedLocale pinned(QStringLiteral("de_DE"));
    LocaleUtilities::resetPreferredLanguage();
    EXPECT_EQ(LocaleUtilities::preferredLanguage(), "de");
    qvtest::PinnedLocale english(QStringLiteral("en_GB"));
    LocaleUtilities::resetPreferredLanguage();
    EXPECT_EQ(LocaleUtilities::preferredLanguage(), "en");
}

TEST_F(LocaleUtilitiesTest, PreferredLanguageIsFixedAtFirstUse)
{
    useLocalizations({"ko"});
    EXPECT_TRUE(LocaleUtilities::isKorean());
    // No reset follows this change on purpose: the answer must stay ko although the provider now
    // says ja.
    LocaleUtilities::setPreferredLocalizationsProvider([] { return QStringList{"ja"}; });
    EXPECT_EQ(LocaleUtilities::preferredLanguage(), "ko");
    EXPECT_FALSE(LocaleUtilities::isJapanese());
}

TEST_F(LocaleUtilitiesTest, ChineseLocalizations)
{
    // Both tests hold for zh_TW, so a caller that tells the two scripts apart has to ask for
    // Traditional first. Letter case counts: ZH_TW is not taken as Traditional.
    useLocalizations({"zh_TW"});
    EXPECT_TRUE(LocaleUtilities::isTraditionalChinese());
    EXPECT_TRUE(LocaleUtilities::isSimplifiedChinese());
    useLocalizations({"zh-Hans"});
    EXPECT_FALSE(LocaleUtilities::isTraditionalChinese());
    EXPECT_TRUE(LocaleUtilities::isSimplifiedChinese());
    useLocalizations({"ZH_TW"});
    EXPECT_FALSE(LocaleUtilities::isTraditionalChinese());
}

TEST_F(LocaleUtilitiesTest, CountryTestsFollowTheCurrentLocale)
{
    struct Case
    {
        const char* locale;
        bool canada, mexico, unitedKingdom;
    };
    const Case cases[] = {
        {"en_GB", false, false, true},  {"cy_GB", false, false, true},
        {"fr_CA", true, false, false},  {"es_MX", false, true, false},
        {"es_ES", false, false, false}, {"en", false, false, false},
    };
    for (const Case& c : cases) {
        qvtest::PinnedLocale pinned(c.locale);
        EXPECT_EQ(LocaleUtilities::isCanada(), c.canada) << c.locale;
        EXPECT_EQ(LocaleUtilities::isMexico(), c.mexico) << c.locale;
        EXPECT_EQ(LocaleUtilities::isUnitedKingdom(), c.unitedKingdom) << c.locale;
    }
    // A locale with a language alone has no country. The override then takes effect at once,
    // without a reset.
    qvtest::PinnedLocale pinned(QStringLiteral("en"));
    EXPECT_TRUE(LocaleUtilities::isoCountry().isEmpty());
    IcuSupport::setLocaleOverride(QStringLiteral("en_CA"));
    EXPECT_EQ(LocaleUtilities::isoCountry(), "CA");
    EXPECT_EQ(LocaleUtilities::isoLanguage(), "en");
    IcuSupport::setLocaleOverride({});
    EXPECT_FALSE(LocaleUtilities::isCanada());
}

TEST(IcuSupport, ManualClockAndTextRoundTrip)
{
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    {
        // The clock stands still until advanced, in milliseconds, and rules only while this object
        // lives; after the block the system time is back.
        IcuSupport::ManualClock clock(start);
        EXPECT_EQ(IcuSupport::now(), start);
        clock.advance(90 * 1000);
        EXPECT_EQ(IcuSupport::now(), start.addSecs(90));
    }
    EXPECT_LT(qAbs(IcuSupport::now().msecsTo(QDateTime::currentDateTimeUtc())), 60000);

    const QString text = QStringLiteral("Grüße 😀 日本");
    EXPECT_EQ(IcuSupport::fromUnicode(IcuSupport::toUnicode(text)), text);
    EXPECT_EQ(IcuSupport::fromUDate(IcuSupport::toUDate(start)), start);
}

} // namespace
