#include "formula/TextFunctions.h"

#include "formula/Node.h"
#include "formula/ParserException.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities+ValueFormatting.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/parsepos.h>

#include <cmath>

namespace formula {

using support::countFromValue;

namespace {

bool isEmptyValue(const FormulaValue& value)
{
    return value.isEmpty() || (value.isText() && value.text().isEmpty());
}

QString unescapedCommas(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\\,"), QLatin1String(","));
    return out;
}

// Whether ICU's parser has a matcher for every symbol of `pattern`. It has none for the
// approximately sign ("~") nor for a run of six or more currency signs, and it does not fail
// on them: building the parser aborts the whole process. Quoted text is literal.
bool parserCanRead(const icu::UnicodeString& pattern)
{
    bool quoted = false;
    int currencyRun = 0;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'') {
            quoted = !quoted;
            currencyRun = 0;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'\u00A4') {
            if (++currencyRun >= 6)
                return false;
            continue;
        }
        currencyRun = 0;
        if (c == u'~')
            return false;
    }
    return true;
}

// The whole of `text` (trimmed) read by `format`; nothing when any of it is left over, or
// when `format` is a pattern ICU cannot read with.
std::optional<double> parseWhole(const icu::NumberFormat& format, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(&format)) {
        icu::UnicodeString pattern;
        decimal->toPattern(pattern);
        if (!parserCanRead(pattern))
            return std::nullopt;
    }
    const icu::UnicodeString source = IcuSupport::toUnicode(trimmed);
    icu::Formattable result;
    icu::ParsePosition position(0);
    format.parse(source, result, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double number = result.getDouble(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return number;
}

// This thread's formatter for one number pattern in the current locale; null for a pattern
// ICU rejects.
const icu::DecimalFormat* patternFormatter(const QString& pattern)
{
    return IcuSupport::threadCached<icu::DecimalFormat>(
        IcuSupport::cacheKey(QStringLiteral("FormulaFormat"), pattern),
        [&]() -> std::unique_ptr<icu::DecimalFormat> {
            UErrorCode status = U_ZERO_ERROR;
            const icu::DecimalFormatSymbols symbols(IcuSupport::currentLocale(), status);
            auto format = std::make_unique<icu::DecimalFormat>(IcuSupport::toUnicode(pattern),
                                                               symbols, status);
            if (U_FAILURE(status))
                return nullptr;
            return format;
        });
}

// `pattern` for reading a text with: without its approximately signs ("~" outside quotes).
// ICU accepts the sign for formatting, but its parser has no matcher for it and aborts the
// whole process on the first parse; like a plus sign it only decorates what is shown, so the
// text is read as the pattern's number without it.
QString parsingPattern(const QString& pattern)
{
    if (!pattern.contains(u'~'))
        return pattern;
    QString out;
    out.reserve(pattern.size());
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        if (c != u'~' || quoted)
            out += c;
    }
    return out;
}

// A cut at `at` moved off the middle of a surrogate pair, to before the pair: a text cut
// there would hold half a character, which no stored text may (the store refuses to save it).
qsizetype cutBeforePair(const QString& text, qsizetype at)
{
    if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() &&
        text.at(at).isLowSurrogate())
        return at - 1;
    return at;
}

// The same, moved to after the pair.
qsizetype cutAfterPair(const QString& text, qsizetype at)
{
    return cutBeforePair(text, at) == at ? at : at + 1;
}

[[noreturn]] void requiresText(const char* function, const char* what)
{
    throw ParserException(QStringLiteral("%1 requires a text as its %2")
                              .arg(QLatin1String(function), QLatin1String(what)),
                          QString());
}

} // namespace

FormulaValue IfEmpty::run(const NodeList& a) const
{
    return isEmptyValue(argument(a, 0)) ? argument(a, 1) : argument(a, 2);
}

FormulaValue IfNotEmpty::run(const NodeList& a) const
{
    return isEmptyValue(argument(a, 0)) ? argument(a, 2) : argument(a, 1);
}

FormulaValue IfPrefix::run(const NodeList& a) const
{
    const FormulaValue text = argument(a, 0);
    const FormulaValue prefix = argument(a, 1);
    if (!text.isText() || !prefix.isText())
        return {};
    const bool matches = !prefix.text().isEmpty() && text.text().startsWith(prefix.text());
    return matches ? argument(a, 2) : argument(a, 3);
}

FormulaValue IfEqual::run(const NodeList& a) const
{
    const FormulaValue first = argument(a, 0);
    const FormulaValue second = argument(a, 1);
    if (!first.isText() || !second.isText())
        return {};
    return first.text() == second.text() ? argument(a, 2) : argument(a, 3);
}

FormulaValue Concat::run(const NodeList& a) const
{
    QString out;
    for (size_t i = 0; i < a.size(); ++i)
        out += argument(a, i).toText();
    return FormulaValue(out);
}

FormulaValue Format::run(const NodeList& a) const
{
    const FormulaValue value = argument(a, 0);
    const FormulaValue pattern = argument(a, 1);
    if (value.isEmpty() || !pattern.isText())
        return {};
    const icu::DecimalFormat* format = patternFormatter(pattern.text());
    if (!format)
        return {};
    double number = 0;
    if (value.isText()) {
        const icu::DecimalFormat* reader = patternFormatter(parsingPattern(pattern.text()));
        if (!reader)
            return {};
        const auto read = parseWhole(*reader, unescapedCommas(value.text()));
        if (!read)
            return {};
        number = *read;
    } else {
        number = value.toNumber();
    }
    // No pattern shows a number that is none ("-NaN") or endless.
    if (!std::isfinite(number))
        return {};
    icu::UnicodeString out;
    format->format(number, out);
    const QString text = IcuSupport::fromUnicode(out);
    // A pattern asking for what has no text (four or more currency signs, a width ICU does
    // not know) gives U+FFFD in its place: nothing rather than a broken character.
    if (text.contains(QChar::ReplacementCharacter) &&
        !pattern.text().contains(QChar::ReplacementCharacter))
        return {};
    return FormulaValue(text);
}

FormulaValue Substr::run(const NodeList& a) const
{
    const FormulaValue text = argument(a, 0);
    if (!text.isText())
        return {};
    const FormulaValue startValue = argument(a, 1);
    const FormulaValue lengthValue = argument(a, 2);
    if (!startValue.isNumber() || !lengthValue.isNumber())
        return {};
    const QString source = text.text();
    const qint64 start = countFromValue(startValue);
    qint64 length = countFromValue(lengthValue);
    if (start < 0 || start >= source.size() || length <= 0)
        return {};
    length = std::min<qint64>(length, source.size() - start);
    // A character the start or the end falls inside is taken whole.
    const qsizetype from = cutBeforePair(source, start);
    const qsizetype to = cutAfterPair(source, start + length);
    return FormulaValue(source.mid(from, to - from));
}

FormulaValue Length::run(const NodeList& a) const
{
    const FormulaValue text = argument(a, 0);
    return FormulaValue::integer(text.isText() ? text.text().size() : 0);
}

FormulaValue Pos::run(const NodeList& a) const
{
    const FormulaValue text = argument(a, 0);
    const FormulaValue search = argument(a, 1);
    if (search.isNumber())
        requiresText("POS", "search argument");
    if (!text.isText() || !search.isText() || search.text().isEmpty())
        return {};
    const qsizetype at = text.text().indexOf(search.text(), 0, Qt::CaseInsensitive);
    return at < 0 ? FormulaValue() : FormulaValue::integer(at + 1);
}

FormulaValue Right::run(const NodeList& a) const
{
    const FormulaValue text = argument(a, 0);
    const qint64 n = countFromValue(argument(a, 1));
    if (!text.isText() || n <= 0)
        return {};
    const QString source = text.text();
    if (n >= source.size())
        return FormulaValue(source);
    return FormulaValue(source.mid(cutBeforePair(source, source.size() - n)));
}

FormulaValue Left::run(const NodeList& a) const
{
    const FormulaValue text = argument(a, 0);
    const qint64 n = countFromValue(argument(a, 1));
    if (!text.isText() || n < 1)
        return {};
    const QString source = text.text();
    if (n >= source.size())
        return FormulaValue(source);
    return FormulaValue(source.left(cutAfterPair(source, n)));
}

FormulaValue Str2Num::run(const NodeList& a) const
{
    const FormulaValue value = argument(a, 0);
    if (value.isNumber())
        requiresText("STR2NUM", "argument");
    if (!value.isText())
        return {};
    const icu::NumberFormat* format = UtilitiesValueFormatting::numberFormatter();
    if (!format)
        return {};
    const auto number = parseWhole(*format, unescapedCommas(value.text()));
    return number ? FormulaValue(*number) : FormulaValue();
}

} // namespace formula
