#include "model/QVSortValue.h"

#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"

#include "docstore/Collation.h"
#include "docstore/model/JSONDate.h"

#include <QtCore/QStringList>

#include <unicode/coll.h>

#include <cmath>
#include <cstring>
#include <string>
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

qsizetype leadingSpaces(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return start;
}

// The part of a text that orders it: trimmed, and no longer than kSortTextLength characters.
// Texts alike that far order as equals; a longer text (an imported file of hundreds of
// megabytes in one field) would make a sort key too large to store and minutes to compute.
QString boundedSortText(const QString& whole)
{
    QStringView text(whole);
    text = text.mid(leadingSpaces(text));
    if (text.size() > QVSortValue::kSortTextLength) {
        qsizetype length = QVSortValue::kSortTextLength;
        if (text.at(length - 1).isHighSurrogate())
            --length; // never half a character
        text = text.left(length);
    }
    return text.trimmed().toString();
}

bool isListSortValue(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A file or photo value reduced to the text that orders it: a list's first entry, and a
// dictionary's "filename".
QVariant reducedFileValue(QVariant value)
{
    if (isListSortValue(value)) {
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


// Appends `bytes` so that no zero byte (the end of a key string) and no 0xFF (the end of a
// descending member) occurs and bytewise order is kept: 00 and 01 become 01 01 and 01 02,
// FE and FF become FE FD and FE FE. With `invert` every byte is flipped (still within 01..FE),
// which reverses the order.
void appendStuffed(QByteArray& out, const QByteArray& bytes, bool invert)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        unsigned char first = b;
        int second = -1;
        if (b <= 0x01) {
            first = 0x01;
            second = b + 1;
        } else if (b >= 0xFE) {
            first = 0xFE;
            second = b - 1;
        }
        out.append(char(invert ? 0xFF - first : first));
        if (second >= 0)
            out.append(char(invert ? 0xFF - second : second));
    }
}

// A double as 8 bytes whose bytewise order is numeric order (-0 and 0 alike).
QByteArray orderedDouble(double value)
{
    if (value == 0)
        value = 0; // -0 sorts as 0
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
    QByteArray out(8, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        out[i] = char((bits >> (56 - 8 * i)) & 0xFF);
    return out;
}

QString collatorText(icu::Collator* c)
{
    if (!c)
        return QStringLiteral("none");
    UVersionInfo version;
    c->getVersion(version);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = c->getLocale(ULOC_ACTUAL_LOCALE, status);
    status = U_ZERO_ERROR;
    const bool numeric = c->getAttribute(UCOL_NUMERIC_COLLATION, status) == UCOL_ON;
    return QStringLiteral("%1/%2.%3.%4.%5/%6/%7")
        .arg(QString::fromLatin1(locale.getName()))
        .arg(version[0])
        .arg(version[1])
        .arg(version[2])
        .arg(version[3])
        .arg(int(c->getStrength()))
        .arg(numeric ? 1 : 0);
}

} // namespace

QVSortContext QVSortContext::current()
{
    return {collator(true), collator(false)};
}

QString QVSortValue::orderingText(const QString& text)
{
    qsizetype length = leadingSpaces(text) + kSortTextLength;
    if (text.size() <= length)
        return text;
    if (text.at(length - 1).isHighSurrogate())
        --length; // never half a character
    return text.left(length);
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
        const QString text = boundedSortText(value.toString());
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


QString QVSortContext::versionText() const
{
    return collatorText(numeric) + u'|' + collatorText(plain);
}

QString QVSortContext::currentVersionText()
{
    // The current collators are made for the locale with fixed settings, so the locale and
    // the collators in use name the text; a collator made anew is asked again.
    struct KnownSortVersionText
    {
        std::string locale;
        icu::Collator* numeric = nullptr;
        icu::Collator* plain = nullptr;
        QString text;
        bool made = false;
    };
    thread_local KnownSortVersionText known;
    const QVSortContext context = current();
    std::string locale = IcuSupport::currentLocaleID();
    if (!known.made || known.locale != locale || known.numeric != context.numeric ||
        known.plain != context.plain) {
        known.text = context.versionText();
        known.locale = std::move(locale);
        known.numeric = context.numeric;
        known.plain = context.plain;
        known.made = true;
    }
    return known.text;
}

QByteArray QVSortValue::orderKey(const QVariantList& values, const QList<OrderMember>& members,
                                 const QVSortContext& context)
{
    // The layout of a store key that is an array of strings: 06, then per member 05, its
    // bytes (no zero among them), 00; then 00.
    QByteArray out;
    out.reserve(16 + 24 * members.size());
    out.append(char(0x06));
    for (qsizetype i = 0; i < members.size(); ++i) {
        const OrderMember& member = members[i];
        const QVSortValue value =
            make(i < values.size() ? values[i] : QVariant(), member.comparison, context, true);
        out.append(char(0x05));
        if (value.rank == Empty) {
            // Last in either direction.
            out.append(char(0x20));
            out.append(char(0x00));
            continue;
        }
        const bool invert = !member.ascending;
        out.append(char(0x10 + (invert ? 3 - int(value.rank) : int(value.rank))));
        switch (value.rank) {
        case Number:
            appendStuffed(out, orderedDouble(value.number), invert);
            break;
        case DateText:
        case Text:
            appendStuffed(out, value.prepared ? value.textKey : value.text.toUtf8(), invert);
            break;
        case Other:
            appendStuffed(out, docstore::Collation::encodeKey(value.other), invert);
            break;
        case Empty:
            break;
        }
        // A descending member ends above every byte its inverted bytes can hold, so that a
        // value sorts after the values it is a prefix of.
        if (invert)
            out.append(char(0xFF));
        out.append(char(0x00));
    }
    out.append(char(0x00));
    return out;
}

QVSortComparison QVSortValue::rowKeyComparison(const QString& fieldType)
{
    static const QStringList numeric{QStringLiteral("check_mark"), QStringLiteral("number"),
                                     QStringLiteral("calc"),       QStringLiteral("script"),
                                     QStringLiteral("rating"),     QStringLiteral("draw"),
                                     QStringLiteral("signature"),  QStringLiteral("date_created"),
                                     QStringLiteral("date_modified")};
    if (numeric.contains(fieldType))
        return QVSortComparison::Numeric;
    if (fieldType == u"date" || fieldType == u"date_time" || fieldType == u"time")
        return QVSortComparison::Date;
    if (fieldType == u"file")
        return QVSortComparison::File;
    if (fieldType == u"photo")
        return QVSortComparison::Photo;
    return QVSortComparison::Text;
}
