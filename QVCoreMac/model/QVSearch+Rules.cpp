/*
 * Evaluates a search's predicate tree against a record's properties with three outcomes: yes, no,
 * or unknown where the answer hangs on the current day. Without a period filter, rules on today or
 * a known period stay unknown, and such a record is kept as a candidate. For it,
 * collectDayRuleInputs records the results of the other rules and the stored dates, from which
 * QVSearchPeriodFilter::matchesInputs later finishes the answer without the document. Both walks
 * must visit the tree in the same order and skip the same rules, because results are matched by
 * position alone.
 */
#include "model/QVSearch.h"
#include "model/QVSearch+Internal.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVRecordKeys.h"
#include "utilities/Utilities+Strings.h"

#include <QtCore/QStringList>

#include <functional>
#include <utility>
#include <vector>

// The rule test runs inside a view's map function, once per record document, so it reads only
// the raw properties and the captured field descriptors.

namespace searchrules {

// Comparisons with a fixed date are not day rules: their answer doesn't change with the current
// day, so they are tested at once.
bool isDayRule(const QVPredicate& rule)
{
    const int op = rule.predicateOperatorType();
    return op == QVPredicate::IsToday || op == QVPredicate::InPeriod;
}

// Gives the place of the stored date within the record: for a field with ID "abc", "values.abc" if
// it is a calc and "values.abc.date" if it is a date or time. An empty result means the field has
// no such place, which makes its day rules UnknownDay.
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

} // namespace searchrules

namespace {

using searchrules::compareDate;
using searchrules::compareNumber;
using searchrules::compareNumbersRules;
using searchrules::compareText;
using searchrules::isDayRule;
using searchrules::isNumberOrderRules;
using searchrules::numberConstantRules;
using searchrules::periodKeyPath;
using searchrules::truthOf;

// Unknown lets a group settle what it can without the day: No and Unknown joined by AND is already
// No, while Yes and Unknown stays Unknown.
enum class Truth
{
    No,
    Yes,
    // A rule on the current day while the day is not known (the view index).
    Unknown
};

const QString kValuesRules = QStringLiteral("values");

bool isDateField(const QVSearchFieldDescriptor& field)
{
    return field.fieldType == u"date_created" || field.fieldType == u"date_modified" ||
           field.attributeName == u"dateValue";
}

// Created and modified dates are forced to the date kind here, in step with isDateField; the two
// must agree, or a day rule could be sorted one way and tested another.
QString kindOf(const QVSearchFieldDescriptor& field)
{
    if (field.fieldType == u"date_created" || field.fieldType == u"date_modified")
        return QStringLiteral("dateValue");
    return field.attributeName;
}

// --- Rules and groups ---

// The test of a rule on a field that is not a date, which reads the field's value alone.
bool testValue(const QVPredicate& rule, const QVSearchFieldDescriptor& field, const QString& kind,
               const QVariant& value)
{
    const int op = rule.predicateOperatorType();
    const QVariant right = rule.hasConstantValue() ? rule.constantValue() : QVariant(QString());
    // Contacts and locations are compared as text whatever their attribute name, so this test has
    // to come before the number and check mark ones.
    if (kind == u"textValue" || field.fieldType == u"contact" || field.fieldType == u"location")
        return compareText(op, value, field.fieldType, right);
    if (kind == u"numberValue")
        return compareNumber(op, value, right);
    if (kind == u"booleanValue")
        return truthOf(right) == truthOf(value);
    return false;
}

// A rule whose field is gone, or whose field has no kind, fails instead of being skipped, so under
// AND it excludes the record and under NOT it doesn't.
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
    // A field with no stored value gives an invalid QVariant, which still goes to the comparison
    // instead of failing here.
    const QVariant value = document.value(kValuesRules).toMap().value(field->documentID);
    if (kind != u"dateValue")
        return testValue(rule, *field, kind, value);
    if (kind == u"dateValue")
        return compareDate(op, *field, document, value, right);
    return false;
}

// Tokens are matched exactly and with case, so "$lastWeek" is known but "$lastweek" is not. A
// period rule with a token not listed here can never hold.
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

bool isKnownPeriod(const QVPredicate& rule, const QVSearchFieldDescriptor& field)
{
    // This comes first so that "is today" also fails on a date field without a key path.
    if (periodKeyPath(field).isEmpty())
        return false;
    return rule.predicateOperatorType() == QVPredicate::IsToday ||
           periodTokens().contains(rule.constantValue().toString());
}

enum class RuleKind
{
    // Also covers a day rule whose field is missing or isn't a date; such a rule goes through
    // testRule like an ordinary one.
    Other,
    KnownDay,  // "is today" or a known period on a field that holds a stored date
    UnknownDay // a day rule that can never hold
};

// KnownDay guarantees that the rule's field was found and has a non-empty key path, which
// collectDayRuleInputs relies on.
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
        // The lookup works only for nodes of the filter's own tree at their original addresses. A
        // copied rule misses and has its condition worked out by conditionFor.
        const auto found = filter.m_conditionsByRule.constFind(&rule);
        return found != filter.m_conditionsByRule.cend() ? *found : filter.conditionFor(rule);
    }
};

namespace {

// Holds references and pointers to the caller's data, so it must not outlive them. Use a fresh one
// for each evaluation, since next and tested carry state from rule to rule.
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
    // Index of the next entry in results to use up; mutable because the context is passed down the
    // tree as const.
    mutable qsizetype next = 0;
    // The rules tested so far and their results, for collecting a row's inputs afterwards
    // without testing them again.
    std::vector<std::pair<const QVPredicate*, bool>>* tested = nullptr;
};

// Declared ahead because groups and nodes call each other. nullopt means that comparisonHasValue
// turned the rule down, so the group leaves it out instead of counting it as No.
std::optional<Truth> evaluateNode(const QVPredicate& node, const EvaluationRules& context);

// Gathers which outcomes occurred among the children and combines them by group type. A nested
// group gives a definite outcome even when all its rules were skipped: it counts as No.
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
        // Stopping early would leave later results unread. With results [false, true, true] and a
        // first group of two rules, leaving after the false would hand the second entry to the
        // next group's rule, which should read the third.
        if (context.results)
            continue;
        if (type == QVPredicate::AndPredicateType && *result == Truth::No)
            return Truth::No;
        // One Yes settles both remaining types: OR becomes Yes and NOT becomes No, whatever the
        // other children give.
        if (type != QVPredicate::AndPredicateType && *result == Truth::Yes)
            break;
    }
    // With nothing to test, a group matches no record, and that goes for NOT as well.
    if (!evaluated)
        return Truth::No;
    switch (type) {
    case QVPredicate::AndPredicateType:
        // For AND a No outweighs an Unknown, which outweighs a Yes; for OR and NOT it is a Yes
        // that settles the matter first.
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
    // Known day rules are handled before the recorded results are read, because they have no entry
    // there; their dates are kept apart by key path.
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
    // This must stay ahead of the UnknownDay test: such rules have a recorded false, and not using
    // it up would shift the results that follow. Reading past the end gives No.
    if (context.results)
        return context.results->value(context.next++).toBool() ? Truth::Yes : Truth::No;
    // An unknown period can never hold.
    if (kind == RuleKind::UnknownDay)
        return Truth::No;
    const bool holds = testRule(context.document, node, context.fields);
    // Only rules that were really tested are noted, by address, so the predicate tree must stay in
    // place until the list has been used.
    if (context.tested)
        context.tested->emplace_back(&node, holds);
    return holds ? Truth::Yes : Truth::No;
}

} // namespace

// --- Descriptors ---

QVSearchFieldDescriptor QVSearchFieldDescriptor::fromField(const QVField& field)
{
    const QString type = field.fieldType();
    // The braces fill the members by position, so their order must follow the struct's
    // declaration. A field without a type is treated as text.
    return {field.documentID(), field.name(), type.isEmpty() ? QStringLiteral("text") : type,
            field.attributeNameForType()};
}

// A search without a form gives an empty list, and then no rule finds its field.
QVSearchFieldDescriptors QVSearch::fieldDescriptors() const
{
    QVSearchFieldDescriptors descriptors;
    if (const auto owner = form())
        for (const auto& field : owner->fields())
            if (field)
                descriptors.append(QVSearchFieldDescriptor::fromField(*field));
    return descriptors;
}

// A field ID is decisive: if no field has it, the name is not tried. The name serves only rules
// without an ID, and the first match wins. The pointer leads into the list passed in, so keep that
// list alive while using it.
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

// --- Period filters ---

bool QVSearchPeriodFilter::matches(const QVariantMap& properties) const
{
    const EvaluationRules context{properties, m_fields, this};
    const std::optional<Truth> result = evaluateNode(m_rules, context);
    // With a filter present, known day rules give Yes or No, never Unknown. No result at all, as
    // from a lone skipped rule, counts as no match.
    return result ? *result == Truth::Yes : false;
}

// Replays the evaluation from recorded inputs: "r" holds the results in tree order and "d" the
// dates by key path. The filter's rules and fields must match those the inputs were collected
// with, or results land on the wrong rules.
bool QVSearchPeriodFilter::matchesInputs(const QVariantMap& inputs) const
{
    const QVariantList results = inputs.value(QStringLiteral("r")).toList();
    const QVariantMap dayValues = inputs.value(QStringLiteral("d")).toMap();
    // The empty map stands in for the document, which no branch reads once both results and dates
    // are supplied.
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
    // Reuses a result noted during evaluation and tests only what a short cut passed over. In
    // AND(today, OR(A, B)) with A true, B was never tested, yet the record is Unknown, so B is
    // tested here.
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
        // Must skip the same rules as evaluateNode, since a skipped rule has no place in the
        // results.
        if (!UtilitiesStrings::comparisonHasValue(node))
            return;
        switch (ruleKind(node, fieldsData)) {
        case RuleKind::KnownDay: {
            const QString keyPath =
                periodKeyPath(*QVSearch::descriptorForRule(node, fieldsData));
            // Several day rules on one field share this entry, as they all read the same date.
            dayValues.insert(keyPath, QVRecordKeys::valueAtKeyPath(document, keyPath));
            break;
        }
        case RuleKind::UnknownDay:
            // The false only holds the rule's position, so that later results keep theirs.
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

// Gives inputs only when the day decides. nullopt therefore covers no rules, a certain match and a
// certain miss alike, and doesn't tell them apart.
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

// Answers inclusion and collects the day inputs in one go, without testing a rule twice. True with
// empty inputs means the record matches on any day; true with inputs means matchesInputs has still
// to decide. The inputs pointer must not be null.
bool QVSearch::checkInclusionWithDayRuleInputs(const std::optional<QVPredicate>& predicate,
                                               const QVariantMap& document,
                                               const QVSearchFieldDescriptors& fieldsData,
                                               std::optional<QVariantMap>* inputs)
{
    // Cleared before any return, so that inputs from an earlier record can't carry over.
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

// Finds a day rule that each matching record must satisfy: the whole predicate or a direct child
// of a top-level AND. AND(today, text) gives the today rule, but OR(today, text) gives nothing,
// since a record may match on its text alone. The first one found is returned.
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

// True when the field's value alone settles the rule, so that testRuleOnStoredValue can answer
// without the document. Date fields are ruled out, because testValue has no branch for dates.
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

// Converts the constant once, so that many stored numbers can be compared through testStoredNumber
// without converting it each time. nullopt means this route doesn't apply to the rule or that
// numberConstantRules gave no number.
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

// Does no checks of its own: the constant should come from storedNumberRuleConstant for the same
// rule.
bool QVSearch::testStoredNumber(const QVPredicate& rule, double value, double constant)
{
    return compareNumbersRules(rule.predicateOperatorType(), value, constant);
}

// Tests one comparison directly, without the Unknown outcome or the skipping of rules that
// evaluateNode applies. A group gives false.
bool QVSearch::shouldIncludeDocument(const QVariantMap& document, const QVPredicate& predicate,
                                     const QVSearchFieldDescriptors& fieldsData)
{
    return predicate.isComparison() && testRule(document, predicate, fieldsData);
}
