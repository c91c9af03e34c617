#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// A number formatter configured by value: a style (QVNumberFormatterStyle, NumberFormatting.h),
// digit limits and a currency. Copies are cheap; formatting and reading use an ICU formatter
// of the calling thread built for exactly this configuration in the user's current locale, so
// a NumberFormatter may be reconfigured and used from any thread without disturbing others.
class NumberFormatter
{
public:
    // QVNumberFormatterNoStyle writes plain digits without grouping.
    unsigned numberStyle = 0;
    // Negative: the style's own.
    int minimumIntegerDigits = -1;
    int minimumFractionDigits = -1;
    int maximumFractionDigits = -1;
    // Empty: the locale's own currency; the symbol defaults to the one that goes with the code.
    QString currencyCode;
    QString currencySymbol;
    // Reading accepts text that is not exactly in the formatter's own form (grouping,
    // symbols, spacing).
    bool lenient = false;

    // Takes the currency of an ICU locale ("de_DE", "@currency=EUR"): its ISO code and the
    // symbol that locale writes for it. An empty identifier or one without a currency changes
    // nothing.
    void setCurrencyFromLocale(const QString& localeIdentifier);

    // The number's text; empty for not-a-number or anything that is no number. Integers keep
    // every digit.
    QString stringFromNumber(const QVariant& number) const;
    // The number the whole of `text` reads as; none when it reads as no number, or as one no
    // stored value can hold (too large for a double, such as "1e400": the infinities and NaN
    // have no stored form).
    std::optional<double> numberFromString(const QString& text) const;

    // An integer kind (booleans included), which is written through its decimal digits.
    static bool isIntegerNumber(const QVariant& value);

    bool operator==(const NumberFormatter&) const = default;
};
