#include "utilities/PhoneNumberFormatter.h"

#include "utilities/AppKitUtilities.h"

#include <QtCore/QLocale>

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

PhoneNumberFormatter::PhoneNumberFormatter(QString regionCode)
    : m_regionCode(std::move(regionCode))
{
}

const PhoneNumberFormatter& PhoneNumberFormatter::sharedFormatter()
{
    static const PhoneNumberFormatter formatter;
    return formatter;
}

QString PhoneNumberFormatter::regionCode() const
{
    if (!m_regionCode.isEmpty())
        return m_regionCode;
    const QLocale::Territory territory = QLocale().territory();
    if (territory == QLocale::AnyTerritory)
        return QStringLiteral("ZZ");
    const QString code = QLocale::territoryToCode(territory);
    return code.size() == 2 ? code.toUpper() : QStringLiteral("ZZ");
}

QString PhoneNumberFormatter::format(const QString& number) const
{
    const QString trimmed = number.trimmed();
    // No telephone number is this long, and the library would take seconds to say so of a text
    // of thousands of characters (a paste that missed its field): it is kept as typed.
    if (trimmed.isEmpty() || trimmed.size() > kLongestReadLength)
        return number;
    // The library's instance is built once and is safe to use from any thread.
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    const std::string region = regionCode().toStdString();
    PhoneNumber parsed;
    if (util->Parse(trimmed.toStdString(), region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
        return number;
    if (!util->IsPossibleNumber(parsed))
        return number;
    std::string formatted;
    const bool national = util->GetCountryCodeForRegion(region) == parsed.country_code();
    util->Format(parsed, national ? PhoneNumberUtil::NATIONAL : PhoneNumberUtil::INTERNATIONAL,
                 &formatted);
    return formatted.empty() ? number : QString::fromStdString(formatted);
}

QString PhoneNumberFormatter::strip(const QString& number)
{
    return AppKitUtilities::dialableCharacters(number);
}
