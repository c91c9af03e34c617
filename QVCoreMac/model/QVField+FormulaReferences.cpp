#include "model/FormulaCheck.h"
#include "model/QVField.h"

#include "model/QVForm.h"

#include "docstore/model/ModelFactory.h"
#include "formula/FormulaReferences.h"
#include "formula/MathParser.h"
#include "formula/ParserException.h"
#include "foundation/Localization.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>

namespace {

using FieldPtr = std::shared_ptr<QVField>;
using Parts = FormulaReferences::Parts;

// The types of sub-fields whose values a formula can read.
const QSet<QString>& calculableTypes()
{
    static const QSet<QString> types{
        "number", "check_mark", "rating", "date",     "date_time",
        "time",   "calc",       "script", "text",     "note",
        "web_site", "email",    "phone",  "date_created", "date_modified"};
    return types;
}

QString bracketed(const QString& inside)
{
    return u'[' + inside + u']';
}

void logUnresolved(const QVField& field, const QString& inside, const char* what)
{
    qWarning("Formula of field %s: reference [%s] %s, kept as it is",
             qPrintable(field.documentID()), qPrintable(inside), what);
}

} // namespace

// The fields a formula of this field may name directly.
static QVField::FieldList formulaScope(const QVField& field)
{
    if (const auto table = field.tableField())
        return table->tableFields();
    if (const auto form = field.form())
        return form->fields();
    return {};
}

// A field anywhere in the database, looked up without creating a document for an identifier
// that is not stored.
static FieldPtr storedField(const QVField& field, const QString& documentID)
{
    const auto factory = field.factory();
    if (!factory || documentID.isEmpty())
        return nullptr;
    auto found = factory->modelForDocumentID<QVField>(documentID);
    return found && !found->isDocumentDeleted() ? found : nullptr;
}

static FieldPtr scopeFieldWithID(const QVField::FieldList& scope, const QString& documentID)
{
    for (const auto& candidate : scope)
        if (candidate && candidate->documentID() == documentID)
            return candidate;
    return nullptr;
}

static FieldPtr scopeFieldNamed(const QVField::FieldList& scope, const QString& name)
{
    for (const auto& candidate : scope)
        if (candidate && candidate->name() == name)
            return candidate;
    return nullptr;
}

static bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

std::optional<QString> QVField::formulaWithFieldNames() const
{
    const QString text = formula();
    if (isBlank(text))
        return std::nullopt;
    const FieldList scope = formulaScope(*this);
    return FormulaReferences::rewrite(text, [&](const QString& inside) -> std::optional<QString> {
        const Parts parts = FormulaReferences::split(inside);
        if (parts.valid && parts.hasLink()) {
            const auto link = storedField(*this, parts.linkFieldID);
            const auto target = storedField(*this, parts.fieldID);
            if (link && target) {
                Parts named = parts;
                named.linkFieldID = link->name();
                named.fieldID = target->name();
                return named.inside();
            }
        } else if (parts.valid) {
            if (const auto field = scopeFieldWithID(scope, parts.fieldID))
                return field->name();
        }
        logUnresolved(*this, inside, "names no field");
        return std::nullopt;
    });
}

std::optional<QString> QVField::formulaForDisplay() const
{
    const auto names = formulaWithFieldNames();
    if (!names)
        return std::nullopt;
    return FormulaReferences::tokenLayoutPieces(*names).join(u' ');
}

QString QVField::formulaWithFieldIdsForText(const QString& text) const
{
    const FieldList scope = formulaScope(*this);
    return FormulaReferences::rewrite(text, [&](const QString& inside) -> std::optional<QString> {
        const Parts parts = FormulaReferences::split(inside);
        if (parts.valid && parts.hasLink()) {
            if (const auto link = scopeFieldNamed(scope, parts.linkFieldID)) {
                FieldList linked;
                if (link->fieldType() == u"table")
                    linked = link->tableFields();
                else if (const auto target = link->linkToForm())
                    linked = target->fields();
                if (const auto field = scopeFieldNamed(linked, parts.fieldID)) {
                    Parts ids = parts;
                    ids.linkFieldID = link->documentID();
                    ids.fieldID = field->documentID();
                    return ids.inside();
                }
            }
        } else if (parts.valid) {
            if (const auto field = scopeFieldNamed(scope, parts.fieldID))
                return field->documentID();
        }
        logUnresolved(*this, inside, "names no field");
        return std::nullopt;
    });
}

QString QVField::formulaWithNewFields(const QMap<QString, std::shared_ptr<QVField>>& newFields) const
{
    return FormulaReferences::rewrite(formula(), [&](const QString& inside) -> std::optional<QString> {
        Parts parts = FormulaReferences::split(inside);
        // "[field]", "[link::field]", "[aggregate::link::field]": the part naming a field of
        // this form is the only one, or the link field.
        QString& own = parts.hasLink() ? parts.linkFieldID : parts.fieldID;
        const auto mapped = parts.valid ? newFields.value(own) : nullptr;
        if (!mapped) {
            logUnresolved(*this, inside, "has no new field");
            return std::nullopt;
        }
        own = mapped->documentID();
        return parts.inside();
    });
}

QString QVField::migratedFormula() const
{
    const QString text = formula();
    if (text.isEmpty())
        return {};
    const FieldList candidates = formulaScope(*this);
    const auto find = [&](const QString& key) -> std::shared_ptr<QVField> {
        for (const auto& field : candidates) {
            if (!field)
                continue;
            if (key.startsWith(QStringLiteral("fld-")) ? field->documentID() == key
                                                       : field->oldPK() == key)
                return field;
        }
        return nullptr;
    };
    return FormulaReferences::rewrite(text, [&](const QString& inside) -> std::optional<QString> {
        Parts parts = FormulaReferences::split(inside);
        QString& own = parts.hasLink() ? parts.linkFieldID : parts.fieldID;
        if (parts.valid)
            if (const auto field = find(own)) {
                own = field->documentID();
                return parts.inside();
            }
        logUnresolved(*this, inside, "names no field");
        return std::nullopt;
    });
}

std::optional<QVField::FormulaTokenList> QVField::formulaWithFieldsForTokenizer() const
{
    const QString text = formula();
    if (isBlank(text))
        return std::nullopt;
    // Every field a token may stand for, by identifier: the scope, the fields of linked forms
    // and the sub-fields of table fields.
    QSet<QString> known;
    for (const auto& field : formulaScope(*this)) {
        if (!field)
            continue;
        known.insert(field->documentID());
        const QString type = field->fieldType();
        FieldList reached;
        if (type == u"form" || type == u"from_form") {
            if (const auto target = field->linkToForm())
                reached = target->fields();
        } else if (type == u"table") {
            reached = field->tableFields();
        }
        for (const auto& other : reached)
            if (other)
                known.insert(other->documentID());
    }
    // A reference to a field the table does not know stays as text, as written.
    const auto token = [&](const QString& inside) -> FormulaToken {
        const Parts parts = FormulaReferences::split(inside);
        if (!parts.valid || !known.contains(parts.fieldID)) {
            logUnresolved(*this, inside, "names no field");
            return bracketed(inside);
        }
        return QVFieldProxy(parts.fieldID, parts.linkFieldID, parts.aggregate);
    };

    FormulaTokenList tokens;
    const QStringList pieces = FormulaReferences::tokenLayoutPieces(text);
    if (pieces.size() < 2) {
        for (const auto& piece : FormulaReferences::scan(text))
            tokens.append(piece.isReference ? token(piece.text) : FormulaToken(piece.text));
        return tokens;
    }
    for (const QString& piece : pieces) {
        const auto scanned = FormulaReferences::scan(piece);
        if (scanned.size() == 1 && scanned.first().isReference)
            tokens.append(token(scanned.first().text));
        else
            tokens.append(piece);
    }
    return tokens;
}

void QVField::setFormulaWithFieldsForTokenizer(const FormulaTokenList& tokens)
{
    if (tokens.isEmpty()) {
        setValueForKey(QStringLiteral("formula"), QVariant());
        return;
    }
    QStringList pieces;
    for (const FormulaToken& token : tokens) {
        if (const auto* text = std::get_if<QString>(&token)) {
            pieces.append(*text);
            continue;
        }
        const QVFieldProxy& proxy = std::get<QVFieldProxy>(token);
        Parts parts;
        parts.fieldID = proxy.documentID();
        if (!proxy.parentFieldID().isEmpty()) {
            parts.linkFieldID = proxy.parentFieldID();
            parts.aggregate = proxy.calculationType();
        }
        pieces.append(bracketed(parts.inside()));
    }
    setValueForKey(QStringLiteral("formula"), pieces.join(u'|'));
}

std::optional<QVField::FieldList> QVField::fieldsInCalculationFormula() const
{
    const QString text = formula();
    if (text.isEmpty())
        return std::nullopt;
    QSet<QString> named;
    for (const QString& inside : FormulaReferences::insides(text)) {
        const Parts parts = FormulaReferences::split(inside);
        if (parts.valid)
            named.insert(parts.fieldID);
    }
    if (named.isEmpty())
        return std::nullopt;
    FieldList fields;
    for (const auto& field : formulaScope(*this))
        if (field && named.contains(field->documentID()))
            fields.append(field);
    return fields;
}

QVField::FieldList QVField::fieldsForCalculation() const
{
    FieldList fields;
    for (const auto& field : tableFields())
        if (field && calculableTypes().contains(field->fieldType()))
            fields.append(field);
    return fields;
}

namespace FormulaCheck {

std::optional<QString> formulaProblem(const QVField& field)
{
    const QString stored = field.formula();
    if (stored.trimmed().isEmpty())
        return std::nullopt;
    // Each reference stands for a variable, as when the formula is computed; what it names
    // does not matter for whether the formula can be read.
    QString text;
    QSet<QString> bound;
    for (const auto& piece : FormulaReferences::scan(stored)) {
        if (!piece.isReference) {
            text += piece.text;
            continue;
        }
        const QString name = QStringLiteral("QV_REF_%1").arg(bound.size() + 1);
        bound.insert(name);
        text += name;
    }
    text = FormulaReferences::withoutTokenSeparators(text);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QString now = QStringLiteral("QV_REF_NOW");
    text.replace(QStringLiteral("$now"), now);
    bound.insert(now);

    MathParser parser;
    for (const auto& [name, function] : MathParser::productFunctions())
        if (!parser.isFunction(name))
            parser.createFunc(name, function);
    for (const QString& name : std::as_const(bound))
        parser.setVariable(name, FormulaValue(0.0));
    const QVField::FieldList scope = formulaScope(field);
    const auto unknownName = [&scope](const QString& name) {
        // A field's name typed out is read as a plain word: the field is there, it has to be
        // chosen from the list to be one in the formula.
        const bool isFieldName = std::any_of(scope.cbegin(), scope.cend(), [&name](const auto& f) {
            return f && f->name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (isFieldName)
            return qv::localized("“%1” was typed, not chosen. Choose fields from the list as you type.")
                .arg(name);
        return qv::localized("“%1” is not a field. Choose fields from the list as you type.")
            .arg(name);
    };
    try {
        parser.setExpression(text);
        parser.parse();
        for (const QString& name : parser.getVariablesUsed())
            if (!bound.contains(name) && !parser.isConstant(name) && !parser.isVariable(name))
                return unknownName(name);
    } catch (const ParserException& exception) {
        // A name the language does not know is most often a field name typed, not chosen.
        const QString portion = exception.getInvalidPortionOfExpression().trimmed();
        if (MathParser::isValidName(portion.toUpper()) && !parser.isFunction(portion.toUpper()))
            return unknownName(portion);
        return portion.isEmpty()
                   ? qv::localized("The formula cannot be read.")
                   : qv::localized("The formula cannot be read at “%1”.").arg(portion);
    } catch (const std::exception&) {
        return qv::localized("The formula cannot be read.");
    }
    return std::nullopt;
}

} // namespace FormulaCheck
