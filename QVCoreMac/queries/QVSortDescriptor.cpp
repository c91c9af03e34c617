#include "queries/QVSortDescriptor.h"

#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"

#include "docstore/Collation.h"
#include "docstore/model/JSONDate.h"

#include <unicode/coll.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The collators of StringExtensions' name orders, so a sort agrees with
// localizedStandardCompare and localizedCaseInsensitiveCompare.
icu::Collator* collator(bool numeric)
{
    return StringExtensions::nameOrderCollator(numeric);
}

// A read-only ICU view of the text, without copying it.
icu::UnicodeString aliased(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                              int32_t(text.size()));
}

QByteArray sortKey(icu::Collator* c, const QString& text)
{
    if (!c) // No collator for the locale: code point order still gives a total order.
        return text.toUtf8();
    const icu::UnicodeString unicode = aliased(text);
    thread_local std::vector<uint8_t> buffer(256);
    int32_t length = c->getSortKey(unicode, buffer.data(), int32_t(buffer.size()));
    if (length > int32_t(buffer.size())) {
        buffer.resize(size_t(length));
        length = c->getSortKey(unicode, buffer.data(), int32_t(buffer.size()));
    }
    // The key ends with a 0 byte, which bytewise comparison does not need.
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), std::max(0, length - 1));
}

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A file or photo value reduced to the text that orders it: a list's first entry, and a
// dictionary's "filename".
QVariant reducedFileValue(QVariant value)
{
    if (isList(value)) {
        const QVariantList list = value.toList();
        value = list.isEmpty() ? QVariant() : list.first();
    }
    if (value.typeId() == QMetaType::QVariantMap)
        value = value.toMap().value(QStringLiteral("filename"));
    return value;
}

// The fixed-width stored date form: "YYYY-MM-DDTHH:MM:SS.mmmZ".
bool isStoredDate(const QString& text)
{
    static const char shape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != qsizetype(sizeof shape - 1))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (shape[i] == 'd' ? (c < u'0' || c > u'9') : c != char16_t(shape[i]))
            return false;
    }
    return true;
}

int compareBytes(const QByteArray& x, const QByteArray& y)
{
    const int c = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

} // namespace

QVSortContext QVSortContext::current()
{
    return {collator(true), collator(false)};
}

QVSortValue QVSortValue::make(const QVariant& input, QVSortComparison comparison,
                              const QVSortContext& context, bool prepare)
{
    QVariant value = input;
    if (comparison == QVSortComparison::File || comparison == QVSortComparison::Photo)
        value = reducedFileValue(value);
    if (value.typeId() == QMetaType::QDateTime)
        value = docstore::JSONDate::toText(value.toDateTime());

    QVSortValue result;
    if (!value.isValid() || value.isNull())
        return result;
    if (StringExtensions::isNumber(value)) {
        const double number = value.toDouble();
        if (std::isnan(number))
            return result;
        result.rank = Number;
        result.number = number;
        return result;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return result;
        if (comparison == QVSortComparison::Numeric) {
            if (const auto number = NumberFormatting::numberWithString4(
                    text, QVNumberFormatterDecimalStyle);
                number && !std::isnan(*number)) {
                result.rank = Number;
                result.number = *number;
                return result;
            }
        }
        if (comparison == QVSortComparison::Date && isStoredDate(text)) {
            result.rank = DateText;
            result.textKey = text.toLatin1();
            result.prepared = true;
            return result;
        }
        result.rank = Text;
        result.numericCollation = comparison != QVSortComparison::Date;
        result.prepared = prepare;
        if (prepare)
            result.textKey =
                sortKey(result.numericCollation ? context.numeric : context.plain, text);
        else
            result.text = text;
        return result;
    }
    result.rank = Other;
    result.other = value;
    return result;
}

int QVSortValue::compare(const QVSortValue& a, const QVSortValue& b,
                         const QVSortContext& context)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
    case Number:
        return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    case DateText:
        return compareBytes(a.textKey, b.textKey);
    case Text: {
        icu::Collator* c = a.numericCollation ? context.numeric : context.plain;
        if (!a.prepared && !b.prepared) {
            UErrorCode status = U_ZERO_ERROR;
            const UCollationResult r =
                c ? c->compare(aliased(a.text), aliased(b.text), status) : UCOL_EQUAL;
            if (c && U_SUCCESS(status))
                return int(r);
            return compareBytes(a.text.toUtf8(), b.text.toUtf8());
        }
        return compareBytes(a.prepared ? a.textKey : sortKey(c, a.text),
                            b.prepared ? b.textKey : sortKey(c, b.text));
    }
    case Other:
        return docstore::Collation::compare(a.other, b.other);
    case Empty:
        return 0;
    }
    return 0;
}

int QVSortDescriptor::compare(const QVariant& a, const QVariant& b) const
{
    const QVSortContext context = QVSortContext::current();
    const QVSortValue x = QVSortValue::make(a, comparison, context, false);
    const QVSortValue y = QVSortValue::make(b, comparison, context, false);
    const int c = QVSortValue::compare(x, y, context);
    // Empty values stay last whichever the direction.
    if (c == 0 || x.rank == QVSortValue::Empty || y.rank == QVSortValue::Empty)
        return c;
    return ascending ? c : -c;
}

docstore::SortDescriptor QVSortDescriptor::queryDescriptor() const
{
    const QVSortComparison kind = comparison;
    const bool up = ascending;
    // The query flips the comparator's result for a descending descriptor; empty values are
    // flipped in advance so that they still come last.
    return {keyPath, ascending, [kind, up](const QVariant& a, const QVariant& b) {
                const QVSortContext context = QVSortContext::current();
                const QVSortValue x = QVSortValue::make(a, kind, context, false);
                const QVSortValue y = QVSortValue::make(b, kind, context, false);
                const int c = QVSortValue::compare(x, y, context);
                if (!up && (x.rank == QVSortValue::Empty || y.rank == QVSortValue::Empty))
                    return -c;
                return c;
            }};
}
