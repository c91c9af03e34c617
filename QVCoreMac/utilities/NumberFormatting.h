#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// Number-formatter styles as stored numbers (see QVConstants::numberStyleFromString).
enum QVNumberFormatterStyle : unsigned
{
    QVNumberFormatterNoStyle = 0,
    QVNumberFormatterDecimalStyle = 1,
    QVNumberFormatterCurrencyStyle = 2,
    QVNumberFormatterPercentStyle = 3,
    QVNumberFormatterScientificStyle = 4,
    QVNumberFormatterSpellOutStyle = 5,
    QVNumberFormatterOrdinalStyle = 6,
    QVNumberFormatterCurrencyISOCodeStyle = 8,
    QVNumberFormatterCurrencyPluralStyle = 9,
    QVNumberFormatterCurrencyAccountingStyle = 10,
};

// Writing record numbers as text in a number style, and reading them back.
//
// Each call formats with a formatter of its own thread built for exactly one configuration
// (style, fraction digits, the user's locale, the currency); formatters are never
// reconfigured, so calls from several threads cannot disturb one another.
class NumberFormatting
{
public:
    NumberFormatting() = delete;

    // The number in `style` with exactly `fractionDigits` fraction digits, laid out in the
    // user's current locale. The currency (code and symbol) is that of `localeIdentifier`
    // (an ICU locale such as "de_DE" or "@currency=EUR"); an empty identifier keeps the user's
    // own currency. Not-a-number gives the empty text; a style outside the table gives the
    // number's plain text ("1234.5"). Integers keep every digit.
    static QString stringWithNumberStyle4(const QVariant& number, unsigned style,
                                          int fractionDigits, const QString& localeIdentifier = {});
    static QString stringWithNumberStyle4(double number, unsigned style, int fractionDigits,
                                          const QString& localeIdentifier = {});

    // The number read from the whole of `text` in `style` (decimal, currency, percent,
    // scientific, spell-out only; other styles give none). Reading uses the configuration of
    // the last write in that style (its fraction digits and currency), or the user's locale
    // defaults when nothing was written in it yet.
    static std::optional<double> numberWithString4(const QString& text, unsigned style);

    // The number's plain text: integers as digits, other numbers in the shortest form that
    // reads back exactly.
    static QString plainText(const QVariant& number);
};
