// The formula token field of the calculation pane: how field tokens read, which names complete,
// and which typed names become tokens.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "formdesigner/formula/FormulaTokens.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "widgets/QVTokenField.h"

using qv::localized;

namespace {

// Gives null for a missing document, an empty ID, an ID without a model and a deleted field alike,
// so callers have a single case to show as unknown.
std::shared_ptr<QVField> tokenFieldLookUp(const std::shared_ptr<QVDatabaseDocument>& document, const QString& id)
{
    const auto factory = document ? document->modelFactory() : nullptr;
    if (!factory || id.isEmpty())
        return nullptr;
    auto field = factory->modelForDocumentID<QVField>(id);
    return field && !field->isDocumentDeleted() ? field : nullptr;
}

} // namespace

// A nested inspector calculates with the fields of its table, the outer one with those of the
// selected form. Without a form the list is empty.
QVField::FieldList FieldPropertiesTabViewController::fieldsForCalculation() const
{
    if (m_tableField)
        return m_tableField->fieldsForCalculation();
    const auto form = selectedForm();
    return form ? form->fieldsForCalculation() : FieldList();
}

// Plain text comes back as it is. A field "Price" reads "Price"; with the parent "Lines" it reads
// "Lines::Price", and with the calculation type "sum" as well, "sum( Lines::Price )". Names are
// looked up on each call, so a renamed field shows its new name.
QString FormulaTokenFieldDelegate::displayStringForRepresentedObject(QVTokenField*, const QVTokenPiece& piece)
{
    const auto* proxy = std::get_if<QVFieldProxy>(&piece);
    if (!proxy)
        return std::get<QString>(piece);
    const auto document = m_inspector->databaseDocument();
    const auto field = tokenFieldLookUp(document, proxy->documentID());
    const QString name = field ? field->name() : localized("-Unknown-");
    if (proxy->parentFieldID().isEmpty())
        return name;
    const auto parent = tokenFieldLookUp(document, proxy->parentFieldID());
    // A missing parent makes the whole token unknown, while a missing field under a known parent
    // still reads as "Lines::-Unknown-".
    if (!parent)
        return localized("-Unknown-");
    if (!proxy->calculationType().isEmpty())
        return QStringLiteral("%1( %2::%3 )").arg(proxy->calculationType(), parent->name(), name);
    return QStringLiteral("%1::%2").arg(parent->name(), name);
}

QVTokenFieldDelegate::TokenStyle FormulaTokenFieldDelegate::styleForRepresentedObject(QVTokenField*,
                                                                                      const QVTokenPiece& piece)
{
    return std::holds_alternative<QVFieldProxy>(piece) ? RoundedTokenStyle : PlainTextTokenStyle;
}

QVTokenPiece FormulaTokenFieldDelegate::representedObjectForEditingString(QVTokenField*, const QString& text)
{
    // Matched against the same fields the completions come from, so a completed name always
    // becomes the field it named (a nested inspector's sub-fields, not the parent form's).
    for (const auto& field : m_inspector->fieldsForCalculation()) {
        // The whole name must match, including case. If two fields share a name, the first in the
        // list wins.
        if (field->name() != text)
            continue;
        // The parent's ID goes into the proxy so that the token can be shown with its table's
        // name; a field without a parent leaves it empty.
        const auto parent = field->parentField();
        return QVFieldProxy(field->documentID(), parent ? parent->documentID() : QString());
    }
    // Text that names no field stays a plain string, which styleForRepresentedObject shows without
    // a token's frame.
    return text;
}

QStringList FormulaTokenFieldDelegate::completionsForSubstring(QVTokenField*, const QString& substring)
{
    return FormulaTokens::completions(m_inspector->fieldsForCalculation(), substring);
}
