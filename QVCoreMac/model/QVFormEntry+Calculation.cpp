#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "docstore/model/JSONDate.h"
#include "formula/MathParser.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

namespace {

QMutex g_calculatorLock;
QVFormEntry::Calculator g_calculator;

// Formula results as the formula field's `formulaReturnType` asks for them.
enum ReturnType
{
    NumberResult = 0,
    TextResult = 1,
    DateResult = 2,
    URLResult = 3,
};

QString referenceTo(const QString& fieldID)
{
    return u'[' + fieldID + u']';
}

// The name under which a referenced field's value is handed to the parser: names there are
// upper-case letters, digits and underscores only.
QString variableNameFor(const QString& fieldID)
{
    QString name = QStringLiteral("QVFIELD_");
    for (const QChar c : fieldID)
        name += c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper() : QChar(u'_');
    return name;
}

double secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// A stored value as the formula language sees it: numbers as numbers, dates as seconds since
// 1970, texts as texts, nothing as empty.
FormulaValue formulaValueOf(const QVariant& value, const QVField& field)
{
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? FormulaValue(secondsSince1970(date)) : FormulaValue();
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        if (const QDateTime date =
                docstore::JSONDate::fromText(map.value(QStringLiteral("date")).toString());
            date.isValid())
            return secondsSince1970(date);
        if (map.contains(QStringLiteral("title")))
            return map.value(QStringLiteral("title")).toString();
        if (map.contains(QStringLiteral("name")))
            return map.value(QStringLiteral("name")).toString();
        return {};
    }
    if (value.typeId() == QMetaType::Bool)
        return FormulaValue::boolean(value.toBool());
    if (StringExtensions::isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        // A calculation that returns dates keeps them as date texts.
        if (field.isCalculationField() && field.formulaReturnType() == DateResult)
            if (const QDateTime date = docstore::JSONDate::fromText(value.toString());
                date.isValid())
                return secondsSince1970(date);
        return value.toString();
    }
    return {};
}

// The field's formula evaluated against the record's current values; a formula that fails
// has no result.
QVariant evaluatedFormula(QVFormEntry& record, QVField& calculation, QVForm& form)
{
    QString expression = calculation.formula();
    if (expression.trimmed().isEmpty())
        return {};
    MathParser& parser = MathParser::sharedParser();
    QStringList variables;
    for (const auto& field : form.fields()) {
        const QString reference = referenceTo(field->documentID());
        if (!expression.contains(reference))
            continue;
        const QString name = variableNameFor(field->documentID());
        expression.replace(reference, name);
        variables.append(name);
        parser.setVariable(name, formulaValueOf(record.valueForField(field), *field));
    }
    QVariant result;
    try {
        parser.setExpression(expression);
        switch (calculation.formulaReturnType()) {
        case DateResult:
            if (const QDateTime date = parser.dateEvaluate(); date.isValid())
                result = date;
            break;
        case TextResult:
        case URLResult:
            if (const FormulaValue value = parser.evaluate(); !value.isEmpty())
                result = value.toText();
            break;
        default:
            if (const FormulaValue value = parser.evaluate(); !value.isEmpty())
                result = value.toNumber();
            break;
        }
    } catch (const ParserException&) {
        result = QVariant();
    }
    for (const QString& name : variables)
        parser.deleteVar(name);
    return result;
}

} // namespace

void QVFormEntry::setCalculator(Calculator calculator)
{
    QMutexLocker lock(&g_calculatorLock);
    g_calculator = std::move(calculator);
}

void QVFormEntry::updateCalculationResultForField(const std::shared_ptr<QVField>& field)
{
    if (!field)
        return;
    Calculator calculator;
    {
        QMutexLocker lock(&g_calculatorLock);
        calculator = g_calculator;
    }
    if (calculator)
        calculator(*this, field);
    else
        recalculateDependentsOfField(field, true);
}

void QVFormEntry::updateCalculationField(const std::shared_ptr<QVField>& field)
{
    const auto form = this->form();
    if (!field || !form || field->fieldType() != u"calc")
        return;
    setValue(evaluatedFormula(*this, *field, *form), field);
}
