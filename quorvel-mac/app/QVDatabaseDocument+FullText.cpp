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
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)

QVariantList QVDatabaseDocument::recordsForSearchTerm(const QString& searchTerm, QVError* error)
{
    m_recordSectionTitles.clear();
    // The list on screen lives until the new one is made: hits still listed (a refined term
    // finds mostly the same records) keep their models instead of making them again.
    const QVariantList shown = std::exchange(m_recordsWithoutSections, {});
    // A blank term would go out as a bare "*": there is nothing to search for.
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
        qCWarning(lcDocument).noquote() << QStringLiteral("The search for “%1” failed: %2")
                                               .arg(searchTerm, failure.description());
        if (error)
            *error = failure;
        return {};
    }
    // Rows of one form together, each form's in the index's order.
    struct Hit
    {
        QString formID;
        const docstore::QueryRow* row;
    };
    std::vector<Hit> hits;
    hits.reserve(size_t(rows->size()));
    for (const docstore::QueryRow& row : std::as_const(*rows))
        hits.push_back({row.value.toString(), &row});
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.formID < b.formID; });

    // The hits' records in one pass over the store (live ones as they are).
    QList<docstore::QueryRow> hitRows;
    hitRows.reserve(qsizetype(hits.size()));
    for (const Hit& hit : hits)
        hitRows.append(*hit.row);
    const QList<docstore::ModelPtr> models =
        factory->modelsForQueryRows(hitRows, &QVFormEntry::staticModelClass(), true);

    const auto defaults = documentDefaults();
    QVariantList result;
    QSet<QString> listed;
    QSet<QString> titles;
    QString previousSection;
    bool anySection = false;
    for (qsizetype i = 0; i < qsizetype(hits.size()); ++i) {
        auto record = std::dynamic_pointer_cast<QVFormEntry>(models.value(i));
        if (!record)
            continue;
        // A hit in a table row lists the record that holds the table, under its form; a row
        // whose record is gone lists nothing.
        if (!record->storedProperties()
                 .value(QStringLiteral("parentRecord"))
                 .toString()
                 .isEmpty()) {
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
