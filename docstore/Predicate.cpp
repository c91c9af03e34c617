/*
 * Builds predicate trees and evaluates them against a document's properties. Evaluation walks the
 * tree recursively: comparisons resolve their two operands to values and pass them to compare, and
 * AND, OR and NOT combine the results. The outcome has three states, true, false and unknown,
 * where unknown arises only when no variable map is given. Both public ways to evaluate share that
 * one walk and differ in whether they supply the map.
 */
#include "docstore/Predicate.h"

#include "docstore/Collation.h"
#include "docstore/NumberTypes.h"

namespace docstore {

namespace {

enum class ValueKind
{
    Null,
    Number,
    String,
    List,
    Map
};

// Booleans count as numbers, which lets true equal 1. An invalid variant, as a missing property
// gives, falls through to Null along with types not listed.
ValueKind kindOfPredicate(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool || isStoredNumberType(v))
        return ValueKind::Number;
    switch (v.typeId()) {
    case QMetaType::QString:
        return ValueKind::String;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return ValueKind::List;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return ValueKind::Map;
    default:
        return ValueKind::Null;
    }
}

QVariant asNumber(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool ? QVariant(qlonglong(v.toBool() ? 1 : 0)) : v;
}

// Steps through nested maps: "values.f1" looks up values, then f1 inside it. A missing step, or
// one into a list or plain value, gives an invalid variant. A key that itself contains a dot
// cannot be reached.
QVariant valueAtKeyPath(const QVariantMap& object, const QString& path)
{
    const QStringList steps = path.split(QLatin1Char('.'));
    QVariant current = object;
    for (const QString& step : steps) {
        if (current.typeId() == QMetaType::QVariantMap)
            current = current.toMap().value(step);
        else if (current.typeId() == QMetaType::QVariantHash)
            current = current.toHash().value(step);
        else
            return {};
    }
    return current;
}

} // namespace

Predicate Predicate::comparison(const Operand& left, Operator op, const Operand& right)
{
    Predicate p;
    p.m_type = Type::Comparison;
    p.m_left = left;
    p.m_operator = op;
    p.m_right = right;
    return p;
}

Predicate Predicate::allOf(const QList<Predicate>& predicates)
{
    Predicate p;
    p.m_type = Type::And;
    p.m_children = predicates;
    return p;
}

Predicate Predicate::anyOf(const QList<Predicate>& predicates)
{
    Predicate p;
    p.m_type = Type::Or;
    p.m_children = predicates;
    return p;
}

Predicate Predicate::negation(const Predicate& predicate)
{
    Predicate p;
    p.m_type = Type::Not;
    p.m_children = {predicate};
    return p;
}

Predicate Predicate::constant(bool value)
{
    Predicate p;
    p.m_type = value ? Type::True : Type::False;
    return p;
}

// Names come in order of first appearance, left operand before right.
QStringList Predicate::variableNames() const
{
    QStringList names;
    const auto add = [&](const Operand& o) {
        if (o.kind == Operand::Kind::Variable && !names.contains(o.name))
            names.append(o.name);
    };
    if (m_type == Type::Comparison) {
        add(m_left);
        add(m_right);
    }
    for (const Predicate& child : m_children)
        for (const QString& name : child.variableNames())
            if (!names.contains(name))
                names.append(name);
    return names;
}

bool Predicate::compare(const QVariant& left, Operator op, const QVariant& right)
{
    const ValueKind kl = kindOfPredicate(left);
    const ValueKind kr = kindOfPredicate(right);
    const bool ordering = op != Operator::Equal && op != Operator::NotEqual;
    // Text "5" against number 5 is unequal, and neither less nor greater. So with a missing, "a >=
    // 5" is false while "NOT a < 5" is true; the two are not interchangeable.
    if (kl != kr)
        return op == Operator::NotEqual;
    int c = 0;
    switch (kl) {
    case ValueKind::Null:
        // Even null <= null is false, although null == null is true.
        if (ordering)
            return false;
        break;
    case ValueKind::Number:
        c = Collation::compare(asNumber(left), asNumber(right));
        break;
    case ValueKind::String:
        // Equality needs only zero or non-zero, so the 1 for differing texts implies no order.
        if (ordering)
            c = Collation::compareStrings(left.toString(), right.toString());
        else
            c = left.toString() == right.toString() ? 0 : 1;
        break;
    case ValueKind::List:
    case ValueKind::Map:
        if (ordering)
            return false;
        c = Collation::compare(left, right);
        break;
    }
    switch (op) {
    case Operator::Equal:
        return c == 0;
    case Operator::NotEqual:
        return c != 0;
    case Operator::Less:
        return c < 0;
    case Operator::LessOrEqual:
        return c <= 0;
    case Operator::Greater:
        return c > 0;
    case Operator::GreaterOrEqual:
        return c >= 0;
    }
    return false;
}

// A null map means the variables are unknown, and a comparison that uses one gives nothing. With a
// map, a name absent from it resolves to an invalid variant and compares as null.
std::optional<bool> Predicate::evaluate(const QVariantMap& object,
                                        const QVariantMap* variables) const
{
    switch (m_type) {
    case Type::True:
        return true;
    case Type::False:
        return false;
    case Type::Comparison: {
        const auto resolve = [&](const Operand& o) -> std::optional<QVariant> {
            switch (o.kind) {
            case Operand::Kind::KeyPath:
                return valueAtKeyPath(object, o.name);
            case Operand::Kind::Constant:
                return o.constant;
            case Operand::Kind::Variable:
                if (!variables)
                    return std::nullopt;
                return variables->value(o.name);
            }
            return QVariant();
        };
        const auto left = resolve(m_left);
        const auto right = resolve(m_right);
        if (!left || !right)
            return std::nullopt;
        return compare(*left, m_operator, *right);
    }
    case Type::And:
    case Type::Or: {
        const bool isAnd = m_type == Type::And;
        // An unknown child does not end the loop, because a later one may still decide: "$x = 1
        // AND type = 'a'" is false for type 'b' whatever $x is. With no children, AND is true and
        // OR is false.
        bool unknown = false;
        for (const Predicate& child : m_children) {
            const auto r = child.evaluate(object, variables);
            if (!r)
                unknown = true;
            else if (*r != isAnd)
                return !isAnd; // a false in AND, a true in OR decides
        }
        if (unknown)
            return std::nullopt;
        return isAnd;
    }
    case Type::Not: {
        if (m_children.isEmpty())
            return false;
        const auto r = m_children.first().evaluate(object, variables);
        if (!r)
            return std::nullopt;
        return !*r;
    }
    }
    return false;
}

bool Predicate::evaluate(const QVariantMap& object, const QVariantMap& variables) const
{
    // With a map present no comparison is unknown, so the fallback does not hide an undecided
    // result.
    return evaluate(object, &variables).value_or(false);
}

std::optional<bool> Predicate::evaluateWithoutVariables(const QVariantMap& object) const
{
    return evaluate(object, nullptr);
}

} // namespace docstore
