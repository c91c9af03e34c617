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

namespace {

// The text the parser reads for a formula, each reference a variable, with where each of its
// characters stands in the formula as the user sees it (a field token counts one) and the
// name each variable has there.
struct CheckedText
{
    QString text;
    QList<qsizetype> origins; // one per character of `text`
    QHash<QString, QString> shownNames;
    qsizetype shownLength = 0;

    void append(const QString& part, qsizetype origin, bool spread)
    {
        text += part;
        for (qsizetype i = 0; i < part.size(); ++i)
            origins.append(spread ? origin + i : origin);
    }
    QString bind(const QString& shown)
    {
        const QString name = QStringLiteral("QV_REF_%1").arg(shownNames.size() + 1);
        shownNames.insert(name, shown);
        return name;
    }
    // The text a part of `text` shows as: every variable by the name the user sees.
    QString shown(QString portion) const
    {
        // Longest names first: QV_REF_12 is not QV_REF_1 followed by 2.
        QStringList names = shownNames.keys();
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& name : std::as_const(names))
            portion.replace(name, shownNames.value(name));
        return portion;
    }
};

// What a token shows in the formula editor: the field's name, "Link::Field" through a link,
// "TOTAL( Items::Price )" with an aggregate.
QString shownToken(const QVField& field, const QVFieldProxy& token)
{
    const auto named = storedField(field, token.documentID());
    const QString unknown = qv::localized("-Unknown-");
    if (!named)
        return unknown;
    if (token.parentFieldID().isEmpty())
        return named->name();
    const auto parent = storedField(field, token.parentFieldID());
    if (!parent)
        return unknown;
    if (!token.calculationType().isEmpty())
        return QStringLiteral("%1( %2::%3 )").arg(token.calculationType(), parent->name(), named->name());
    return QStringLiteral("%1::%2").arg(parent->name(), named->name());
}

// A typed text piece: a reference written out in brackets (one to a field that is gone) stands
// for a variable as when the formula is computed; "$now" for the time of the computation.
void appendTypedText(CheckedText& checked, const QString& piece, qsizetype origin)
{
    qsizetype at = 0;
    while (at < piece.size()) {
        if (piece.at(at) == u'[') {
            const qsizetype close = piece.indexOf(u']', at + 1);
            const qsizetype end = close < 0 ? piece.size() : close + 1;
            checked.append(checked.bind(piece.mid(at, end - at)), origin + at, false);
            at = end;
        } else if (piece.mid(at, 4) == u"$now") {
            checked.append(QStringLiteral("QV_REF_NOW"), origin + at, false);
            at += 4;
        } else if (piece.at(at) == u'|') {
            ++at;
        } else {
            checked.append(piece.mid(at, 1), origin + at, true);
            ++at;
        }
    }
}

CheckedText checkedText(const QVField& field)
{
    CheckedText checked;
    qsizetype position = 0;
    for (const auto& token : field.formulaWithFieldsForTokenizer().value_or(QVField::FormulaTokenList())) {
        if (const auto* proxy = std::get_if<QVFieldProxy>(&token)) {
            checked.append(checked.bind(shownToken(field, *proxy)), position, false);
            ++position;
            continue;
        }
        const QString& piece = std::get<QString>(token);
        appendTypedText(checked, piece, position);
        position += piece.size();
    }
    checked.shownLength = position;
    return checked;
}

} // namespace

std::optional<Fault> formulaFault(const QVField& field)
{
    if (field.formula().trimmed().isEmpty())
        return std::nullopt;
    const CheckedText checked = checkedText(field);
    if (checked.text.trimmed().isEmpty())
        return std::nullopt;
    // Where a part of the checked text begins, as the user sees the formula.
    const auto originOf = [&checked](qsizetype at) {
        return at >= 0 && at < checked.origins.size() ? checked.origins.at(at) : checked.shownLength;
    };

    MathParser parser;
    for (const auto& [name, function] : MathParser::productFunctions())
        if (!parser.isFunction(name))
            parser.createFunc(name, function);
    for (auto it = checked.shownNames.cbegin(); it != checked.shownNames.cend(); ++it)
        parser.setVariable(it.key(), FormulaValue(0.0));
    parser.setVariable(QStringLiteral("QV_REF_NOW"), FormulaValue(0.0));
    const QVField::FieldList scope = formulaScope(field);
    const auto unknownName = [&](const QString& name, qsizetype at) {
        // A field's name typed out is read as a plain word: the field is there, it has to be
        // chosen from the list to be one in the formula.
        const bool isFieldName = std::any_of(scope.cbegin(), scope.cend(), [&name](const auto& f) {
            return f && f->name().compare(name, Qt::CaseInsensitive) == 0;
        });
        const QString message =
            isFieldName
                ? qv::localized("“%1” was typed, not chosen. Choose fields from the list as you type.")
                : qv::localized("“%1” is not a field. Choose fields from the list as you type.");
        return Fault{message.arg(name), originOf(at)};
    };
    const auto wordAt = [&checked](const QString& word) {
        // The word standing alone, not inside a longer name.
        for (qsizetype at = checked.text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = checked.text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
            const auto isNamePart = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
            const bool before = at > 0 && isNamePart(checked.text.at(at - 1));
            const qsizetype end = at + word.size();
            const bool after = end < checked.text.size() && isNamePart(checked.text.at(end));
            if (!before && !after)
                return at;
        }
        return qsizetype(-1);
    };
    try {
        parser.setExpression(checked.text);
        parser.parse();
        for (const QString& name : parser.getVariablesUsed())
            if (!checked.shownNames.contains(name) && name != u"QV_REF_NOW" &&
                !parser.isConstant(name) && !parser.isVariable(name))
                return unknownName(name, wordAt(name));
    } catch (const ParserException& exception) {
        // A name the language does not know is most often a field name typed, not chosen.
        const QString portion = exception.getInvalidPortionOfExpression().trimmed();
        if (MathParser::isValidName(portion.toUpper()) && !parser.isFunction(portion.toUpper()))
            return unknownName(portion, wordAt(portion));
        // Without a part of its own to name, the formula as a whole could not be read: it
        // stops too soon, most often inside a bracket never closed.
        if (portion.isEmpty() || portion == checked.text.trimmed()) {
            const bool unclosed = checked.text.count(u'(') > checked.text.count(u')');
            return Fault{unclosed ? qv::localized("The formula cannot be read: a “(” is not closed.")
                                  : qv::localized("The formula cannot be read."),
                         checked.shownLength};
        }
        // The parser names the part it could not read from where it stopped: the last place
        // that part stands is where the user has to look.
        const qsizetype at = checked.text.lastIndexOf(portion);
        const QString shown = checked.shown(portion);
        return Fault{qv::localized("The formula cannot be read at “%1”.").arg(shown), originOf(at)};
    } catch (const std::exception&) {
        return Fault{qv::localized("The formula cannot be read."), checked.shownLength};
    }
    return std::nullopt;
}

std::optional<QString> formulaProblem(const QVField& field)
{
    const auto fault = formulaFault(field);
    return fault ? std::optional<QString>(fault->message) : std::nullopt;
}

} // namespace FormulaCheck
