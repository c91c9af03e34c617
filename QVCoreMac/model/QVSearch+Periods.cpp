/*
 * Turns rules about the current day into ranges of UTC timestamp text, so that a stored date can
 * be tested by plain string comparison. The entry point first looks for a day rule anywhere in the
 * tree and builds a filter only if there is one. The filter then walks the same tree, resolves
 * each day rule through the token parser and keeps the results for lookup by rule. Ranges are
 * fixed from the `now` passed in, so a filter kept past midnight still describes the earlier day.
 */
#include "model/QVSearch.h"
#include "model/QVSearch+Internal.h"

#include "model/QVRecordKeys.h"
#include "utilities/DateUtilities.h"

#include <QtCore/QDateTime>

#include <functional>

namespace {

using searchrules::isDayRule;
using searchrules::periodKeyPath;

QString jsonDateText(const QDateTime& date)
{
    // Fixed width, largest unit first and a single zone make text order equal time order. A
    // midnight two hours ahead of UTC is written as 22:00:00.000Z of the previous day.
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
    // The key is built from content, so an equal copy of a rule finds the same entry. The
    // separator keeps neighbouring parts apart: "a" then "bc" must not equal "ab" then "c".
    return rule.fieldID() + QChar(0x1f) + rule.fieldName() + QChar(0x1f) +
           QString::number(rule.predicateOperatorType()) + QChar(0x1f) +
           rule.constantValue().toString();
}

} // namespace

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
    // An empty text sorts before every bound, so without this test it would pass a condition that
    // has only an upper bound.
    if (text.isEmpty())
        return false;
    // Both ends are inclusive, and an empty bound leaves that side open.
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
            // Reads m_fields because the `fields` parameter has already been moved from. A rule
            // that cannot be resolved is stored too, as an empty condition.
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
    // An empty result can mean either an unknown rule or a day rule that could not be resolved.
    return m_conditions.value(ruleKey(rule));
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
    // With no day rule the answer does not depend on `now`, and recordIDsMatchingRules then keeps
    // every row without a further check.
    if (!hasDayRule(*predicate))
        return std::nullopt;
    return QVSearchPeriodFilter(*predicate, fieldsData, now);
}

// Gives nothing when the rule is not a day rule, its field or key path cannot be found, or its
// token is unknown.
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
    // This operator carries its meaning itself, so the rule's constant is not read.
    if (predicate.predicateOperatorType() == QVPredicate::IsToday)
        return day(0);

    const QString token = predicate.constantValue().toString();
    auto unit = [&](int years, int months, int weeks, auto start, auto end) {
        // Shift first, then widen to the whole unit: on 15 March a shift of -1 month gives 15
        // February, hence the range from the start to the end of February.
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
    // Bounds are inclusive, so "after today" has to start at the beginning of tomorrow.
    if (token == u"$gttoday")
        return QVSearchPeriodCondition{
            keyPath,
            jsonDateText(D::beginningOfDayForDate(D::dateByAddingToDate(now, 0, 0, 0, 1, 0, 0, 0))),
            {}};
    if (token == u"$letoday")
        return QVSearchPeriodCondition{keyPath, {}, upperBoundText(D::endOfDayForDate(now))};
    // For the same reason "before today" ends with yesterday's last millisecond.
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
