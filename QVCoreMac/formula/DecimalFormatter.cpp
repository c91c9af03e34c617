/*
 * Writes a number in the current locale's decimal style, keeping the ICU formatter between calls
 * because making one is costly.
 */
#include "formula/DecimalFormatter.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <memory>
#include <string>

namespace DecimalFormatter {

namespace {
struct Cached
{
    std::string localeName;
    std::unique_ptr<icu::NumberFormat> formatter;
};
} // namespace

QString format(double number)
{
    thread_local Cached cached;
    const icu::Locale locale = icu::Locale::getDefault();
    if (!cached.formatter || cached.localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        cached.formatter.reset(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
        // Dropping the formatter makes the next call try again; this one falls back to 17
        // significant digits, so 0.1 reads 0.10000000000000001.
        if (U_FAILURE(status) || !cached.formatter) {
            cached.formatter.reset();
            return QString::number(number, 'g', 17);
        }
        cached.formatter->setMinimumFractionDigits(0);
        cached.formatter->setMinimumIntegerDigits(1);
        cached.localeName = locale.getName();
    }
    icu::UnicodeString text;
    cached.formatter->format(number, text);
    // The length is passed because ICU's buffer need not end in a null; QString copies the
    // characters before `text` goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace DecimalFormatter
