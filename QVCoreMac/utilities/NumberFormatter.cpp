/*
 * Formats and reads numbers with ICU formatters built from the fields of a NumberFormatter.
 * stringFromNumber and numberFromString both go through formatterFor, which returns the thread's
 * last formatter when configuration and locale match, else looks in the per-thread cache, with
 * makeFormatter to build an entry. Equal configurations on a thread share a formatter, so it is
 * configured fully before being cached and handed out as const. Without one, writing falls back to
 * plain text and reading gives nothing.
 */
#include "utilities/NumberFormatter.h"

#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>
#include <unicode/ucurr.h>

#include <cmath>
#include <string>

namespace {

constexpr int kMaxDigits = 100;

UNumberFormatStyle icuStyle(unsigned style)
{
    switch (style) {
    case QVNumberFormatterCurrencyStyle:
        return UNUM_CURRENCY;
    case QVNumberFormatterPercentStyle:
        return UNUM_PERCENT;
    case QVNumberFormatterScientificStyle:
        return UNUM_SCIENTIFIC;
    case QVNumberFormatterCurrencyISOCodeStyle:
        return UNUM_CURRENCY_ISO;
    case QVNumberFormatterCurrencyPluralStyle:
        return UNUM_CURRENCY_PLURAL;
    case QVNumberFormatterCurrencyAccountingStyle:
        return UNUM_CURRENCY_ACCOUNTING;
    // Plain decimal and the no-style setting both end here; makeFormatter tells them apart by
    // switching grouping off for the latter, so 1234567 is written without separators.
    default:
        return UNUM_DECIMAL;
    }
}

std::unique_ptr<icu::NumberFormat> makeFormatter(const NumberFormatter& config)
{
    const icu::Locale locale = IcuSupport::currentLocale();
    const unsigned style = config.numberStyle;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format;
    if (style == QVNumberFormatterSpellOutStyle || style == QVNumberFormatterOrdinalStyle) {
        auto rbnf = std::make_unique<icu::RuleBasedNumberFormat>(
            style == QVNumberFormatterSpellOutStyle ? icu::URBNF_SPELLOUT : icu::URBNF_ORDINAL,
            locale, status);
        // Without a rounding mode the rules ignore the fraction digits.
        rbnf->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
        format = std::move(rbnf);
    } else {
        format.reset(icu::NumberFormat::createInstance(locale, icuStyle(style), status));
    }
    if (U_FAILURE(status) || !format)
        return nullptr;
    if (style == QVNumberFormatterNoStyle)
        format->setGroupingUsed(false);

    if (config.minimumIntegerDigits >= 0)
        format->setMinimumIntegerDigits(std::min(config.minimumIntegerDigits, kMaxDigits));
    // The maximum goes in before the minimum because ICU lets the later call win a conflict: with
    // a maximum of 0 and a minimum of 2, the maximum is raised to 2.
    if (config.maximumFractionDigits >= 0)
        format->setMaximumFractionDigits(std::min(config.maximumFractionDigits, kMaxDigits));
    if (config.minimumFractionDigits >= 0)
        format->setMinimumFractionDigits(std::min(config.minimumFractionDigits, kMaxDigits));
    format->setLenient(config.lenient);

    // A rule-based formatter is no DecimalFormat, so the cast gives null and spelled-out and
    // ordinal numbers take no currency.
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
    if (decimal && !config.currencyCode.isEmpty()) {
        UErrorCode currencyStatus = U_ZERO_ERROR;
        decimal->setCurrency(reinterpret_cast<const char16_t*>(config.currencyCode.utf16()),
                             currencyStatus);
        if (U_SUCCESS(currencyStatus) && !config.currencySymbol.isEmpty()) {
            // The formatter's symbols are readable only as const, so a copy is changed and set
            // back.
            icu::DecimalFormatSymbols symbols(*decimal->getDecimalFormatSymbols());
            symbols.setSymbol(icu::DecimalFormatSymbols::kCurrencySymbol,
                              IcuSupport::toUnicode(config.currencySymbol));
            decimal->setDecimalFormatSymbols(symbols);
        }
    }
    return format;
}

const icu::NumberFormat* formatterFor(const NumberFormatter& config)
{
    // Finding a formatter under its text key (which names the locale and the time zone) costs
    // more than reading a short number, and lists, sorts and imports read thousands in a row
    // with one configuration: the last one this thread used, in the same locale, is kept at
    // hand. Numbers do not depend on the time zone.
    struct LastNumberFormatter
    {
        NumberFormatter config;
        std::string locale;
        // Borrowed from the thread cache, which has to keep the formatter alive for as long as
        // this pointer may be used.
        const icu::NumberFormat* format = nullptr;
    };
    thread_local LastNumberFormatter last;
    std::string locale = IcuSupport::currentLocaleID();
    if (last.format && last.config == config && last.locale == locale)
        return last.format;
    // Every field that makeFormatter reads must appear in this key; a field left out would let two
    // different configurations share one formatter.
    const QString detail = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                               .arg(config.numberStyle)
                               .arg(config.minimumIntegerDigits)
                               .arg(config.minimumFractionDigits)
                               .arg(config.maximumFractionDigits)
                               .arg(config.currencyCode, config.currencySymbol)
                               .arg(config.lenient);
    const icu::NumberFormat* format = IcuSupport::threadCached<icu::NumberFormat>(
        IcuSupport::cacheKey(QStringLiteral("NumberFormatter"), detail),
        [&] { return makeFormatter(config); });
    // A failed build is not remembered here, so `last` keeps the previous usable formatter.
    if (format)
        last = {config, std::move(locale), format};
    return format;
}

} // namespace

bool NumberFormatter::isIntegerNumber(const QVariant& v)
{
    // Works by exclusion, so a number kind other than double and float is taken as an integer.
    return StringExtensions::isNumber(v) && v.typeId() != QMetaType::Double &&
           v.typeId() != QMetaType::Float;
}

void NumberFormatter::setCurrencyFromLocale(const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    const QByteArray id = identifier.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    // Room for the three letters of an ISO code and the terminator that ucurr_getName below relies
    // on.
    char16_t buffer[4] = {};
    const int32_t length = ucurr_forLocale(id.constData(), buffer, 4, &status);
    if (U_FAILURE(status) || length != 3)
        return;
    currencyCode = QString(reinterpret_cast<const QChar*>(buffer), 3);

    UBool isChoiceFormat = false;
    int32_t symbolLength = 0;
    status = U_ZERO_ERROR;
    // When ICU has no symbol for the currency it returns the code itself, so currencySymbol may
    // end up equal to currencyCode.
    const char16_t* name = ucurr_getName(buffer, id.constData(), UCURR_SYMBOL_NAME, &isChoiceFormat,
                                         &symbolLength, &status);
    if (U_SUCCESS(status) && name)
        currencySymbol = QString(reinterpret_cast<const QChar*>(name), symbolLength);
}

QString NumberFormatter::stringFromNumber(const QVariant& number) const
{
    const bool integer = isIntegerNumber(number);
    bool isNumber = integer;
    const double value = number.toDouble(&isNumber);
    if (!isNumber || (!integer && std::isnan(value)) ||
        number.metaType().id() == QMetaType::QString)
        return QString();
    const icu::NumberFormat* format = formatterFor(*this);
    if (!format)
        return NumberFormatting::plainText(number);
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    // As a double, 9007199254740993 (2^53 + 1) would become 9007199254740992, so this value is
    // kept only for floating-point input.
    icu::Formattable formattable(value);
    if (integer) {
        // Through the decimal text, so that 64-bit integers keep every digit.
        const QByteArray digits = NumberFormatting::plainText(number).toLatin1();
        formattable = icu::Formattable(icu::StringPiece(digits.constData(), digits.size()), status);
    }
    format->format(formattable, out, status);
    return U_SUCCESS(status) ? IcuSupport::fromUnicode(out) : NumberFormatting::plainText(number);
}

std::optional<double> NumberFormatter::numberFromString(const QString& text) const
{
    if (text.isEmpty())
        return std::nullopt;
    const icu::NumberFormat* format = formatterFor(*this);
    if (!format)
        return std::nullopt;
    const icu::UnicodeString source = IcuSupport::toUnicode(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(source, result, position);
    // Parsing stops at the first character it cannot use: "12abc" ends at index 2 of 5 and is
    // refused rather than read as 12.
    if (position.getIndex() != source.length() || position.getErrorIndex() >= 0)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = result.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(value))
        return std::nullopt;
    return value;
}
