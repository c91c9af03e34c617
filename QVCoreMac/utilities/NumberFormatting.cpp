#include "utilities/NumberFormatting.h"

#include "utilities/IcuSupport.h"

#include <QtCore/QLocale>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>
#include <unicode/ucurr.h>

#include <array>
#include <cmath>
#include <mutex>

namespace {

constexpr int kMaxFractionDigits = 100;

bool isTableStyle(unsigned style)
{
    return (style >= 1 && style <= 6) || (style >= 8 && style <= 10);
}

// What a write configures; reading in a style reuses the last write's configuration.
struct Configuration
{
    bool configured = false;
    int fractionDigits = 0;
    QString currencyCode;   // empty: the user's locale's own currency
    QString currencySymbol; // empty: the symbol that goes with the code
};

std::mutex g_lastWriteMutex;
std::array<Configuration, 11> g_lastWrite;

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
    default:
        return UNUM_DECIMAL;
    }
}

std::unique_ptr<icu::NumberFormat> makeFormatter(unsigned style, const Configuration& config)
{
    const icu::Locale locale = IcuSupport::currentLocale();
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

    if (config.configured) {
        // The scientific pattern has no required integer digit, which would make ICU count
        // the fraction digits as significant digits ("1.2E3" for two digits).
        if (style == QVNumberFormatterScientificStyle)
            format->setMinimumIntegerDigits(1);
        format->setMaximumFractionDigits(config.fractionDigits);
        format->setMinimumFractionDigits(config.fractionDigits);
    }
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
    if (decimal && !config.currencyCode.isEmpty()) {
        UErrorCode currencyStatus = U_ZERO_ERROR;
        decimal->setCurrency(reinterpret_cast<const char16_t*>(config.currencyCode.utf16()),
                             currencyStatus);
        if (U_SUCCESS(currencyStatus) && !config.currencySymbol.isEmpty()) {
            icu::DecimalFormatSymbols symbols(*decimal->getDecimalFormatSymbols());
            symbols.setSymbol(icu::DecimalFormatSymbols::kCurrencySymbol,
                              IcuSupport::toUnicode(config.currencySymbol));
            decimal->setDecimalFormatSymbols(symbols);
        }
    }
    return format;
}

const icu::NumberFormat* formatterFor(unsigned style, const Configuration& config)
{
    const QString detail = QStringLiteral("%1|%2|%3|%4|%5")
                               .arg(style)
                               .arg(config.configured ? config.fractionDigits : -1)
                               .arg(config.currencyCode, config.currencySymbol)
                               .arg(config.configured);
    return IcuSupport::threadCached<icu::NumberFormat>(
        IcuSupport::cacheKey(QStringLiteral("NumberFormatting"), detail),
        [&] { return makeFormatter(style, config); });
}

// The currency of a locale given by identifier: its ISO code and the symbol the locale itself
// writes for it.
void currencyOfLocale(const QString& identifier, QString* code, QString* symbol)
{
    if (identifier.isEmpty())
        return;
    const QByteArray id = identifier.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    char16_t buffer[4] = {};
    const int32_t length = ucurr_forLocale(id.constData(), buffer, 4, &status);
    if (U_FAILURE(status) || length != 3)
        return;
    *code = QString(reinterpret_cast<const QChar*>(buffer), 3);

    UBool isChoiceFormat = false;
    int32_t symbolLength = 0;
    status = U_ZERO_ERROR;
    const char16_t* name = ucurr_getName(buffer, id.constData(), UCURR_SYMBOL_NAME, &isChoiceFormat,
                                         &symbolLength, &status);
    if (U_SUCCESS(status) && name)
        *symbol = QString(reinterpret_cast<const QChar*>(name), symbolLength);
}

bool isIntegerVariant(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

QString NumberFormatting::plainText(const QVariant& number)
{
    if (number.metaType().id() == QMetaType::ULongLong ||
        number.metaType().id() == QMetaType::ULong)
        return QString::number(number.toULongLong());
    if (isIntegerVariant(number))
        return QString::number(number.toLongLong());
    const double value = number.toDouble();
    if (std::isnan(value))
        return QStringLiteral("nan");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString NumberFormatting::stringWithNumberStyle4(double number, unsigned style, int fractionDigits,
                                                 const QString& localeIdentifier)
{
    return stringWithNumberStyle4(QVariant(number), style, fractionDigits, localeIdentifier);
}

QString NumberFormatting::stringWithNumberStyle4(const QVariant& number, unsigned style,
                                                 int fractionDigits,
                                                 const QString& localeIdentifier)
{
    if (!isTableStyle(style))
        return plainText(number);

    const bool integer = isIntegerVariant(number);
    const double value = number.toDouble();
    if (!integer && std::isnan(value))
        return QString();

    Configuration config;
    config.configured = true;
    config.fractionDigits = std::clamp(fractionDigits, 0, kMaxFractionDigits);
    currencyOfLocale(localeIdentifier, &config.currencyCode, &config.currencySymbol);
    {
        std::lock_guard lock(g_lastWriteMutex);
        g_lastWrite[style] = config;
    }

    const icu::NumberFormat* format = formatterFor(style, config);
    if (!format)
        return plainText(number);
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable formattable(value);
    if (integer) {
        // Through the decimal text, so that 64-bit integers keep every digit.
        const QByteArray digits = plainText(number).toLatin1();
        formattable = icu::Formattable(icu::StringPiece(digits.constData(), digits.size()), status);
    }
    format->format(formattable, out, status);
    return U_SUCCESS(status) ? IcuSupport::fromUnicode(out) : plainText(number);
}

std::optional<double> NumberFormatting::numberWithString4(const QString& text, unsigned style)
{
    if (style < 1 || style > 5 || text.isEmpty())
        return std::nullopt;
    Configuration config;
    {
        std::lock_guard lock(g_lastWriteMutex);
        config = g_lastWrite[style];
    }
    const icu::NumberFormat* format = formatterFor(style, config);
    if (!format)
        return std::nullopt;
    const icu::UnicodeString source = IcuSupport::toUnicode(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(source, result, position);
    if (position.getIndex() != source.length() || position.getErrorIndex() >= 0)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = result.getDouble(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return value;
}
