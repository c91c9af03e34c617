#include "model/QVField.h"

#include "model/QVForm.h"

#include <functional>

namespace {

// Calls `rewrite` with the text of every bracketed reference of `formula` ("[...]" outside
// double-quoted text) and splices in what it returns. An unterminated "[" is text.
QString rewriteReferences(const QString& formula,
                          const std::function<QString(const QString&)>& rewrite)
{
    QString result;
    result.reserve(formula.size());
    bool inQuotes = false;
    qsizetype i = 0;
    while (i < formula.size()) {
        const QChar c = formula.at(i);
        if (c == u'"' && (i == 0 || formula.at(i - 1) != u'\\'))
            inQuotes = !inQuotes;
        if (c == u'[' && !inQuotes) {
            const qsizetype end = formula.indexOf(u']', i + 1);
            if (end > i) {
                result += u'[' + rewrite(formula.mid(i + 1, end - i - 1)) + u']';
                i = end + 1;
                continue;
            }
        }
        result += c;
        ++i;
    }
    return result;
}

} // namespace

QString
QVField::formulaWithNewFields(const QMap<QString, std::shared_ptr<QVField>>& newFields) const
{
    return rewriteReferences(formula(), [&](const QString& reference) {
        QStringList parts = reference.split(QStringLiteral("::"));
        // "[field]", "[link::field]", "[aggregate::link::field]": the part naming a field of
        // this form is the only one, or the link field.
        const qsizetype own = parts.size() == 1 ? 0 : parts.size() - 2;
        const auto mapped = newFields.value(parts.at(own));
        if (!mapped) {
            qWarning("Formula of field %s: no new field for reference [%s], kept as it is",
                     qPrintable(documentID()), qPrintable(reference));
            return reference;
        }
        parts[own] = mapped->documentID();
        return parts.join(QStringLiteral("::"));
    });
}

QString QVField::migratedFormula() const
{
    const QString text = formula();
    if (text.isEmpty())
        return {};
    FieldList candidates;
    if (const auto table = tableField())
        candidates = table->tableFields();
    else if (const auto owner = form())
        candidates = owner->fields();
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
    return rewriteReferences(text, [&](const QString& reference) {
        QStringList parts = reference.split(QStringLiteral("::"));
        const qsizetype own = parts.size() == 1 ? 0 : parts.size() - 2;
        if (const auto field = find(parts.at(own))) {
            parts[own] = field->documentID();
            return parts.join(QStringLiteral("::"));
        }
        qWarning("Formula of field %s: reference [%s] names no field, kept as it is",
                 qPrintable(documentID()), qPrintable(reference));
        return reference;
    });
}
