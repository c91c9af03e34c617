#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The user's language and country, and the languages and countries the program treats
// specially (word splitting for Chinese, Japanese and Korean; flags of the language menu).
class LocaleUtilities
{
public:
    LocaleUtilities() = delete;

    // The language of the localisation in use ("en", "de", "ja", "zh_TW"), fixed at the first
    // use of this class and kept for the life of the process.
    static QString preferredLanguage();
    // Read afresh from the user's current locale on every call; empty when it has none.
    static QString isoLanguage();
    static QString isoCountry();

    static bool isJapanese();
    static bool isKorean();
    static bool isSimplifiedChinese(); // every Chinese localisation, traditional included
    static bool isTraditionalChinese();
    static bool isCanada();
    static bool isMexico();
    static bool isUnitedKingdom();

    // The localisations the program ships, ordered by the user's language preferences. The
    // default lists the user's interface languages that have a translation of the program
    // (English always has one). Set it before the first use of this class.
    using LocalizationsProvider = std::function<QStringList()>;
    static void setPreferredLocalizationsProvider(LocalizationsProvider provider);
    // Forgets the fixed language so that the next use fixes it again. For tests.
    static void resetPreferredLanguage();
};
