#include "model/QVAggregateResult.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVJoinView.h"

#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "formula/FormulaReferences.h"
#include "formula/MathParser.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <cmath>

namespace {

QMutex g_calculatorLock;
QVFormEntry::Calculator g_calculator;

// Formula results as the formula field's `formulaReturnType` asks for them; any other value is
// handled as text.
enum ReturnType
{
    NumberResult = 0,
    TextResult = 1,
    DateResult = 2,
    URLResult = 3,
};

using FieldPtrCalculation = std::shared_ptr<QVField>;
using RecordPtr = std::shared_ptr<QVFormEntry>;

// The (record, field) pairs being computed on this thread. A calculation that meets one of them
// again, itself included, directly or through other fields and linked records, reads it as
// empty instead of recursing without end.
thread_local QSet<QString> t_inProgress;

// The (record, field) pairs computed during the current calculation pass, and how deeply
// passes are nested on this thread.
thread_local QSet<QString> t_computedInPass;
thread_local int t_passDepth = 0;

QString progressKey(const QVFormEntry& record, const QVField& field)
{
    return record.documentID() + u'\n' + field.documentID();
}

// What the formula sees for a missing value: the empty text.
FormulaValue emptyText()
{
    return FormulaValue(QString());
}

double secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

bool isEmptyValueCalculation(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    return value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
}

bool isDateFieldType(const QString& type)
{
    return type == u"date" || type == u"date_time" || type == u"time";
}

// A number held by a value: numbers, and booleans as 0 and 1.
std::optional<FormulaValue> numberValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return FormulaValue::boolean(value.toBool());
    if (StringExtensions::isNumber(value)) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<FormulaValue>(number) : std::nullopt;
    }
    return std::nullopt;
}

// One evaluation of one calculation field for one record: the values its references name,
// bound as parser variables. Values are never written into the formula text, so no value can
// change the formula's syntax, however it reads (quotes, separators, escapes, "$now", a
// negative number after an operator) and whatever the locale's decimal separator.
class Evaluation
{
public:
    Evaluation(QVFormEntry& record, const FieldPtrCalculation& field) : m_record(record), m_field(field) {}

    // The expression for the parser; none when a reference names a field that is not stored.
    std::optional<QString> expression();
    const QList<std::pair<QString, FormulaValue>>& bindings() const { return m_bindings; }

private:
    // The variable for a reference's inside, bound on first use; none leaves the reference in
    // the text (the parser then rejects the formula).
    std::optional<QString> variableForReference(const QString& inside);
    std::optional<FormulaValue> valueForReference(const FormulaReferences::Parts& parts);
    FormulaValue valueFromRecord(QVFormEntry* source, const FieldPtrCalculation& referenced);
    FormulaValue calculatedValue(QVFormEntry& source, const FieldPtrCalculation& referenced);
    std::optional<FormulaValue> aggregate(const FieldPtrCalculation& linkField, const FieldPtrCalculation& referenced,
                                          const QString& word);
    QList<RecordPtr> recordsThroughLink(const FieldPtrCalculation& linkField);
    QString bind(const FormulaValue& value);

    QVFormEntry& m_record;
    FieldPtrCalculation m_field;
    QHash<QString, QString> m_variables;
    QList<std::pair<QString, FormulaValue>> m_bindings;
    bool m_unknownField = false;
};

QString Evaluation::bind(const FormulaValue& value)
{
    // Upper-case letters, digits and "_" only: the parser's names. No function has this prefix.
    const QString name = QStringLiteral("QV_REF_%1").arg(m_bindings.size() + 1);
    m_bindings.append({name, value});
    return name;
}

std::optional<QString> Evaluation::expression()
{
    QString text;
    for (const auto& piece : FormulaReferences::scan(m_field->formula())) {
        if (!piece.isReference) {
            text += piece.text;
            continue;
        }
        const auto name = variableForReference(piece.text);
        text += name ? *name : u'[' + piece.text + u']';
    }
    if (m_unknownField)
        return std::nullopt;
    text = FormulaReferences::withoutTokenSeparators(text);
    // "$now" outside quoted text is the time of the evaluation.
    QString result;
    bool inQuotes = false;
    QString now;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'"' && (i == 0 || text.at(i - 1) != u'\\'))
            inQuotes = !inQuotes;
        if (!inQuotes && QStringView(text).mid(i).startsWith(u"$now")) {
            if (now.isEmpty())
                now = bind(secondsSince1970(IcuSupport::now()));
            result += now;
            i += 3;
            continue;
        }
        result += text.at(i);
    }
    return result;
}

std::optional<QString> Evaluation::variableForReference(const QString& inside)
{
    if (const auto known = m_variables.constFind(inside); known != m_variables.constEnd())
        return *known;
    const auto parts = FormulaReferences::split(inside);
    if (!parts.valid || parts.fieldID == u"(null)" ||
        (parts.hasLink() && parts.linkFieldID == u"(null)"))
        return std::nullopt;
    const auto value = valueForReference(parts);
    if (!value)
        return std::nullopt;
    const QString name = bind(*value);
    m_variables.insert(inside, name);
    return name;
}

std::optional<FormulaValue> Evaluation::valueForReference(const FormulaReferences::Parts& parts)
{
    const auto factory = m_record.factory();
    if (!factory)
        return std::nullopt;
    // Looked up without creating: an identifier that is not stored never becomes a document.
    const auto referenced = factory->modelForDocumentID<QVField>(parts.fieldID);
    if (!referenced || referenced->isDocumentDeleted()) {
        qWarning("Calculation field %s: reference [%s] names no field; the result is removed",
                 qPrintable(m_field->documentID()), qPrintable(parts.inside()));
        m_unknownField = true;
        return std::nullopt;
    }
    if (!parts.hasLink())
        return valueFromRecord(&m_record, referenced);
    const auto linkField = factory->modelForDocumentID<QVField>(parts.linkFieldID);
    if (!linkField || linkField->isDocumentDeleted()) {
        qWarning("Calculation field %s: reference [%s] names no link field; the result is removed",
                 qPrintable(m_field->documentID()), qPrintable(parts.inside()));
        m_unknownField = true;
        return std::nullopt;
    }
    if (linkField->linkToFormType() == u"toOne" && linkField->fieldType() != u"table") {
        const auto linked = m_record.linkedRecordsForField(linkField);
        const RecordPtr source = linked && !linked->isEmpty() ? linked->first() : nullptr;
        return valueFromRecord(source.get(), referenced);
    }
    if (const auto result = aggregate(linkField, referenced, parts.aggregate))
        return result;
    // A kind the aggregate computation does not know: the reference reads as without a record.
    return valueFromRecord(nullptr, referenced);
}

QList<RecordPtr> Evaluation::recordsThroughLink(const FieldPtrCalculation& linkField)
{
    const auto self = std::dynamic_pointer_cast<QVFormEntry>(m_record.shared_from_this());
    if (linkField->fieldType() == u"table") {
        // The sub-records in any order: an aggregate does not depend on it.
        return self ? linkField->unsortedRecordsForRecord(self) : QList<RecordPtr>();
    }
    if (linkField->linkToFormType() == u"join") {
        const auto joinFrom =
            std::dynamic_pointer_cast<QVField>(linkField->toOne(QStringLiteral("joinFromField")));
        const auto joinTo =
            std::dynamic_pointer_cast<QVField>(linkField->toOne(QStringLiteral("joinToField")));
        const auto target = linkField->linkToForm();
        if (!joinFrom || !joinTo || !target)
            return {};
        const QVariant value = m_record.valueForField(joinFrom);
        if (isEmptyValueCalculation(value))
            return {};
        return QVJoinView::recordsForJoinValue(target, value, *joinTo);
    }
    // The list the link query returns, held here for the aggregate.
    const auto linked = m_record.linkedRecordsForField(linkField);
    return linked ? *linked : QList<RecordPtr>();
}

std::optional<FormulaValue> Evaluation::aggregate(const FieldPtrCalculation& linkField,
                                                  const FieldPtrCalculation& referenced, const QString& word)
{
    const auto form = m_record.form();
    if (!form)
        return std::nullopt;
    const QString lower = word.toLower();
    QString kind = word;
    if (lower == u"total")
        kind = QStringLiteral("sum");
    else if (lower == u"average" || lower == u"avg")
        kind = QStringLiteral("avg");
    else if (lower == u"minimum" || lower == u"min")
        kind = QStringLiteral("min");
    else if (lower == u"maximum" || lower == u"max")
        kind = QStringLiteral("max");
    const QList<RecordPtr> records = recordsThroughLink(linkField);
    // Calculations of the linked records are brought up to date before they are summed.
    if (referenced->fieldType() == u"calc")
        for (const auto& record : records)
            if (record)
                calculatedValue(*record, referenced);
    QVariantList entries;
    entries.reserve(records.size());
    for (const auto& record : records)
        entries.append(QVariant::fromValue(docstore::ModelPtr(record)));
    const auto result = QVAggregateResult::compute(*form, referenced, kind, entries);
    if (!result)
        return std::nullopt;
    return FormulaValue(*result);
}

FormulaValue Evaluation::calculatedValue(QVFormEntry& source, const FieldPtrCalculation& referenced)
{
    if (t_inProgress.contains(progressKey(source, *referenced)))
        return emptyText();
    if (referenced->fieldType() == u"calc")
        source.updateCalculationField(referenced);
    const QVariant value = source.valueForField(referenced);
    switch (referenced->formulaReturnType()) {
    case TextResult:
        return isEmptyValueCalculation(value) ? emptyText() : FormulaValue(value.toString());
    case DateResult: {
        QDateTime date = value.typeId() == QMetaType::QDateTime
                             ? value.toDateTime()
                             : docstore::JSONDate::fromText(value.toString());
        return date.isValid() ? FormulaValue(secondsSince1970(date)) : FormulaValue(0.0);
    }
    default:
        if (const auto number = numberValue(value))
            return *number;
        return isEmptyValueCalculation(value) ? emptyText() : FormulaValue(value.toString());
    }
}

FormulaValue Evaluation::valueFromRecord(QVFormEntry* source, const FieldPtrCalculation& referenced)
{
    if (!source)
        return referenced->fieldType() == u"check_mark" ? FormulaValue::integer(0) : emptyText();
    const QString type = referenced->fieldType();
    if (type == u"calc" || type == u"script")
        return calculatedValue(*source, referenced);
    const QVariant value = source->valueForField(referenced);
    if (isDateFieldType(type)) {
        const QDateTime date =
            value.typeId() == QMetaType::QVariantMap
                ? docstore::JSONDate::fromText(value.toMap().value(QStringLiteral("date")).toString())
                : QDateTime();
        return date.isValid() ? FormulaValue(secondsSince1970(date)) : emptyText();
    }
    if (type == u"check_mark")
        return FormulaValue::integer(value.toBool() ? 1 : 0);
    if (!value.isValid() || value.isNull())
        return emptyText();
    if (value.typeId() == QMetaType::QString)
        return FormulaValue(value.toString());
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? FormulaValue(secondsSince1970(date)) : emptyText();
    }
    if (const auto number = numberValue(value))
        return *number;
    // A structured value (a location, a contact, a list) has no formula form.
    return FormulaValue();
}

// The parser's result stored as the field's result type asks.
QVariant storedResult(MathParser& parser, const QVField& field)
{
    switch (field.formulaReturnType()) {
    case NumberResult: {
        const FormulaValue value = parser.evaluate();
        if (!value.isNumber() || !std::isfinite(value.toNumber()))
            return {};
        // + 0.0 makes a negative zero (0 * -1, CEIL(-0.5)) a zero, which is not shown as "-0".
        return value.toNumber() + 0.0;
    }
    case DateResult: {
        // A date the store has no form for (before year 0, after 9999) would be ignored by
        // setValue, leaving the previous result in place: it is no result.
        const QDateTime date = parser.dateEvaluate();
        return docstore::JSONDate::toText(date).isEmpty() ? QVariant() : QVariant(date);
    }
    default: {
        // A number is written in the field's number style; NaN and the infinities are no
        // result, as for a number result, rather than "NaN" or "∞".
        const FormulaValue value = parser.evaluate();
        if (value.isEmpty())
            return {};
        if (!value.isNumber())
            return value.text();
        if (!std::isfinite(value.toNumber()))
            return {};
        return field.fieldNumberFormatter().stringFromNumber(value.toNumber() + 0.0);
    }
    }
}

// Removes the pair from the in-progress set when the evaluation ends, however it ends.
class InProgress
{
public:
    explicit InProgress(QString key) : m_key(std::move(key)) { t_inProgress.insert(m_key); }
    ~InProgress() { t_inProgress.remove(m_key); }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    QString m_key;
};

} // namespace

void QVFormEntry::updateCalculationField(const std::shared_ptr<QVField>& field)
{
    if (!field || field->fieldType() != u"calc")
        return;
    const QVariant formula = field->valueForKey(QStringLiteral("formula"));
    if (!formula.isValid() || formula.isNull())
        return;
    if (field->valueForKey(QStringLiteral("dontRecalculate")).toBool() &&
        !isEmptyValueCalculation(mutableValues().value(field->documentID())))
        return;
    const QString key = progressKey(*this, *field);
    if (t_inProgress.contains(key) || t_computedInPass.contains(key))
        return;
    CalculationPass pass;
    InProgress guard(key);

    // Every value is read, and every calculation it depends on computed, before the shared
    // parser is touched: those computations use the parser themselves.
    Evaluation evaluation(*this, field);
    const auto expression = evaluation.expression();
    if (!expression) {
        setValue(QVariant(), field);
        t_computedInPass.insert(key);
        return;
    }
    MathParser& parser = MathParser::sharedParser();
    parser.setLocale(QLocale(IcuSupport::currentLocaleName()));
    parser.setLocaleSpecificDecimals(true);
    QVariant result;
    try {
        for (const auto& [name, value] : evaluation.bindings())
            parser.setVariable(name, value);
        parser.setExpression(*expression);
        result = storedResult(parser, *field);
    } catch (const ParserException& exception) {
        qWarning("invalid formula - unable to parse: %s", qPrintable(exception.description()));
        result = QVariant();
    } catch (const std::exception& exception) {
        qWarning("invalid formula - unable to parse: %s", exception.what());
        result = QVariant();
    }
    for (const auto& binding : evaluation.bindings())
        parser.deleteVar(binding.first);
    setValue(result, field);
    t_computedInPass.insert(key);
}

QVFormEntry::CalculationPass::CalculationPass()
{
    ++t_passDepth;
}

QVFormEntry::CalculationPass::~CalculationPass()
{
    if (--t_passDepth == 0)
        t_computedInPass.clear();
}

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
