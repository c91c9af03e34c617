/*
 * Converts formulas between stored keys, field names and tokens, finds which fields depend on
 * which, and writes calculated results into records. A formula refers to a field as its key in
 * square brackets, and pieces may be separated by "|". After a formula change,
 * `updateFieldValuesForFormulaUpdate` runs through the form's records in one transaction; each
 * passes through `didFetchObject` to `recalculateFieldValueForFormEntry`. That method hands
 * formulas with references to the field values and evaluates the others itself through
 * `formulaResult`. References that match no field are dropped by the conversions.
 */
#include "legacystore/model/Field.h"

#include "formula/FormulaValue.h"
#include "formula/MathParser.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/Field.h"
#include "utilities/IcuSupport.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>

namespace legacy {

namespace {

// One pass of the formula scanner: the text before a "[" and the reference up to its "]".
struct FormulaScanPass
{
    QString leading;   // empty: none
    QString reference; // empty: none
};

struct FormulaScan
{
    QList<FormulaScanPass> passes;
    QString rest; // what the loop left unread (trailing white space)
};

// The one scanner every formula conversion uses. White space is skipped before each read, so a
// leading piece never starts with it and a reference keeps only what stands before its "]".
FormulaScan scanLegacyFormula(const QString& text)
{
    // For "[a] + [b]" the first pass has no leading text and the reference "a"; the second has the
    // leading text "+ " and the reference "b". Joined again this reads "[a]+ [b]", as the blank
    // after the first bracket is skipped.
    FormulaScan scan;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    const auto skipSpace = [&] {
        while (pos < n && text.at(pos).isSpace())
            ++pos;
    };
    const auto readUpTo = [&](QChar stop) {
        skipSpace();
        const qsizetype at = text.indexOf(stop, pos);
        // Without the stop character the read runs to the end: "2+3" becomes a single pass with
        // leading text only, and an unclosed "[a" still yields the reference "a".
        const qsizetype end = at < 0 ? n : at;
        const QString read = text.mid(pos, end - pos);
        pos = end;
        return read;
    };
    const auto stepOver = [&](QChar c) {
        const qsizetype before = pos;
        skipSpace();
        if (pos < n && text.at(pos) == c)
            ++pos;
        else
            pos = before;
    };
    for (;;) {
        // Looking ahead with a separate position leaves trailing blanks unread, so they end up in
        // `rest`. Each pass starts with a character that is not blank and consumes at least that
        // one, which is what ends the loop.
        qsizetype probe = pos;
        while (probe < n && text.at(probe).isSpace())
            ++probe;
        if (probe >= n)
            break;
        FormulaScanPass pass;
        pass.leading = readUpTo(u'[');
        stepOver(u'[');
        pass.reference = readUpTo(u']');
        stepOver(u']');
        scan.passes.append(pass);
    }
    scan.rest = text.mid(pos);
    return scan;
}

QHash<QString, std::shared_ptr<Field>> formulaFieldsByKey(const std::shared_ptr<Form>& form)
{
    // Without a form the table stays empty, and the conversions built on it then lose their
    // references. If two fields share a key, the later one replaces the earlier.
    QHash<QString, std::shared_ptr<Field>> table;
    if (!form)
        return table;
    for (const auto& field : form->fields()) {
        if (field)
            table.insert(field->primaryKey(), field);
    }
    return table;
}

QString formulaNowSeconds()
{
    // Seconds since 1970 with six decimals and a point whatever the locale: 1500 milliseconds
    // become "1.500000".
    return QString::asprintf("%f", double(IcuSupport::now().toMSecsSinceEpoch()) / 1000.0);
}

} // namespace

std::optional<LegacyFieldList> Field::fieldsInCalculationFormula(qv::SQLiteDatabase& database)
{
    QSet<QString> references;
    for (const auto& pass : scanLegacyFormula(formula()).passes) {
        if (!pass.reference.isEmpty())
            references.insert(pass.reference);
    }
    // No value means the formula has no references, while an empty list means that it has some but
    // none matched a field. `recalculateFieldValueForFormEntry` relies on the difference to choose
    // its branch.
    if (references.isEmpty())
        return std::nullopt;
    LegacyFieldList result;
    if (const auto owner = form()) {
        // The result follows the order of the form's fields, not the order of the references in
        // the formula.
        for (const auto& field : owner->fieldsInDatabase(database)) {
            if (field && references.contains(field->primaryKey()) && !result.contains(field))
                result.append(field);
        }
    }
    return result;
}

LegacyFieldList Field::calculationFieldsInDatabase(qv::SQLiteDatabase& database)
{
    // The outer call starts with an empty path; the recursion below shares this one set by
    // reference.
    QSet<QString> path;
    return calculationFieldsInDatabase(database, path);
}

LegacyFieldList Field::calculationFieldsInDatabase(qv::SQLiteDatabase& database,
                                                   QSet<QString>& path)
{
    LegacyFieldList result;
    const auto owner = form();
    if (!owner)
        return result;
    // The path holds the keys from the starting field down to this one. The key is taken out again
    // before returning, so a field reachable by two branches is followed on both and can appear
    // twice in the result.
    path.insert(primaryKey());
    // The brackets are part of the search text, so the key 12 is not found inside "[123]".
    const QString reference = QStringLiteral("[%1]").arg(primaryKey());
    const LegacyFieldList calculations = owner->calculationFields();
    for (const auto& calculation : calculations) {
        const QString text = calculation->formula();
        if (text.isEmpty() || !text.contains(reference))
            continue;
        result.append(calculation);
        // A field already on this path is in a loop: listing it again would never end.
        if (path.contains(calculation->primaryKey()))
            continue;
        const LegacyFieldList dependents = calculation->calculationFieldsInDatabase(database, path);
        // Finding this field among the dependents means the chain leads back here, and the nested
        // list is left out. If A uses B and B uses A, asking A lists B; B's own list is just A, so
        // the result stays B alone.
        const bool holdsThis = std::any_of(dependents.cbegin(), dependents.cend(),
                                           [this](const auto& f) { return f.get() == this; });
        if (!holdsThis)
            result.append(dependents);
    }
    path.remove(primaryKey());
    return result;
}

std::optional<QString> Field::formulaWithFieldNames()
{
    const QString text = formula();
    if (text.isEmpty())
        return std::nullopt;
    const auto table = formulaFieldsByKey(form());
    const FormulaScan scan = scanLegacyFormula(text);
    QString result;
    for (const auto& pass : scan.passes) {
        // Separators count as leading text and survive: "[k1]|+|[k2]" becomes "[Price]|+|[Tax]"
        // when the two keys belong to fields with those names.
        result += pass.leading;
        if (const auto field = table.value(pass.reference))
            result += QStringLiteral("[%1]").arg(field->name());
    }
    return result + scan.rest;
}

std::optional<QString> Field::formulaForDisplay()
{
    const auto named = formulaWithFieldNames();
    if (!named)
        return std::nullopt;
    // Each separator becomes one blank, so "[Price]|+|[Tax]" is shown as "[Price] + [Tax]".
    return named->split(u'|').join(u' ');
}

std::optional<QList<Field::FormulaToken>> Field::formulaWithFieldsForTokenizer()
{
    const QString text = formula();
    if (text.isEmpty())
        return std::nullopt;
    const auto table = formulaFieldsByKey(form());
    QList<FormulaToken> tokens;
    // A formula without separators goes through the scanner, which finds pieces by their brackets;
    // one with separators is split at them, and an empty part between two separators becomes an
    // empty text token.
    if (!text.contains(u'|')) {
        for (const auto& pass : scanLegacyFormula(text).passes) {
            if (!pass.leading.isEmpty())
                tokens.append({pass.leading, nullptr});
            if (const auto field = table.value(pass.reference))
                tokens.append({QString(), field});
        }
        return tokens;
    }
    for (const QString& part : text.split(u'|')) {
        // A lone "[" holds no key between its first and last character: it is text.
        if (part.startsWith(u'[') && part.size() >= 2) {
            // The first and last characters are cut off to get the key: "[k1]" has four
            // characters, and the two from position 1 are "k1". A key without a field produces no
            // token.
            if (const auto field = table.value(part.mid(1, part.size() - 2)))
                tokens.append({QString(), field});
        } else {
            tokens.append({part, nullptr});
        }
    }
    return tokens;
}

void Field::setFormulaWithFieldsForTokenizer(const std::optional<QList<FormulaToken>>& tokens)
{
    // A missing list and an empty one both clear the formula instead of storing an empty text.
    if (!tokens || tokens->isEmpty()) {
        clearFormula();
        return;
    }
    QStringList parts;
    // Fields are written by key, so renaming one leaves the formula intact. A single token gets no
    // separator and is therefore read back through the scanner branch of
    // `formulaWithFieldsForTokenizer`.
    for (const auto& token : *tokens)
        parts.append(token.field ? QStringLiteral("[%1]").arg(token.field->primaryKey())
                                 : token.text);
    setFormula(parts.join(u'|'));
}

QString Field::formulaWithFieldIdsForText(const QString& text)
{
    const auto owner = form();
    const LegacyFieldList fieldList = owner ? owner->fields() : LegacyFieldList{};
    const FormulaScan scan = scanLegacyFormula(text);
    QString result;
    for (const auto& pass : scan.passes) {
        result += pass.leading;
        if (pass.reference.isEmpty())
            continue;
        // Names must match exactly, and the first field in form order wins when several share a
        // name. With Price stored under k1, "[Price] * 2" becomes "[k1] * 2".
        for (const auto& field : fieldList) {
            if (field && field->name() == pass.reference) {
                // The blank stands for the white space the scanner skips before the next piece.
                result += QStringLiteral("[%1] ").arg(field->primaryKey());
                break;
            }
        }
    }
    return result + scan.rest;
}

QString Field::formulaWithNewFields(const QHash<QString, std::shared_ptr<Field>>& newFields)
{
    const FormulaScan scan = scanLegacyFormula(formula());
    QString result;
    for (const auto& pass : scan.passes) {
        result += pass.leading;
        // The map is looked up by the key now in the formula, and the mapped field's own key is
        // written in its place. The text is only returned; the field's formula stays as it was.
        if (const auto field = newFields.value(pass.reference))
            result += QStringLiteral("[%1]").arg(field->primaryKey());
    }
    return result + scan.rest;
}

QVariant Field::formulaResult(const QString& expression)
{
    QVariant result;
    try {
        // The shared parser holds the expression as state, so it has to be set before one of the
        // evaluations below is called.
        MathParser& parser = MathParser::sharedParser();
        parser.setExpression(expression);
        const qlonglong returnType = formulaReturnType();
        // Return type 0 keeps the number or text the parser produced, 2 asks for a date, and other
        // values give a text written with the field's number style. A result that is neither
        // number nor text, or an invalid date, leaves the variant invalid.
        if (returnType == 0) {
            const FormulaValue evaluated = parser.evaluate();
            if (evaluated.isNumber())
                result = evaluated.toNumber();
            else if (evaluated.isText())
                result = evaluated.toText();
        } else if (returnType == 2) {
            const QDateTime date = parser.dateEvaluate();
            if (date.isValid())
                result = date;
        } else {
            NumberFormatter formatter = cachedNumberFormatter();
            const auto written = parser.stringEvaluateWithNumberFormatter(
                [&formatter](double number) { return formatter.stringFromNumber(number); });
            if (written)
                result = *written;
        }
    } catch (const std::exception&) {
        qWarning() << "invalid formula - unable to parse";
        // A failed parse gives the same invalid variant as an empty result, so callers need no
        // exception handling for standard exceptions.
        result = QVariant();
    }
    return result;
}

void Field::recalculateFieldValueForFormEntry(const std::shared_ptr<FormEntry>& record,
                                              qv::SQLiteDatabase& database, const QString& key)
{
    if (!record)
        return;
    // The pointer is null unless a shared pointer owns this field, so the field must not be used
    // here as a plain stack object.
    const auto me = std::static_pointer_cast<Field>(weak_from_this().lock());
    if (const auto used = fieldsInCalculationFormula(database)) {
        // With references, each referenced field's value in this record is asked to update this
        // calculation; fields without a value in the record are passed over.
        for (const auto& field : *used) {
            if (const auto value = record->fieldValueFor(field, database))
                value->updateCalculationField(me, database, record, key);
        }
        // Calculations that hang on a referenced calculation are collected before being updated.
        // The list check is needed because the branches overlap and one walk can return a field
        // twice, and each should be updated once here.
        LegacyFieldList dependents;
        for (const auto& field : *used) {
            if (field->type() != u"calc" || field->primaryKey() == primaryKey())
                continue;
            for (const auto& dependent : field->calculationFieldsInDatabase(database)) {
                if (!dependents.contains(dependent))
                    dependents.append(dependent);
            }
        }
        for (const auto& dependent : dependents) {
            if (const auto value = record->fieldValueFor(dependent, database))
                value->updateCalculationField(dependent, database, record, key);
        }
        // Only a formula without references goes further, to be evaluated right here.
        return;
    }

    auto value = record->fieldValueFor(me, database);
    QString text = formula();
    if (text.isEmpty())
        return;
    // Line breaks and separators belong to the stored form, not to the expression: "2|+|3" is
    // evaluated as "2+3".
    text.remove(u'\n');
    text.remove(u'|');
    if (text.contains(u"$now")) {
        text.replace(QStringLiteral("$now"), formulaNowSeconds());
        text.replace(u',', u'.');
    }
    const QVariant result = formulaResult(text);
    // A record without a value for this field gets a new one holding the result, even when that
    // result is invalid.
    if (!value) {
        FieldValue::insertCalculationValue(database, me, form(), record, result, true);
        return;
    }
    value->setValueForType(result);
    // For a date formula without a usable result, the date is emptied explicitly before saving, so
    // an earlier date does not stay in the record.
    if (!result.isValid() && ::Field::attributeNameForType(type(), int(formulaReturnType())) == u"dateValue")
        value->setValue(QStringLiteral("dateValue"), QVariant());
    value->saveChangesAndUpdateSortsInDatabase(database);
}

void Field::updateFieldValuesForFormulaUpdate(const QString& key)
{
    QVariantMap userInfo;
    // The key travels through the fetch in this map, and `didFetchObject` takes it out again; an
    // empty key is left out and reads back as an empty text.
    if (!key.isEmpty())
        userInfo.insert(QStringLiteral("encryptionKey"), key);
    const auto me = std::static_pointer_cast<Field>(weak_from_this().lock());
    // One transaction covers the form's records, and rows marked as deleted are not recalculated.
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
        DBUtils::objectsFromRawSQL(
            QStringLiteral("select * from form_entry where form_id = ? and (is_deleted is null "
                           "or is_deleted <> 1);"),
            {formId()}, QStringLiteral("FormEntry"), database,
            [me](const std::shared_ptr<BaseEntity>& object, QVariantMap& info,
                 qv::SQLiteDatabase& connection) {
                if (auto record = std::dynamic_pointer_cast<FormEntry>(object))
                    me->didFetchObject(record, info, connection);
            },
            &userInfo);
    });
}

void Field::didFetchObject(const std::shared_ptr<FormEntry>& record, const QVariantMap& userInfo,
                           qv::SQLiteDatabase& database)
{
    // The record gets this field's form object before the recalculation, which passes the record
    // on to the value lookups.
    record->setForm(form());
    recalculateFieldValueForFormEntry(record, database,
                                      userInfo.value(QStringLiteral("encryptionKey")).toString());
}

} // namespace legacy
