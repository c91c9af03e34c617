/*
 * Settles which localisation counts as the user's language and answers the language and country
 * tests. The first call of preferredLanguage takes the first name from the provider, or from the
 * shipped translations matched against the system's interface languages, and stores it under the
 * mutex. The Japanese, Korean and Chinese tests read that stored name, while the country tests ask
 * ICU's current locale on each call and so can change while the program runs.
 */
#include "utilities/LocaleUtilities.h"

#include "utilities/IcuSupport.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>

#include <mutex>
#include <optional>

namespace {

// Guards the two values below; it is not recursive, so nothing that may call back into this class
// runs while it is held.
std::mutex g_mutex;
std::optional<QString> g_preferredLanguage;
LocaleUtilities::LocalizationsProvider g_provider;

// A language tag of Qt ("zh-Hant-TW", "en-GB") as a localisation name ("zh_TW", "en").
QString localizationName(const QString& tag)
{
    const QLocale locale(tag);
    if (locale.language() == QLocale::Chinese) {
        // The territory is checked besides the script, so a tag counts as traditional when either
        // says so.
        const bool traditional = locale.script() == QLocale::TraditionalChineseScript ||
                                 locale.territory() == QLocale::Taiwan ||
                                 locale.territory() == QLocale::HongKong;
        return traditional ? QStringLiteral("zh_TW") : QStringLiteral("zh");
    }
    return tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
}

// The user's interface languages that the program has a translation for, in the user's order.
QStringList shippedLocalizations()
{
    QStringList shipped{QStringLiteral("en")};
    const QStringList files =
        QDir(QStringLiteral(":/translations")).entryList({QStringLiteral("quorvel_*.qm")});
    // "quorvel_" is 8 characters and ".qm" 3, hence 11: "quorvel_zh_TW.qm" has 16, so 5 are taken
    // from position 8, giving "zh_TW".
    for (const QString& file : files)
        shipped << file.mid(8, file.size() - 11);

    QStringList ordered;
    for (const QString& tag : QLocale().uiLanguages()) {
        const QString name = localizationName(tag);
        // "en-GB" and "en-US" both reduce to "en", which is kept once, at its first place.
        if (shipped.contains(name) && !ordered.contains(name))
            ordered << name;
    }
    return ordered;
}

QString fixPreferredLanguage(const LocaleUtilities::LocalizationsProvider& provider)
{
    const QStringList localizations = provider ? provider() : shippedLocalizations();
    QString language = localizations.isEmpty() ? QString() : localizations.first();
    // Reached with no match or an empty first name; "en" remains for a locale without a language,
    // so the result is never empty.
    if (language.isEmpty())
        language = LocaleUtilities::isoLanguage();
    if (language.isEmpty())
        language = QStringLiteral("en");
    return language;
}

} // namespace

QString LocaleUtilities::preferredLanguage()
{
    LocalizationsProvider provider;
    {
        std::lock_guard lock(g_mutex);
        if (g_preferredLanguage)
            return *g_preferredLanguage;
        provider = g_provider;
    }
    // The provider runs outside the lock so that it may itself ask this class about the
    // locale; when two threads race here, the first to finish fixes the language.
    const QString language = fixPreferredLanguage(provider);
    std::lock_guard lock(g_mutex);
    if (!g_preferredLanguage)
        g_preferredLanguage = language;
    return *g_preferredLanguage;
}

void LocaleUtilities::setPreferredLocalizationsProvider(LocalizationsProvider provider)
{
    std::lock_guard lock(g_mutex);
    // A language already fixed stays until resetPreferredLanguage, whatever the new provider would
    // list.
    g_provider = std::move(provider);
}

void LocaleUtilities::resetPreferredLanguage()
{
    std::lock_guard lock(g_mutex);
    g_preferredLanguage.reset();
}

QString LocaleUtilities::isoLanguage()
{
    return QString::fromLatin1(IcuSupport::currentLocale().getLanguage());
}

QString LocaleUtilities::isoCountry()
{
    return QString::fromLatin1(IcuSupport::currentLocale().getCountry());
}

bool LocaleUtilities::isJapanese()
{
    return preferredLanguage() == QLatin1String("ja");
}

bool LocaleUtilities::isKorean()
{
    return preferredLanguage() == QLatin1String("ko");
}

bool LocaleUtilities::isSimplifiedChinese()
{
    return preferredLanguage().startsWith(QLatin1String("zh"));
}

bool LocaleUtilities::isTraditionalChinese()
{
    return preferredLanguage() == QLatin1String("zh_TW");
}

bool LocaleUtilities::isCanada()
{
    return isoCountry() == QLatin1String("CA");
}

bool LocaleUtilities::isMexico()
{
    return isoCountry() == QLatin1String("MX");
}

bool LocaleUtilities::isUnitedKingdom()
{
    return isoCountry() == QLatin1String("GB");
}
