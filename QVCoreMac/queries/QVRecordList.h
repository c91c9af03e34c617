#pragma once

#include "queries/QVFormQueries.h"
#include "queries/QVSortDescriptor.h"

#include "docstore/Query.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <unicode/locid.h>

#include <memory>
#include <optional>

class QVField;
class QVForm;
class QVFormEntry;

// The one walk that cuts an ordered sequence of records into titled sections, numbers them
// and builds the shapes the record lists show (QVForm::recordsGroupedBySection, the full-text
// search, the saved-search record sets). Records are appended in list order; result() sorts
// each section (grouped shape), numbers the records by section and position, and adds the
// section headers and summaries (flat shape). Runs on the form's thread.
class QVRecordList
{
public:
    struct Options
    {
        // A list of sections instead of one flat list with headers.
        bool grouped = false;
        // One run of records: no titles, no side index, no summaries.
        bool hideSections = false;
        // Flat shape: a summary dictionary after each section.
        bool showSummaries = false;
        // No side index (the search).
        bool buildSideIndex = true;
        // A saved search's own title fields and summary in place of the form's.
        struct Fields
        {
            std::shared_ptr<QVField> sortField1;
            std::shared_ptr<QVField> groupField;
            std::shared_ptr<QVField> calcField;
            QString calcType;
        };
        std::optional<Fields> fields;
    };
    // The form's groupRecordsIntoSections and its "hide-sections-<id>" and
    // "show-group-summaries-<id>" settings.
    static Options optionsOfForm(QVForm& form);

    QVRecordList(QVForm& form, Options options);

    // `record` is a record model (docstore::ModelPtr) or a record dictionary; an invalid one
    // is skipped. `title` is the section title when known (a records-view row's "st"); else
    // the record-side rule gives a record model its title.
    void append(const QVariant& record, const std::optional<QString>& title = std::nullopt,
                const QString& index = QString());
    // {"records", "recordsWithoutSections", "recordSectionTitles"} and, grouped,
    // {"recordSectionSideIndexes", "recordSectionSideIndexSectionNumbers"}.
    QVariantMap result(const QList<QVSortDescriptor>& sortDescriptors);

    // Sets the form's published lists and recordCount from a result.
    static void publish(QVForm& form, const QVariantMap& result);
    // The record of a records-view row: its entry with "id" (dictionaries), else the record
    // model of its document (or, with `recordFromValue`, of the document its value names)
    // given the form and its settings store. Invalid when there is none.
    static QVariant recordForRow(QVForm& form, const docstore::QueryRow& row, bool recordFromValue,
                                 bool recordsAreDictionaries);
    // A record model made ready for the form's lists (as recordForRow does); invalid for null.
    static QVariant recordForModel(QVForm& form, const std::shared_ptr<QVFormEntry>& record);

private:
    struct Section
    {
        std::optional<QString> title;
        QVariantList records;
    };

    QVForm& m_form;
    Options m_options;
    icu::Locale m_locale;
    QString m_titlePattern;
    std::shared_ptr<QVField> m_sortField1;
    std::shared_ptr<QVField> m_groupField;
    // The record-side title rule, worked out at the first record that needs it.
    std::optional<QVFormEntryQueries::TitleRule> m_titleRule;
    QList<Section> m_sections;
    QStringList m_titles;
    QSet<QString> m_titleSet;
    QStringList m_sideIndexes;
    QSet<QString> m_sideIndexSet;
    QVariantList m_sideIndexSectionNumbers;
};
