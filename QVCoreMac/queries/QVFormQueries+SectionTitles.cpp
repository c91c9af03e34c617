/*
 * Works out the section titles under which records are listed, by two routes that share the rules
 * of QVSectionTitles. The view side starts from a key value and returns title and side-index
 * entry; the record side reads the value from a model, brings it into key form with QVRecordKeys
 * and caches the title in the record. For a list of records, one TitleRule is built and passed to
 * sectionTitle for each of them.
 */
#include "queries/QVFormQueries.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"

namespace {

const QString kHash = QStringLiteral("#");

} // namespace

QString QVFormQueries::titleDatePattern(const icu::Locale& locale)
{
    return QVSectionTitles::titleDatePattern(locale);
}

QString QVFormQueries::sideIndexDatePattern(const icu::Locale& locale)
{
    return QVSectionTitles::sideIndexDatePattern(locale);
}

QString QVFormQueries::letterOfText(const QString& text, const icu::Locale& locale)
{
    return QVSectionTitles::letterOfText(text, locale);
}

QVariantMap QVFormQueries::sectionTitleAndIndexForSortFieldType(
    const TitleField& sortField, const std::optional<TitleField>& groupField,
    const QVariant& value, const QString& datePattern, const QString& sideIndexDatePattern,
    const icu::Locale& locale)
{
    // The group field, when given, replaces the sort field altogether, and the flag tells the
    // title rule which of the two it got.
    const auto entry =
        QVSectionTitles::titleAndIndex(groupField ? *groupField : sortField, groupField.has_value(),
                                       value, datePattern, sideIndexDatePattern, locale);
    return {{QStringLiteral("st"), entry.title}, {QStringLiteral("iv"), entry.index}};
}

QString QVFormEntryQueries::sectionTitleForSortField(QVFormEntry& record,
                                                     const std::shared_ptr<QVField>& sortField,
                                                     const std::shared_ptr<QVField>& groupField,
                                                     const QString& datePattern,
                                                     const icu::Locale& locale)
{
    // The cached title is looked up before the TitleRule is built, so a hit costs no field reads.
    // A record without a form can still use its cached title.
    const QString cached = record.sectionTitle();
    if (!cached.isEmpty()) {
        const auto form = record.form();
        if (!(form && form->rebuildingRecordsView()))
            return cached;
    }
    // Passing true skips the second cache check, as the cache was empty or out of use above.
    return sectionTitle(record, TitleRule(sortField, groupField, datePattern, locale), true);
}

QVFormEntryQueries::TitleRule::TitleRule(const std::shared_ptr<QVField>& sortField,
                                         const std::shared_ptr<QVField>& groupField,
                                         QString datePattern, icu::Locale locale)
    : grouped(groupField != nullptr)
    , datePattern(std::move(datePattern))
    , locale(std::move(locale))
{
    const auto& field = groupField ? groupField : sortField;
    // With neither field, fieldID stays empty, and sectionTitle then gives "#" without reading the
    // record.
    if (!field)
        return;
    fieldID = field->documentID();
    fieldType = field->fieldType();
    titleField = QVSectionTitles::TitleField::fromField(*field);
}

QString QVFormEntryQueries::sectionTitle(QVFormEntry& record, const TitleRule& rule,
                                         bool rebuilding)
{
    // The cache does not note which rule made the title. After a change of group or sort field, a
    // filled cache is passed over only when rebuilding is true.
    if (!rebuilding) {
        const QString cached = record.sectionTitle();
        if (!cached.isEmpty())
            return cached;
    }
    QString title = kHash;
    if (!rule.fieldID.isEmpty()) {
        // The record's dates are read only for the field types that show them.
        const QString& type = rule.fieldType;
        const QVariant value = QVRecordKeys::keyValue(
            type, record.mutableValues().value(rule.fieldID),
            type == u"date_created" ? record.valueForKeyPath(QStringLiteral("dateCreated"))
                                    : QVariant(),
            type == u"date_modified" ? record.valueForKeyPath(QStringLiteral("dateModified"))
                                     : QVariant());
        // The side-index pattern is not needed for the title alone.
        title = QVSectionTitles::titleAndIndex(rule.titleField, rule.grouped, value,
                                               rule.datePattern, rule.datePattern, rule.locale)
                    .title;
    }
    // The "#" of a record without a title field is cached too. An empty title would count as not
    // cached and be worked out again at the next call.
    record.setSectionTitle(title);
    return title;
}
