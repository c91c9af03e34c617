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
    const auto form = record.form();
    const QString cached = record.sectionTitle();
    if (!cached.isEmpty() && !(form && form->rebuildingRecordsView()))
        return cached;
    const auto& field = groupField ? groupField : sortField;
    QString title = kHash;
    if (field) {
        // The record's dates are read only for the field types that show them.
        const QString type = field->fieldType();
        const QVariant value = QVRecordKeys::keyValue(
            type, record.mutableValues().value(field->documentID()),
            type == u"date_created" ? record.valueForKeyPath(QStringLiteral("dateCreated"))
                                    : QVariant(),
            type == u"date_modified" ? record.valueForKeyPath(QStringLiteral("dateModified"))
                                     : QVariant());
        // The side-index pattern is not needed for the title alone.
        title = QVSectionTitles::titleAndIndex(QVSectionTitles::TitleField::fromField(*field),
                                               groupField != nullptr, value, datePattern,
                                               datePattern, locale)
                    .title;
    }
    record.setSectionTitle(title);
    return title;
}
