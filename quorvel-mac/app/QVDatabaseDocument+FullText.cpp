// The document's search across all forms through its full-text view.
#include "app/QVDatabaseDocument.h"

#include "model/QVDocumentViews.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)

QVariantList QVDatabaseDocument::recordsForSearchTerm(const QString& searchTerm, QVError* error)
{
    m_recordSectionTitles.clear();
    m_recordsWithoutSections.clear();
    // A blank term would be sent as "*", which matches nothing useful and costs a full scan.
    if (searchTerm.trimmed().isEmpty())
        return {};
    const auto factory = modelFactory();
    auto query = QVDocumentViews::fullTextQuery(currentDatabase(), searchTerm, error);
    if (!query || !factory)
        return {};
    // The hits' bodies come with the rows, so their record models are made without a read each.
    query->setPrefetch(true);
    QVError failure;
    auto rows = query->run(&failure);
    if (!rows) {
        qCWarning(lcDocument).noquote()
            << QStringLiteral("The search for “%1” failed: %2").arg(searchTerm, failure.description());
        if (error)
            *error = failure;
        return {};
    }
    // Rows of one form together, each form's in the index's order.
    std::stable_sort(rows->begin(), rows->end(),
                     [](const docstore::QueryRow& a, const docstore::QueryRow& b) {
                         return a.value.toString() < b.value.toString();
                     });

    const auto defaults = documentDefaults();
    QVariantList result;
    QSet<QString> listed;
    QSet<QString> titles;
    QString previousSection;
    bool anySection = false;
    for (const docstore::QueryRow& row : *rows) {
        if (!row.documentID.startsWith(QVFormEntry::staticModelClass().idPrefix()))
            continue;
        auto record = std::dynamic_pointer_cast<QVFormEntry>(
            factory->modelForQueryRow(row, &QVFormEntry::staticModelClass()));
        if (!record)
            continue;
        // A hit in a table row lists the record that holds the table, under its form; a row
        // whose record is gone lists nothing.
        if (!record->storedProperties().value(QStringLiteral("parentRecord")).toString().isEmpty()) {
            record = record->parentRecord();
            if (!record)
                continue;
        }
        const auto form = record->form();
        if (!form)
            continue;
        record->setDocumentDefaults(defaults);
        if (listed.contains(record->documentID()))
            continue;
        const QString name = form->name();
        const QString section = name.isEmpty() ? QStringLiteral("#") : name;
        if (!anySection || section != previousSection) {
            result.append(section);
            previousSection = section;
            anySection = true;
        }
        const QVariant entry = QVariant::fromValue(docstore::ModelPtr(record));
        result.append(entry);
        m_recordsWithoutSections.append(entry);
        listed.insert(record->documentID());
        if (!titles.contains(section)) {
            titles.insert(section);
            m_recordSectionTitles.append(section);
        }
    }
    return result;
}
