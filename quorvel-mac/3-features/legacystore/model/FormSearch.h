#pragma once

#include "legacystore/store/BaseEntity.h"
#include "utilities/QVPredicate.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

namespace legacy {

class Form;

// A saved search of a previous-version form (table `form_search`): a name, its rules and a
// search text. The rules are checked against the form's current fields on every read: rules on
// fields that no longer exist are dropped (in memory; the row changes only when saved).
class FormSearch : public BaseEntity
{
public:
    FormSearch();
    ~FormSearch() override;

    QString name() const { return value(QStringLiteral("name")).toString(); }
    void setName(const QString& name) { setValue(QStringLiteral("name"), name); }
    QString searchTerm() const { return value(QStringLiteral("searchTerm")).toString(); }
    void setSearchTerm(const QString& term)
    {
        setValue(QStringLiteral("searchTerm"), term.isNull() ? QVariant() : QVariant(term));
    }
    QString formId() const { return value(QStringLiteral("formId")).toString(); }
    void setFormId(const QString& key)
    {
        setValue(QStringLiteral("formId"), key.isEmpty() ? QVariant() : QVariant(key));
    }
    QByteArray searchPredicateData() const
    {
        return value(QStringLiteral("searchPredicateData")).toByteArray();
    }
    void setSearchPredicateData(const QByteArray& data)
    {
        setValue(QStringLiteral("searchPredicateData"), data.isNull() ? QVariant() : QVariant(data));
    }
    QVariant recordCount() const { return value(QStringLiteral("recordCount")); }
    QVariant isDeleted() const { return value(QStringLiteral("isDeleted")); }
    std::shared_ptr<Form> form() const { return m_form.lock(); }
    void setForm(const std::shared_ptr<Form>& form) { m_form = form; }
    bool isLeaf() const { return true; }

    // The rules read from the stored data (ours or the previous version's keyed archive) and
    // checked against the form's fields: a lone rule on a missing field leaves none; a group
    // keeps its own kind and the rules whose fields exist, in order. Without data, the rules
    // held in memory. Without a form nothing can be checked and the rules stay as read.
    std::optional<QVPredicate> searchPredicate();
    // Holds the rules and stores their archive (none for none).
    void setSearchPredicate(const std::optional<QVPredicate>& predicate);

    // The readable operator phrase of a rule on the field named `fieldName`, possibly holding
    // one "%@" for the value; none where the rule editor shows no phrase.
    std::optional<QString> operatorNameForPredicate(const QVPredicate& comparison,
                                                    const QString& fieldName);
    // {"fieldName", "operatorValue"}; "operatorValue" is absent without a phrase.
    QVariantMap predicateToDictionary(const QVPredicate& comparison);
    // One item per rule of the checked rules (none for a nested group).
    QList<QVariantMap> itemsFromSearchPredicate();
    // An unsaved copy with the same name, text, form and rules.
    std::shared_ptr<FormSearch> duplicateSearchInDatabase();

private:
    // The value class of the field named `fieldName`: "textValue", "numberValue",
    // "booleanValue", "dateValue", "dateCreated", "dateModified", or empty.
    QString valueClassForFieldName(const QString& fieldName);
    bool formHasFieldNamed(const QString& fieldName);

    std::optional<QVPredicate> m_searchPredicate;
    std::weak_ptr<Form> m_form;
};

} // namespace legacy
