/*
 * Turns an archived tree of search rules into a QVPredicate. decodePredicate has decodeRootObject
 * resolve the archive into nested maps tagged with "$classname"; a KeyedPredicateReader then walks
 * them, with predicate calling itself for groups and expressionValue reading both sides of a
 * comparison. Reading is all or nothing: the first problem is kept in the reader's failure text,
 * ends the recursion and is reported by decodePredicate.
 */
#include "utilities/LegacyKeyedArchive.h"

#include "foundation/QVError.h"

#include <QtCore/QDebug>

namespace qv {

namespace {

struct KeyedPredicateReader
{
    QVError* error = nullptr;
    QString failure;

    // Returns false so that a bool method can record the reason and give up in one statement.
    bool fail(const QString& detail)
    {
        if (failure.isEmpty())
            failure = detail;
        return false;
    }

    // Empty for a value that is not a map and for a map without a class name.
    static QString classOf(const QVariant& object)
    {
        return object.toMap().value(QStringLiteral("$classname")).toString();
    }

    // An expression's value: a constant as it is; a function (the rule editor only ever
    // stores the current date there) as "$now", which the statement builder reads as the time
    // of the search; a key path as its text.
    bool expressionValue(const QVariant& expression, QVariant* out)
    {
        if (expression.typeId() != QMetaType::QVariantMap)
            return fail(QStringLiteral("an expression is not an object"));
        const QVariantMap fields = expression.toMap();
        const QString kind = classOf(expression);
        // The key's presence is tested, not its value: an archived null decodes to an invalid
        // QVariant and is still a constant.
        if (fields.contains(QStringLiteral("NSConstantValue"))) {
            *out = fields.value(QStringLiteral("NSConstantValue"));
            return true;
        }
        if (kind.contains(u"Function") ||
            fields.value(QStringLiteral("NSExpressionType")).toLongLong() == 4 ||
            fields.contains(QStringLiteral("NSSelectorName"))) {
            *out = QStringLiteral("$now");
            return true;
        }
        if (fields.value(QStringLiteral("NSKeyPath")).typeId() == QMetaType::QString) {
            *out = fields.value(QStringLiteral("NSKeyPath"));
            return true;
        }
        return fail(QStringLiteral("an expression of the class \"%1\" is not read").arg(kind));
    }

    // Recursion needs no depth limit of its own, because the decoder has already refused cycles
    // and overly deep nesting.
    std::optional<QVPredicate> predicate(const QVariant& object)
    {
        if (object.typeId() != QMetaType::QVariantMap) {
            fail(QStringLiteral("a rule is not an object"));
            return std::nullopt;
        }
        const QVariantMap fields = object.toMap();
        const QString kind = classOf(object);
        if (kind == u"NSCompoundPredicate") {
            const QVariant type = fields.value(QStringLiteral("NSCompoundPredicateType"));
            const qlonglong code = type.toLongLong();
            // A missing type would also convert to 0, so its validity is tested apart from the
            // range.
            if (!type.isValid() || code < QVPredicate::NotPredicateType ||
                code > QVPredicate::OrPredicateType) {
                fail(QStringLiteral("a group has no known type"));
                return std::nullopt;
            }
            const QVariant children = fields.value(QStringLiteral("NSSubpredicates"));
            // A missing or null list passes and gives a group with no rules; a value of another
            // type is refused, since toList could quietly lose it.
            if (children.isValid() && !children.isNull() &&
                children.typeId() != QMetaType::QVariantList) {
                fail(QStringLiteral("a group's rules are not a list"));
                return std::nullopt;
            }
            QList<QVPredicate> subpredicates;
            for (const QVariant& child : children.toList()) {
                auto sub = predicate(child);
                // One unreadable rule fails the whole group, as leaving it out would change what
                // the search matches.
                if (!sub)
                    return std::nullopt;
                subpredicates.append(std::move(*sub));
            }
            return QVPredicate::compound(int(code), std::move(subpredicates));
        }
        if (kind == u"NSComparisonPredicate") {
            const QVariant operatorObject = fields.value(QStringLiteral("NSPredicateOperator"));
            const QVariant operatorType =
                operatorObject.toMap().value(QStringLiteral("NSOperatorType"));
            // A missing operator type would otherwise convert to 0 and pass for a real operator
            // code.
            if (operatorObject.typeId() != QMetaType::QVariantMap || !operatorType.isValid()) {
                fail(QStringLiteral("a rule has no operator"));
                return std::nullopt;
            }
            QVariant left;
            QVariant right;
            if (!expressionValue(fields.value(QStringLiteral("NSLeftExpression")), &left) ||
                !expressionValue(fields.value(QStringLiteral("NSRightExpression")), &right))
                return std::nullopt;
            // The left side becomes the field name, so a constant such as the number 5 is refused
            // here; the right side may hold a value of any type, or none.
            if (left.typeId() != QMetaType::QString) {
                fail(QStringLiteral("a rule names no field"));
                return std::nullopt;
            }
            return QVPredicate::comparison(left.toString(), int(operatorType.toLongLong()), right);
        }
        fail(QStringLiteral("a rule of the class \"%1\" is not read")
                 .arg(kind.isEmpty() ? QStringLiteral("(none)") : kind));
        return std::nullopt;
    }
};

} // namespace

std::optional<QVPredicate> LegacyKeyedArchive::decodePredicate(const QByteArray& data,
                                                               QVError* error)
{
    // On failure decodeRootObject has already filled in the error, so nothing is added here. A
    // null root object still counts as decoded and is refused by predicate as not being an object.
    const auto root = decodeRootObject(data, error);
    if (!root)
        return std::nullopt;
    KeyedPredicateReader reader;
    auto result = reader.predicate(*root);
    if (!result) {
        qWarning().noquote() << "saved search rules not read:" << reader.failure;
        // Code 2 marks an archive that was decoded but whose rules were not understood; a failure
        // to decode the archive itself carries code 1.
        QVError::set(error, errorDomain, 2,
                     QStringLiteral("The saved search cannot be read: %1.").arg(reader.failure));
    }
    return result;
}

} // namespace qv
