#include "model/QVSearch.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVRecordKeys.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities+Strings.h"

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
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The rule test runs inside a view's map function, once per record document, so it reads only
// the raw properties and the captured field descriptors, and keeps its ICU objects per thread.

namespace {

enum class Truth
{
    No,
    Yes,
    // A rule on the current day while the day is not known (the view index).
    Unknown
};

const QString kValuesRules = QStringLiteral("values");
const QString kDateCreatedRules = QStringLiteral("dateCreated");
const QString kDateModifiedRules = QStringLiteral("dateModified");
const QString kOrSeparator = QStringLiteral(" OR ");

bool isDayRule(const QVPredicate& rule)
{
    const int op = rule.predicateOperatorType();
    return op == QVPredicate::IsToday || op == QVPredicate::InPeriod;
}

bool isDateField(const QVSearchFieldDescriptor& field)
{
    return field.fieldType == u"date_created" || field.fieldType == u"date_modified" ||
           field.attributeName == u"dateValue";
}

QString kindOf(const QVSearchFieldDescriptor& field)
{
    if (field.fieldType == u"date_created" || field.fieldType == u"date_modified")
        return QStringLiteral("dateValue");
    return field.attributeName;
}

// --- Text ---

// Case and accents significant: the locale's order at tertiary strength.
icu::Collator* orderCollator()
{
    return IcuSupport::threadCached<icu::Collator>(
        IcuSupport::cacheKey(QStringLiteral("searchRuleOrder")), [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> collator(
                icu::Collator::createInstance(IcuSupport::currentLocale(), status));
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
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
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

bool isStoredNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Equal within a relative tolerance: an absolute one would call all small values equal.
bool nearlyEqual(double a, double b)
{
    const double difference = std::fabs(a - b);
    return difference <= 1e-12 || difference <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

// The number a rule compares with; none when its constant is not a number.
std::optional<double> numberConstantRules(const QVariant& right)
{
    bool ok = isStoredNumber(right);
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
    if (!isStoredNumber(value))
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

QDateTime dateFromJSON(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() != QMetaType::QString)
        return {};
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return date.isValid() ? date : QDateTime();
}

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

// --- Rules and groups ---

// The test of a rule on a field that is not a date, which reads the field's value alone.
bool testValue(const QVPredicate& rule, const QVSearchFieldDescriptor& field, const QString& kind,
               const QVariant& value)
{
    const int op = rule.predicateOperatorType();
    const QVariant right = rule.hasConstantValue() ? rule.constantValue() : QVariant(QString());
    if (kind == u"textValue" || field.fieldType == u"contact" || field.fieldType == u"location")
        return compareText(op, value, field.fieldType, right);
    if (kind == u"numberValue")
        return compareNumber(op, value, right);
    if (kind == u"booleanValue")
        return truthOf(right) == truthOf(value);
    return false;
}

bool testRule(const QVariantMap& document, const QVPredicate& rule,
              const QVSearchFieldDescriptors& fields)
{
    const QVSearchFieldDescriptor* field = QVSearch::descriptorForRule(rule, fields);
    if (!field)
        return false;
    const QString kind = kindOf(*field);
    if (kind.isEmpty())
        return false;
    const int op = rule.predicateOperatorType();
    const QVariant right = rule.hasConstantValue() ? rule.constantValue() : QVariant(QString());
    const QVariant value = document.value(kValuesRules).toMap().value(field->documentID);
    if (kind != u"dateValue")
        return testValue(rule, *field, kind, value);
    if (kind == u"dateValue")
        return compareDate(op, *field, document, value, right);
    return false;
}

const QStringList& periodTokens()
{
    static const QStringList tokens = {
        QStringLiteral("$yesterday"), QStringLiteral("$today"),     QStringLiteral("$tomorrow"),
        QStringLiteral("$getoday"),   QStringLiteral("$gttoday"),   QStringLiteral("$letoday"),
        QStringLiteral("$lttoday"),   QStringLiteral("$lastWeek"),  QStringLiteral("$thisWeek"),
        QStringLiteral("$nextWeek"),  QStringLiteral("$lastMonth"), QStringLiteral("$thisMonth"),
        QStringLiteral("$nextMonth"), QStringLiteral("$lastYear"),  QStringLiteral("$thisYear"),
        QStringLiteral("$nextYear")};
    return tokens;
}

// The key path a day rule's condition reads; empty for a field that holds no stored date.
QString periodKeyPath(const QVSearchFieldDescriptor& field)
{
    if (field.fieldType == u"date_created")
        return kDateCreatedRules;
    if (field.fieldType == u"date_modified")
        return kDateModifiedRules;
    if (field.fieldType == u"calc" && field.attributeName == u"dateValue")
        return QStringLiteral("values.") + field.documentID;
    if (field.fieldType == u"date" || field.fieldType == u"time" || field.fieldType == u"date_time")
        return QStringLiteral("values.") + field.documentID + QStringLiteral(".date");
    return {};
}

bool isKnownPeriod(const QVPredicate& rule, const QVSearchFieldDescriptor& field)
{
    if (periodKeyPath(field).isEmpty())
        return false;
    return rule.predicateOperatorType() == QVPredicate::IsToday ||
           periodTokens().contains(rule.constantValue().toString());
}

enum class RuleKind
{
    Other,
    KnownDay,  // "is today" or a known period on a field that holds a stored date
    UnknownDay // a day rule that can never hold
};

RuleKind ruleKind(const QVPredicate& rule, const QVSearchFieldDescriptors& fields)
{
    if (!isDayRule(rule))
        return RuleKind::Other;
    const QVSearchFieldDescriptor* field = QVSearch::descriptorForRule(rule, fields);
    if (!field || !isDateField(*field))
        return RuleKind::Other;
    return isKnownPeriod(rule, *field) ? RuleKind::KnownDay : RuleKind::UnknownDay;
}

} // namespace

struct QVSearchPeriodFilterAccess
{
    // The rules evaluated against a filter are its own: find their conditions by address.
    static std::optional<QVSearchPeriodCondition> conditionFor(const QVSearchPeriodFilter& filter,
                                                               const QVPredicate& rule)
    {
        const auto found = filter.m_conditionsByRule.constFind(&rule);
        return found != filter.m_conditionsByRule.cend() ? *found : filter.conditionFor(rule);
    }
};

namespace {

struct EvaluationRules
{
    const QVariantMap& document;
    const QVSearchFieldDescriptors& fields;
    // Null in the view index, where rules on the current day are Unknown.
    const QVSearchPeriodFilter* period;
    // When listing from a row's recorded inputs (QVSearch::dayRuleInputs): the results of the
    // other rules in tree order, and the stored dates by key path. Every rule is then visited
    // in order, without short cuts, so the results line up.
    const QVariantList* results = nullptr;
    const QVariantMap* dayValues = nullptr;
    mutable qsizetype next = 0;
    // The rules tested so far and their results, for collecting a row's inputs afterwards
    // without testing them again.
    std::vector<std::pair<const QVPredicate*, bool>>* tested = nullptr;
};

std::optional<Truth> evaluateNode(const QVPredicate& node, const EvaluationRules& context);

Truth evaluateGroup(const QVPredicate& group, const EvaluationRules& context)
{
    const int type = group.compoundPredicateType();
    bool evaluated = false;
    bool anyYes = false;
    bool anyNo = false;
    bool anyUnknown = false;
    for (const QVPredicate& child : group.subpredicates()) {
        const std::optional<Truth> result = evaluateNode(child, context);
        if (!result)
            continue;
        evaluated = true;
        anyYes = anyYes || *result == Truth::Yes;
        anyNo = anyNo || *result == Truth::No;
        anyUnknown = anyUnknown || *result == Truth::Unknown;
        if (context.results)
            continue;
        if (type == QVPredicate::AndPredicateType && *result == Truth::No)
            return Truth::No;
        if (type != QVPredicate::AndPredicateType && *result == Truth::Yes)
            break;
    }
    if (!evaluated)
        return Truth::No;
    switch (type) {
    case QVPredicate::AndPredicateType:
        return anyNo ? Truth::No : anyUnknown ? Truth::Unknown : Truth::Yes;
    case QVPredicate::OrPredicateType:
        return anyYes ? Truth::Yes : anyUnknown ? Truth::Unknown : Truth::No;
    default: // NOT: none of its parts holds
        return anyYes ? Truth::No : anyUnknown ? Truth::Unknown : Truth::Yes;
    }
}

std::optional<Truth> evaluateNode(const QVPredicate& node, const EvaluationRules& context)
{
    if (node.isCompound())
        return evaluateGroup(node, context);
    if (!UtilitiesStrings::comparisonHasValue(node))
        return std::nullopt;
    const RuleKind kind = ruleKind(node, context.fields);
    if (kind == RuleKind::KnownDay) {
        if (context.period) {
            const auto condition = QVSearchPeriodFilterAccess::conditionFor(*context.period, node);
            if (!condition)
                return Truth::No;
            const bool holds =
                context.dayValues
                    ? condition->matchesValue(context.dayValues->value(condition->keyPath))
                    : condition->matches(context.document);
            return holds ? Truth::Yes : Truth::No;
        }
        return Truth::Unknown;
    }
    if (context.results)
        return context.results->value(context.next++).toBool() ? Truth::Yes : Truth::No;
    // An unknown period can never hold.
    if (kind == RuleKind::UnknownDay)
        return Truth::No;
    const bool holds = testRule(context.document, node, context.fields);
    if (context.tested)
        context.tested->emplace_back(&node, holds);
    return holds ? Truth::Yes : Truth::No;
}

QString jsonDateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// The last instant of the unit whose last second is `endSecond`, so a stored time with
// milliseconds in that second still falls inside.
QString upperBoundText(const QDateTime& endSecond)
{
    return jsonDateText(endSecond.addMSecs(999));
}

QString ruleKey(const QVPredicate& rule)
{
    return rule.fieldID() + QChar(0x1f) + rule.fieldName() + QChar(0x1f) +
           QString::number(rule.predicateOperatorType()) + QChar(0x1f) +
           rule.constantValue().toString();
}

} // namespace

// --- Descriptors ---

QVSearchFieldDescriptor QVSearchFieldDescriptor::fromField(const QVField& field)
{
    const QString type = field.fieldType();
    return {field.documentID(), field.name(), type.isEmpty() ? QStringLiteral("text") : type,
            field.attributeNameForType()};
}

QVSearchFieldDescriptors QVSearch::fieldDescriptors() const
{
    QVSearchFieldDescriptors descriptors;
    if (const auto owner = form())
        for (const auto& field : owner->fields())
            if (field)
                descriptors.append(QVSearchFieldDescriptor::fromField(*field));
    return descriptors;
}

const QVSearchFieldDescriptor* QVSearch::descriptorForRule(const QVPredicate& rule,
                                                           const QVSearchFieldDescriptors& fields)
{
    if (!rule.fieldID().isEmpty()) {
        for (const QVSearchFieldDescriptor& field : fields)
            if (field.documentID == rule.fieldID())
                return &field;
        return nullptr;
    }
    for (const QVSearchFieldDescriptor& field : fields)
        if (field.name == rule.fieldName())
            return &field;
    return nullptr;
}

// --- Period conditions ---

bool QVSearchPeriodCondition::matches(const QVariantMap& properties) const
{
    return matchesValue(QVRecordKeys::valueAtKeyPath(properties, keyPath));
}

bool QVSearchPeriodCondition::matchesValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    if (text.isEmpty())
        return false;
    return (lowerBound.isEmpty() || text >= lowerBound) &&
           (upperBound.isEmpty() || text <= upperBound);
}

QVSearchPeriodFilter::QVSearchPeriodFilter(QVPredicate rules, QVSearchFieldDescriptors fields,
                                           QDateTime now)
    : m_rules(std::move(rules)), m_fields(std::move(fields))
{
    // Resolve every day rule once, not per record.
    std::function<void(const QVPredicate&)> collect = [&](const QVPredicate& node) {
        if (node.isCompound()) {
            for (const QVPredicate& child : node.subpredicates())
                collect(child);
        } else if (isDayRule(node)) {
            const auto condition = QVSearch::parseIndividualComparisonPredicate(node, m_fields, now);
            m_conditions.insert(ruleKey(node), condition);
            m_conditionsByRule.insert(&node, condition);
        }
    };
    collect(m_rules);
}

std::optional<QVSearchPeriodCondition>
QVSearchPeriodFilter::conditionFor(const QVPredicate& rule) const
{
    return m_conditions.value(ruleKey(rule));
}

bool QVSearchPeriodFilter::matches(const QVariantMap& properties) const
{
    const EvaluationRules context{properties, m_fields, this};
    const std::optional<Truth> result = evaluateNode(m_rules, context);
    return result ? *result == Truth::Yes : false;
}

bool QVSearchPeriodFilter::matchesInputs(const QVariantMap& inputs) const
{
    const QVariantList results = inputs.value(QStringLiteral("r")).toList();
    const QVariantMap dayValues = inputs.value(QStringLiteral("d")).toMap();
    const QVariantMap none;
    const EvaluationRules context{none, m_fields, this, &results, &dayValues};
    const std::optional<Truth> result = evaluateNode(m_rules, context);
    return result ? *result == Truth::Yes : false;
}

namespace {

QVariantMap collectDayRuleInputs(const QVPredicate& predicate, const QVariantMap& document,
                                 const QVSearchFieldDescriptors& fieldsData,
                                 const std::vector<std::pair<const QVPredicate*, bool>>& tested = {})
{
    const auto test = [&](const QVPredicate& node) {
        for (const auto& [rule, holds] : tested)
            if (rule == &node)
                return holds;
        return testRule(document, node, fieldsData);
    };
    QVariantList results;
    QVariantMap dayValues;
    std::function<void(const QVPredicate&)> collect = [&](const QVPredicate& node) {
        if (node.isCompound()) {
            for (const QVPredicate& child : node.subpredicates())
                collect(child);
            return;
        }
        if (!UtilitiesStrings::comparisonHasValue(node))
            return;
        switch (ruleKind(node, fieldsData)) {
        case RuleKind::KnownDay: {
            const QString keyPath =
                periodKeyPath(*QVSearch::descriptorForRule(node, fieldsData));
            dayValues.insert(keyPath, QVRecordKeys::valueAtKeyPath(document, keyPath));
            break;
        }
        case RuleKind::UnknownDay:
            results.append(false);
            break;
        case RuleKind::Other:
            results.append(test(node));
            break;
        }
    };
    collect(predicate);
    return QVariantMap{{QStringLiteral("r"), results}, {QStringLiteral("d"), dayValues}};
}

} // namespace

std::optional<QVariantMap> QVSearch::dayRuleInputs(const std::optional<QVPredicate>& predicate,
                                                   const QVariantMap& document,
                                                   const QVSearchFieldDescriptors& fieldsData)
{
    if (!predicate)
        return std::nullopt;
    const EvaluationRules context{document, fieldsData, nullptr};
    const std::optional<Truth> result = evaluateNode(*predicate, context);
    if (!result || *result != Truth::Unknown)
        return std::nullopt;
    return collectDayRuleInputs(*predicate, document, fieldsData);
}

bool QVSearch::checkInclusionWithDayRuleInputs(const std::optional<QVPredicate>& predicate,
                                               const QVariantMap& document,
                                               const QVSearchFieldDescriptors& fieldsData,
                                               std::optional<QVariantMap>* inputs)
{
    inputs->reset();
    if (!predicate)
        return true;
    std::vector<std::pair<const QVPredicate*, bool>> tested;
    EvaluationRules context{document, fieldsData, nullptr};
    context.tested = &tested;
    const std::optional<Truth> result = evaluateNode(*predicate, context);
    if (!result || *result == Truth::No)
        return false;
    if (*result == Truth::Unknown)
        *inputs = collectDayRuleInputs(*predicate, document, fieldsData, tested);
    return true;
}

// --- The operations ---

bool QVSearch::parsePredicateToCheckForInclusion(const std::optional<QVPredicate>& predicate,
                                                 const QVariantMap& document,
                                                 const QVSearchFieldDescriptors& fieldsData)
{
    if (!predicate)
        return true;
    const EvaluationRules context{document, fieldsData, nullptr};
    const std::optional<Truth> result = evaluateNode(*predicate, context);
    return result && *result != Truth::No;
}

std::optional<QVPredicate>
QVSearch::requiredDayRule(const std::optional<QVPredicate>& predicate,
                          const QVSearchFieldDescriptors& fieldsData)
{
    if (!predicate)
        return std::nullopt;
    const auto required = [&](const QVPredicate& rule) {
        return rule.isComparison() && UtilitiesStrings::comparisonHasValue(rule) &&
               ruleKind(rule, fieldsData) == RuleKind::KnownDay;
    };
    if (required(*predicate))
        return predicate;
    if (predicate->isCompound() &&
        predicate->compoundPredicateType() == QVPredicate::AndPredicateType)
        for (const QVPredicate& child : predicate->subpredicates())
            if (required(child))
                return child;
    return std::nullopt;
}

bool QVSearch::storedValueDecidesRule(const QVPredicate& rule, const QVSearchFieldDescriptor& field)
{
    // A field that is not a date makes every rule an ordinary one (no day to decide later).
    const QString kind = kindOf(field);
    return rule.isComparison() && UtilitiesStrings::comparisonHasValue(rule) && !kind.isEmpty() &&
           kind != u"dateValue" && !isDateField(field);
}

bool QVSearch::testRuleOnStoredValue(const QVPredicate& rule, const QVSearchFieldDescriptor& field,
                                     const QVariant& value)
{
    return testValue(rule, field, kindOf(field), value);
}

std::optional<double> QVSearch::storedNumberRuleConstant(const QVPredicate& rule,
                                                         const QVSearchFieldDescriptor& field)
{
    // The kinds testValue tries before numbers must not apply.
    if (!storedValueDecidesRule(rule, field) || kindOf(field) != u"numberValue" ||
        field.fieldType == u"contact" || field.fieldType == u"location" ||
        !isNumberOrderRules(rule.predicateOperatorType()))
        return std::nullopt;
    return numberConstantRules(rule.hasConstantValue() ? rule.constantValue() : QVariant(QString()));
}

bool QVSearch::testStoredNumber(const QVPredicate& rule, double value, double constant)
{
    return compareNumbersRules(rule.predicateOperatorType(), value, constant);
}

bool QVSearch::shouldIncludeDocument(const QVariantMap& document, const QVPredicate& predicate,
                                     const QVSearchFieldDescriptors& fieldsData)
{
    return predicate.isComparison() && testRule(document, predicate, fieldsData);
}

std::optional<QVSearchPeriodFilter>
QVSearch::extractDynamicDatesFromPredicate(const std::optional<QVPredicate>& predicate,
                                           const QVSearchFieldDescriptors& fieldsData,
                                           const QDateTime& now)
{
    if (!predicate)
        return std::nullopt;
    std::function<bool(const QVPredicate&)> hasDayRule = [&](const QVPredicate& node) {
        if (node.isComparison())
            return isDayRule(node);
        for (const QVPredicate& child : node.subpredicates())
            if (hasDayRule(child))
                return true;
        return false;
    };
    if (!hasDayRule(*predicate))
        return std::nullopt;
    return QVSearchPeriodFilter(*predicate, fieldsData, now);
}

std::optional<QVSearchPeriodCondition> QVSearch::parseIndividualComparisonPredicate(
    const QVPredicate& predicate, const QVSearchFieldDescriptors& fieldsData, const QDateTime& now)
{
    if (!predicate.isComparison() || !isDayRule(predicate))
        return std::nullopt;
    const QVSearchFieldDescriptor* field = descriptorForRule(predicate, fieldsData);
    if (!field)
        return std::nullopt;
    const QString keyPath = periodKeyPath(*field);
    if (keyPath.isEmpty())
        return std::nullopt;

    using D = DateUtilities;
    auto between = [&](const QDateTime& start, const QDateTime& end) {
        return QVSearchPeriodCondition{keyPath, jsonDateText(start), upperBoundText(end)};
    };
    auto day = [&](int offset) {
        const QDateTime date = D::dateByAddingToDate(now, 0, 0, 0, offset, 0, 0, 0);
        return between(D::beginningOfDayForDate(date), D::endOfDayForDate(date));
    };
    if (predicate.predicateOperatorType() == QVPredicate::IsToday)
        return day(0);

    const QString token = predicate.constantValue().toString();
    auto unit = [&](int years, int months, int weeks, auto start, auto end) {
        const QDateTime date = D::dateByAddingToDate(now, years, months, weeks, 0, 0, 0, 0);
        return between(start(date), end(date));
    };
    if (token == u"$yesterday")
        return day(-1);
    if (token == u"$today")
        return day(0);
    if (token == u"$tomorrow")
        return day(1);
    if (token == u"$getoday")
        return QVSearchPeriodCondition{keyPath, jsonDateText(D::beginningOfDayForDate(now)), {}};
    if (token == u"$gttoday")
        return QVSearchPeriodCondition{
            keyPath,
            jsonDateText(D::beginningOfDayForDate(D::dateByAddingToDate(now, 0, 0, 0, 1, 0, 0, 0))),
            {}};
    if (token == u"$letoday")
        return QVSearchPeriodCondition{keyPath, {}, upperBoundText(D::endOfDayForDate(now))};
    if (token == u"$lttoday")
        return QVSearchPeriodCondition{
            keyPath,
            {},
            upperBoundText(D::endOfDayForDate(D::dateByAddingToDate(now, 0, 0, 0, -1, 0, 0, 0)))};
    const auto weekStart = [](const QDateTime& d) { return D::startOfWeekForDate(d); };
    const auto weekEnd = [](const QDateTime& d) { return D::endOfWeekForDate(d); };
    const auto monthStart = [](const QDateTime& d) { return D::startOfMonthForDate(d); };
    const auto monthEnd = [](const QDateTime& d) { return D::endOfMonthForDate(d); };
    const auto yearStart = [](const QDateTime& d) { return D::startOfYearForDate(d); };
    const auto yearEnd = [](const QDateTime& d) { return D::endOfYearForDate(d); };
    if (token == u"$lastWeek")
        return unit(0, 0, -1, weekStart, weekEnd);
    if (token == u"$thisWeek")
        return unit(0, 0, 0, weekStart, weekEnd);
    if (token == u"$nextWeek")
        return unit(0, 0, 1, weekStart, weekEnd);
    if (token == u"$lastMonth")
        return unit(0, -1, 0, monthStart, monthEnd);
    if (token == u"$thisMonth")
        return unit(0, 0, 0, monthStart, monthEnd);
    if (token == u"$nextMonth")
        return unit(0, 1, 0, monthStart, monthEnd);
    if (token == u"$lastYear")
        return unit(-1, 0, 0, yearStart, yearEnd);
    if (token == u"$thisYear")
        return unit(0, 0, 0, yearStart, yearEnd);
    if (token == u"$nextYear")
        return unit(1, 0, 0, yearStart, yearEnd);
    return std::nullopt;
}
