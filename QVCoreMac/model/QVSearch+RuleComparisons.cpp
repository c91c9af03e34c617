#include "model/QVSearch.h"
#include "model/QVSearch+Internal.h"

#include "model/QVRecordKeys.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuCollation.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"

#include "docstore/NumberTypes.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/regex.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <cmath>
#include <set>
#include <string>
#include <unordered_map>

// The tests of a rule's value run inside a view's map function, once per record document, so
// they keep their ICU objects per thread.

namespace searchrules {

namespace {

const QString kOrSeparator = QStringLiteral(" OR ");

// --- Text ---

// Case and accents significant: the locale's order at tertiary strength.
icu::Collator* orderCollator()
{
    return IcuSupport::threadCached<icu::Collator>(
        IcuSupport::cacheKey(QStringLiteral("searchRuleOrder")), [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> collator(
                icu::Collator::createInstance(IcuCollation::locale(), status));
            if (U_FAILURE(status))
                return std::unique_ptr<icu::Collator>();
            collator->setStrength(icu::Collator::TERTIARY);
            return collator;
        });
}

// The collator and compiled searches of loose matching for one locale, per thread.
struct LooseMatching
{
    std::unique_ptr<icu::RuleBasedCollator> collator;
    // Set when printable ASCII texts match at primary strength exactly when their characters'
    // primary weights (`fold`) match one by one (no contraction or ignorable among them, see
    // makeASCIITable), so no ICU search is needed.
    bool asciiTable = false;
    uint64_t fold[128] = {};
    std::unordered_map<std::u16string, std::unique_ptr<icu::StringSearch>> searches;
};

// Whether the set holds an ASCII character, or a string of ASCII characters only (a
// contraction that begins in ASCII and goes on outside it can never match an ASCII text).
bool touchesASCII(const icu::UnicodeSet& set)
{
    for (int32_t i = 0; i < set.getRangeCount(); ++i)
        if (set.getRangeStart(i) < 0x80)
            return true;
    icu::UnicodeSetIterator strings(set);
    while (strings.next()) {
        if (!strings.isString())
            continue;
        const icu::UnicodeString& text = strings.getString();
        bool ascii = !text.isEmpty();
        for (int32_t i = 0; i < text.length() && ascii; ++i)
            ascii = text.charAt(i) < 0x80;
        if (ascii)
            return true;
    }
    return false;
}

bool makeASCIITable(icu::RuleBasedCollator& collator, uint64_t* fold)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet contractions;
    icu::UnicodeSet expansions;
    ucol_getContractionsAndExpansions(collator.toUCollator(), contractions.toUSet(),
                                      expansions.toUSet(), true, &status);
    if (U_FAILURE(status) || touchesASCII(contractions) ||
        collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_OFF || U_FAILURE(status))
        return false;
    // Each character's primary weights at primary strength (one or more; none would make it
    // ignorable). When no character's first weight can also stand later in another's, the
    // weights of an ASCII text split back into its characters one way only, so a match at
    // primary strength is a match of these per-character weights.
    std::set<int32_t> firsts;
    std::set<int32_t> laters;
    for (char16_t c = 0x20; c <= 0x7e; ++c) {
        std::unique_ptr<icu::CollationElementIterator> elements(
            collator.createCollationElementIterator(icu::UnicodeString(c)));
        if (!elements)
            return false;
        int count = 0;
        uint64_t weights = 0;
        for (int32_t element = elements->next(status);
             element != icu::CollationElementIterator::NULLORDER && U_SUCCESS(status);
             element = elements->next(status)) {
            const int32_t primary = icu::CollationElementIterator::primaryOrder(element);
            if (primary == 0)
                continue;
            if (++count > 3)
                return false;
            (count == 1 ? firsts : laters).insert(primary);
            weights = weights << 16 | uint64_t(uint16_t(primary));
        }
        if (count == 0 || U_FAILURE(status))
            return false;
        fold[c] = weights | uint64_t(count) << 62;
    }
    for (const int32_t first : firsts)
        if (laters.count(first))
            return false;
    return true;
}

LooseMatching* looseMatching()
{
    // Keyed by the locale's name alone: the time zone plays no part in matching text.
    thread_local std::unordered_map<std::string, std::unique_ptr<LooseMatching>> byLocale;
    thread_local std::string lastName;
    thread_local LooseMatching* last = nullptr;
    const icu::Locale locale = IcuSupport::currentLocale();
    const char* name = locale.getName();
    if (last && lastName == name)
        return last;
    std::unique_ptr<LooseMatching>& slot = byLocale[name];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(IcuCollation::locale(), status));
        auto* rule = dynamic_cast<icu::RuleBasedCollator*>(made.get());
        if (U_FAILURE(status) || !rule)
            return nullptr;
        made.release();
        auto matching = std::make_unique<LooseMatching>();
        matching->collator.reset(rule);
        rule->setStrength(icu::Collator::PRIMARY);
        matching->asciiTable = makeASCIITable(*rule, matching->fold);
        slot = std::move(matching);
    }
    lastName = name;
    last = slot.get();
    return last;
}

bool isPrintableASCII(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// Where the pattern first occurs in the text, comparing folded characters; -1 when nowhere.
qsizetype findFolded(QStringView text, QStringView pattern, const uint64_t* fold)
{
    const qsizetype n = pattern.size();
    const uint64_t first = fold[pattern[0].unicode()];
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        if (fold[text[i].unicode()] != first)
            continue;
        qsizetype j = 1;
        while (j < n && fold[text[i + j].unicode()] == fold[pattern[j].unicode()])
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

// Case and diacritics ignored: where a substring search at primary strength first finds the
// pattern in the text; -1 when it does not. An empty pattern is found at the start.
qsizetype looselyFind(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return 0;
    if (text.isEmpty())
        return -1;
    LooseMatching* matching = looseMatching();
    if (!matching)
        return text.indexOf(pattern, 0, Qt::CaseInsensitive);
    if (matching->asciiTable && isPrintableASCII(pattern) && isPrintableASCII(text))
        return findFolded(text, pattern, matching->fold);
    // One compiled search per pattern and thread: the rule test runs once per record, and
    // compiling the pattern costs far more than searching one value.
    std::unique_ptr<icu::StringSearch>& search =
        matching->searches[std::u16string(reinterpret_cast<const char16_t*>(pattern.utf16()),
                                          size_t(pattern.size()))];
    if (!search) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::StringSearch>(IcuSupport::toUnicode(pattern),
                                                        icu::UnicodeString(u" "),
                                                        matching->collator.get(), nullptr, status);
        if (U_FAILURE(status))
            return text.indexOf(pattern, 0, Qt::CaseInsensitive);
        search = std::move(made);
    }
    UErrorCode status = U_ZERO_ERROR;
    search->setText(IcuSupport::toUnicode(text), status);
    if (U_FAILURE(status))
        return text.indexOf(pattern, 0, Qt::CaseInsensitive);
    const int32_t found = search->first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE ? qsizetype(found) : -1;
}

bool looselyContains(const QString& text, const QString& pattern)
{
    return looselyFind(text, pattern) >= 0;
}

QString regexEscaped(const QString& text)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}#-&~");
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

// The phrase as whole words (Unicode word boundaries), case ignored, diacritics not. A search
// rather than a whole-text match, so texts of several lines are searched through.
bool containsWholeWords(const QString& text, const QString& phrase)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString pattern = QStringLiteral("(?w)\\b%1\\b").arg(regexEscaped(phrase));
    icu::RegexMatcher matcher(IcuSupport::toUnicode(pattern),
                              UREGEX_CASE_INSENSITIVE | UREGEX_UWORD, status);
    if (U_FAILURE(status))
        return false;
    const icu::UnicodeString input = IcuSupport::toUnicode(text);
    matcher.reset(input);
    const bool found = matcher.find(status);
    return U_SUCCESS(status) && found;
}

QStringList orParts(const QString& value)
{
    QStringList parts;
    for (const QString& part : value.split(kOrSeparator)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

QString valueTextRules(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    return value.toString();
}

} // namespace

bool compareText(int op, const QVariant& stored, const QString& fieldType, const QVariant& right)
{
    QVariant value = stored;
    if (fieldType == u"contact")
        value = stored.toMap().value(QStringLiteral("name"));
    else if (fieldType == u"location")
        value = stored.toMap().value(QStringLiteral("title"));
    const bool missing = !value.isValid() || value.isNull();
    const QString r = valueTextRules(right);
    const QString v = missing ? QString() : valueTextRules(value);

    auto order = [&]() -> int {
        if (icu::Collator* collator = orderCollator()) {
            UErrorCode status = U_ZERO_ERROR;
            const UCollationResult result =
                collator->compare(IcuSupport::toUnicode(v), IcuSupport::toUnicode(r), status);
            if (U_SUCCESS(status))
                return int(result);
        }
        return QString::compare(v, r);
    };

    switch (op) {
    case QVPredicate::LessThan:
        return missing || order() < 0;
    case QVPredicate::LessThanOrEqualTo:
        return missing || order() <= 0;
    case QVPredicate::GreaterThan:
        return !missing && order() > 0;
    case QVPredicate::GreaterThanOrEqualTo:
        return !missing && order() >= 0;
    case QVPredicate::EqualTo:
        return !missing && order() == 0;
    case QVPredicate::NotEqualTo: {
        // "does not contain a OR b": none of the parts may be found.
        if (missing)
            return true;
        const QStringList parts = r.contains(kOrSeparator) ? orParts(r) : QStringList{r};
        for (const QString& part : parts)
            if (looselyContains(v, part))
                return false;
        return true;
    }
    case QVPredicate::IsNotEmpty:
    case QVPredicate::IsEmpty: {
        const bool present =
            !missing && (value.typeId() != QMetaType::QString || !QVRecordKeys::isBlank(value));
        return op == QVPredicate::IsNotEmpty ? present : !present;
    }
    case QVPredicate::Contains: {
        if (missing)
            return false;
        if (r.contains(kOrSeparator)) {
            for (const QString& part : orParts(r))
                if (looselyContains(v, part))
                    return true;
            return false;
        }
        if (r.size() >= 3 && r.startsWith(QLatin1Char('"')) && r.endsWith(QLatin1Char('"')))
            return containsWholeWords(v, r.mid(1, r.size() - 2));
        return looselyContains(v, r);
    }
    case QVPredicate::BeginsWith:
        // Not offered by the rule editor, but a stored or scripted rule may hold it.
        return !missing && looselyFind(v, r) == 0;
    default:
        return false;
    }
}

// --- Numbers ---

namespace {

// Equal within a relative tolerance: an absolute one would call all small values equal.
bool nearlyEqual(double a, double b)
{
    const double difference = std::fabs(a - b);
    return difference <= 1e-12 || difference <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

// The number a rule compares with; none when its constant is not a number.
std::optional<double> numberConstantRules(const QVariant& right)
{
    bool ok = docstore::isStoredNumberType(right);
    double r = right.toDouble();
    if (!ok && right.typeId() == QMetaType::QString)
        r = right.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(r) : std::nullopt;
}

bool isNumberOrderRules(int op)
{
    switch (op) {
    case QVPredicate::LessThan:
    case QVPredicate::LessThanOrEqualTo:
    case QVPredicate::GreaterThan:
    case QVPredicate::GreaterThanOrEqualTo:
    case QVPredicate::EqualTo:
    case QVPredicate::NotEqualTo:
        return true;
    default:
        return false;
    }
}

bool compareNumbersRules(int op, double v, double r)
{
    switch (op) {
    case QVPredicate::LessThan:
        return v < r && !nearlyEqual(v, r);
    case QVPredicate::LessThanOrEqualTo:
        return v < r || nearlyEqual(v, r);
    case QVPredicate::GreaterThan:
        return v > r && !nearlyEqual(v, r);
    case QVPredicate::GreaterThanOrEqualTo:
        return v > r || nearlyEqual(v, r);
    case QVPredicate::EqualTo:
        return nearlyEqual(v, r);
    case QVPredicate::NotEqualTo:
        return !nearlyEqual(v, r);
    default:
        return false;
    }
}

bool compareNumber(int op, const QVariant& value, const QVariant& right)
{
    if (!docstore::isStoredNumberType(value))
        return op == QVPredicate::IsEmpty && (!value.isValid() || value.isNull());
    if (op == QVPredicate::IsNotEmpty)
        return true;
    const std::optional<double> r = numberConstantRules(right);
    return r && compareNumbersRules(op, value.toDouble(), *r);
}

// --- Truth values ---

bool truthOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == u"1" || text == u"true" || text == u"yes";
    }
    return value.toBool();
}

// --- Dates ---

namespace {

QDateTime dateFromJSON(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() != QMetaType::QString)
        return {};
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return date.isValid() ? date : QDateTime();
}

} // namespace

bool compareDate(int op, const QVSearchFieldDescriptor& field, const QVariantMap& document,
                 const QVariant& value, const QVariant& right)
{
    QVariant raw;
    if (field.fieldType == u"date_modified")
        raw = document.value(kDateModifiedRules);
    else if (field.fieldType == u"date_created")
        raw = document.value(kDateCreatedRules);
    else
        raw = value.typeId() == QMetaType::QVariantMap ? value.toMap().value(QStringLiteral("date"))
                                                       : value;
    const bool present = raw.isValid() && !raw.isNull() &&
                         !(raw.typeId() == QMetaType::QString && raw.toString().isEmpty());
    if (op == QVPredicate::IsNotEmpty)
        return present;
    if (op == QVPredicate::IsEmpty)
        return !present;
    if (op == QVPredicate::IsToday || op == QVPredicate::InPeriod)
        return true;
    const QDateTime b = present ? dateFromJSON(raw) : QDateTime();
    const QDateTime r = dateFromJSON(right);
    const bool isTime = field.fieldType == u"time";
    const bool isDate = field.fieldType == u"date";

    auto same = [&] {
        return isTime ? DateUtilities::isSameTime(b, r) : DateUtilities::isSameDay(b, r);
    };
    if (op == QVPredicate::EqualTo)
        return same();
    if (op == QVPredicate::NotEqualTo)
        return !same();
    if (!b.isValid() || !r.isValid())
        return false;
    switch (op) {
    case QVPredicate::LessThan:
        if (isTime)
            return DateUtilities::isEarlierTime(b, r);
        return isDate ? DateUtilities::endOfDayForDate(b) < r : b < r;
    case QVPredicate::LessThanOrEqualTo:
        if (isTime)
            return DateUtilities::isEarlierOrEqualTime(b, r);
        return (isDate ? DateUtilities::endOfDayForDate(b) < r : b < r) ||
               DateUtilities::isSameDay(b, r);
    case QVPredicate::GreaterThan:
        if (isTime)
            return DateUtilities::isLaterTime(b, r);
        return isDate ? DateUtilities::beginningOfDayForDate(b) > r : b > r;
    case QVPredicate::GreaterThanOrEqualTo:
        if (isTime)
            return DateUtilities::isLaterOrEqualTime(b, r);
        return (isDate ? DateUtilities::beginningOfDayForDate(b) > r : b > r) ||
               DateUtilities::isSameDay(b, r);
    default:
        return false;
    }
}

} // namespace searchrules
