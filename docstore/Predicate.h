#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QVError;

namespace docstore {

// A condition over a document's properties: comparisons of key paths, constants and
// `$variables` (bound when evaluated), combined with AND, OR and NOT.
//
// Text form (keywords in any case):
//   linkToForm == $formId
//   linkFromForm == $formId and type = 'QVLinkRecord'
//   (recordCount > 0 && hideWhenLinked = NO) || NOT values.f1 != "x"
// Operators: == = != <> < <= =< > >= =>; AND &&, OR ||, NOT !; constants: 'text', "text",
// numbers, YES/TRUE, NO/FALSE, NULL/NIL; TRUEPREDICATE, FALSEPREDICATE.
//
// Comparison: a missing property is null. Numbers (and booleans, as 0 and 1) compare by value,
// texts by exact equality and by the key collation for order, null equals only null; values of
// different kinds are unequal and never ordered (every ordering comparison is then false).
class Predicate
{
public:
    enum class Type
    {
        True,
        False,
        Comparison,
        And,
        Or,
        Not
    };
    enum class Operator
    {
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual
    };
    struct Operand
    {
        enum class Kind
        {
            KeyPath,
            Constant,
            Variable
        };
        Kind kind = Kind::Constant;
        QString name; // key path or variable name (without "$")
        QVariant constant;

        static Operand keyPath(const QString& path) { return {Kind::KeyPath, path, {}}; }
        static Operand value(const QVariant& v) { return {Kind::Constant, {}, v}; }
        static Operand variable(const QString& name) { return {Kind::Variable, name, {}}; }
    };

    Predicate() = default; // TRUEPREDICATE
    static Predicate comparison(const Operand& left, Operator op, const Operand& right);
    static Predicate allOf(const QList<Predicate>& predicates);
    static Predicate anyOf(const QList<Predicate>& predicates);
    static Predicate negation(const Predicate& predicate);
    static Predicate constant(bool value);

    // Parses the text form; nothing (and *error, 400) when it is not well formed.
    static std::optional<Predicate> parse(const QString& format, QVError* error = nullptr);

    Type type() const { return m_type; }
    // Names of the variables used, each once.
    QStringList variableNames() const;
    bool evaluate(const QVariantMap& object, const QVariantMap& variables = {}) const;
    // With variables unknown: false when no binding can make the predicate true, true when
    // every binding does, nothing when it depends on them.
    std::optional<bool> evaluateWithoutVariables(const QVariantMap& object) const;

    // The comparison rule, public for the query layer and tests.
    static bool compare(const QVariant& left, Operator op, const QVariant& right);

private:
    std::optional<bool> evaluate(const QVariantMap& object, const QVariantMap* variables) const;

    Type m_type = Type::True;
    Operator m_operator = Operator::Equal;
    Operand m_left;
    Operand m_right;
    QList<Predicate> m_children;
};

} // namespace docstore
