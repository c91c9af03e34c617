#pragma once

#include <QtCore/QString>

// Phone numbers as people read them, over libphonenumber. A number of the user's own region
// is written in its national form ("(201) 555-0123" in the US), any other in the international
// form ("+44 20 7946 0958"); an extension is kept. Text that does not read as a possible phone
// number is shown as typed.
//
// Immutable and thread-safe: the region is taken from the default locale (QLocale()) at each
// call unless the formatter was made for a fixed region.
class PhoneNumberFormatter
{
public:
    // An empty region follows the user's locale.
    explicit PhoneNumberFormatter(QString regionCode = {});

    // The one formatter of the process, following the user's locale.
    static const PhoneNumberFormatter& sharedFormatter();

    // Texts longer than this are never read as a number (the library refuses them too).
    static constexpr qsizetype kLongestReadLength = 250;
    // The display text of `number`.
    QString format(const QString& number) const;
    // The characters that can be dialled: 0-9, "+", "*", "#" and ",".
    static QString strip(const QString& number);
    // The two-letter region numbers without a country code are read in ("US"); "ZZ" when the
    // locale names no territory.
    QString regionCode() const;

private:
    QString m_regionCode;
};
