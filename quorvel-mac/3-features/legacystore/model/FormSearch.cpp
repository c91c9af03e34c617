/*
 * Turns the stored rules of a saved search into a predicate and renders them as readable phrases.
 * Reads go through searchPredicate(), which decodes the bytes, prunes the rules by field name and
 * writes the result back through setSearchPredicate(), so the held predicate and its archive
 * change together. itemsFromSearchPredicate() starts from that result and passes top-level
 * comparisons to predicateToDictionary(), where the field's value class picks a column and the
 * operator code a row of the phrase table.
 */
#include "legacystore/model/FormSearch.h"

#include "foundation/Localization.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "utilities/DateUtilities.h"
#include "utilities/Field.h"
#include "utilities/LegacyKeyedArchive.h"
#include "utilities/QVConstants.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>

#include <array>
#include <functional>

namespace legacy {

namespace {

// Rules on fields the form no longer has are dropped; a group keeps its kind.
std::optional<QVPredicate>
formSearchKeepRules(const QVPredicate& predicate,
                    const std::function<bool(const QString&)>& fieldExists, bool top)
{
    if (predicate.isComparison()) {
        if (!fieldExists(predicate.fieldName()))
            return std::nullopt;
        return predicate;
    }
    QList<QVPredicate> kept;
    // Take a top group with a rule on a and a nested group with rules on b and c. If b and c are
    // gone, only the rule on a stays; if a is gone too, the empty top group is still returned.
    for (const QVPredicate& child : predicate.subpredicates()) {
        if (auto sub = formSearchKeepRules(child, fieldExists, false))
            kept.append(std::move(*sub));
    }
    // An emptied nested group would match everything (or nothing); it goes with its rules.
    if (!top && kept.isEmpty())
        return std::nullopt;
    return QVPredicate::compound(predicate.compoundPredicateType(), std::move(kept));
}

using FormSearchPhraseRow = std::array<const char*, 4>; // text, number, date, check mark

// Keys are predicateOperatorType() codes and cells follow the numbers of formSearchPhraseColumn().
// A null cell means the operator has no phrase for that kind of field. Code 5 reads "does not
// contain %@" for text but "is not %@" for numbers.
const QHash<int, FormSearchPhraseRow>& formSearchPhraseTable()
{
    static const QHash<int, FormSearchPhraseRow> table{
        {0, {"is less than %@", "is less than %@", "is before %@", nullptr}},
        {1,
         {"is less than or equal to %@", "is less than or equal to %@", "is on or before %@",
          nullptr}},
        {2, {"is greater than %@", "is greater than %@", "is after %@", nullptr}},
        {3,
         {"is greater than or equal to %@", "is greater than or equal to %@", "is on or after %@",
          nullptr}},
        {4, {"is %@", "is %@", "is exactly %@", "is %@"}},
        {5, {"does not contain %@", "is not %@", "is not %@", nullptr}},
        {6, {nullptr, nullptr, "is today", nullptr}},
        {7, {"is not empty", "is not empty", "is not empty", nullptr}},
        {10, {"is empty", "is empty", "is empty", nullptr}},
        {99, {"contains %@", "is %@", nullptr, nullptr}},
        {100, {nullptr, nullptr, "is in the period: %@", nullptr}},
    };
    return table;
}

// Other classes give -1, including the empty one valueClassForFieldName() returns for an unknown
// field, so the result must be tested before it indexes a row.
int formSearchPhraseColumn(const QString& valueClass)
{
    if (valueClass == u"textValue")
        return 0;
    if (valueClass == u"numberValue")
        return 1;
    if (valueClass == u"dateValue" || valueClass == u"dateCreated" ||
        valueClass == u"dateModified")
        return 2;
    if (valueClass == u"booleanValue")
        return 3;
    return -1;
}

} // namespace

FormSearch::FormSearch() : BaseEntity(QStringLiteral("FormSearch"))
{
    setName(qv::localized("New Search"));
}

FormSearch::~FormSearch() = default;

bool FormSearch::formHasFieldNamed(const QString& fieldName)
{
    // form() locks a weak pointer, so the owner can be gone even after setForm(). Answering true
    // then keeps rules from being dropped unchecked.
    const auto owner = form();
    if (!owner)
        return true;
    for (const auto& field : owner->fields()) {
        if (field && field->name() == fieldName)
            return true;
    }
    return false;
}

std::optional<QVPredicate> FormSearch::searchPredicate()
{
    const QByteArray data = searchPredicateData();
    if (data.isNull())
        return m_searchPredicate;
    std::optional<QVPredicate> read;
    if (qv::LegacyKeyedArchive::looksLikeKeyedArchive(data))
        read = qv::LegacyKeyedArchive::decodePredicate(data);
    else
        read = QVPredicate::fromArchivedData(data);
    // The decoded rules are archived again at once, so from here on searchPredicateData() returns
    // the output of archivedData() and not the bytes just read.
    setSearchPredicate(read);
    if (!m_searchPredicate || !form())
        return m_searchPredicate;
    const auto exists = [this](const QString& name) { return formHasFieldNamed(name); };
    // The pruned rules replace the data too, so the next read starts from the reduced set and a
    // dropped rule does not return with its field.
    setSearchPredicate(formSearchKeepRules(*m_searchPredicate, exists, true));
    return m_searchPredicate;
}

void FormSearch::setSearchPredicate(const std::optional<QVPredicate>& predicate)
{
    m_searchPredicate = predicate;
    setSearchPredicateData(predicate ? predicate->archivedData() : QByteArray());
}

QString FormSearch::valueClassForFieldName(const QString& fieldName)
{
    const auto owner = form();
    if (!owner)
        return {};
    for (const auto& field : owner->fields()) {
        if (!field || field->name() != fieldName)
            continue;
        const QString type = field->type();
        // Contact fields count as text without asking the shared mapping. The two record dates
        // below override what it returned, so they stay distinct from plain date fields although
        // all three use the date phrases.
        if (type == u"contact")
            return QStringLiteral("textValue");
        QString attribute = ::Field::attributeNameForType(type, int(field->formulaReturnType()));
        if (type == u"date_created")
            attribute = QStringLiteral("dateCreated");
        else if (type == u"date_modified")
            attribute = QStringLiteral("dateModified");
        return attribute;
    }
    return {};
}

std::optional<QString> FormSearch::operatorNameForPredicate(const QVPredicate& comparison,
                                                            const QString& fieldName)
{
    // For example, code 1 on a field of type date_modified gives column 2 and the phrase "is on or
    // before %@", with the placeholder left for the caller to fill.
    const int column = formSearchPhraseColumn(valueClassForFieldName(fieldName));
    if (column < 0)
        return std::nullopt;
    const auto row = formSearchPhraseTable().constFind(comparison.predicateOperatorType());
    if (row == formSearchPhraseTable().constEnd() || !(*row)[size_t(column)])
        return std::nullopt;
    return qv::localized((*row)[size_t(column)]);
}

QVariantMap FormSearch::predicateToDictionary(const QVPredicate& comparison)
{
    QVariantMap item;
    const QString fieldName = comparison.fieldName();
    item.insert(QStringLiteral("fieldName"), fieldName);
    const auto phrase = operatorNameForPredicate(comparison, fieldName);
    if (!phrase)
        return item;
    const QString valueClass = valueClassForFieldName(fieldName);
    const int column = formSearchPhraseColumn(valueClass);
    const int code = comparison.predicateOperatorType();
    const QVariant constant = comparison.constantValue();
    QString valueText;
    // Set for phrases without a placeholder, which are inserted as they stand and skip
    // fillTemplate().
    bool phraseAlone = false;
    switch (column) {
    case 0:
    case 1:
        valueText = constant.toString();
        phraseAlone = code == QVPredicate::IsNotEmpty || code == QVPredicate::IsEmpty;
        break;
    case 2:
        // A period constant is a key into the localized period names. A date rule whose constant
        // is not a QDateTime leaves valueText empty.
        if (code == QVPredicate::IsToday || code == QVPredicate::IsNotEmpty ||
            code == QVPredicate::IsEmpty)
            phraseAlone = true;
        else if (code == QVPredicate::InPeriod)
            valueText = QVConstants::localizedDatePeriodsMap().value(constant.toString());
        else if (constant.typeId() == QMetaType::QDateTime)
            valueText = DateUtilities::formatLongDate(constant.toDateTime());
        break;
    case 3:
        valueText = constant.toLongLong() != 0 ? qv::localized("Yes") : qv::localized("No");
        break;
    default:
        break;
    }
    item.insert(QStringLiteral("operatorValue"),
                phraseAlone ? *phrase : DateUtilities::fillTemplate(*phrase, {valueText}));
    return item;
}

QList<QVariantMap> FormSearch::itemsFromSearchPredicate()
{
    QList<QVariantMap> items;
    const auto predicate = searchPredicate();
    if (!predicate)
        return items;
    if (predicate->isComparison()) {
        items.append(predicateToDictionary(*predicate));
        return items;
    }
    // Only one level is walked: a group holding rule a, a nested group and rule b gives two items,
    // a then b.
    for (const QVPredicate& child : predicate->subpredicates()) {
        if (child.isComparison())
            items.append(predicateToDictionary(child));
    }
    return items;
}

std::shared_ptr<FormSearch> FormSearch::duplicateSearchInDatabase()
{
    auto copy = std::make_shared<FormSearch>();
    copy->setName(name());
    copy->setSearchTerm(searchTerm());
    copy->setForm(form());
    copy->setFormId(formId());
    // This call may rewrite the data of the source, so the bytes copied on the next line already
    // belong to the checked rules. If the source has no data, that line clears the archive made
    // here and the copy, like the source, holds its rules in memory only.
    copy->setSearchPredicate(searchPredicate());
    copy->setSearchPredicateData(searchPredicateData());
    return copy;
}

} // namespace legacy
