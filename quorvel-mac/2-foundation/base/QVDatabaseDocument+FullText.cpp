// The document's search across all forms through its full-text view.
#include "base/QVDatabaseDocument.h"

#include "model/QVDocumentViews.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QHash>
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
    // The hits' bodies come with the rows, kept as stored: a record decodes its own when it is
    // first read (shown), so a long list of hits costs little more than the query.
    query->setPrefetch(true);
    query->setDecodesPrefetch(false);
    query->setReadsKeys(false); // the matched texts are not shown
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
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(size_t(rows->size()));
    for (qsizetype i = 0; i < rows->size(); ++i)
        order.emplace_back(rows->at(i).value.toString(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<docstore::QueryRow> hitRows;
    hitRows.reserve(rows->size());
    for (const auto& [formID, i] : order)
        hitRows.append(std::move((*rows)[i]));
    rows.reset();

    // The hits' records (live ones as they are), none read yet.
    const QList<docstore::ModelPtr> models =
        factory->faultsForQueryRows(hitRows, QVFormEntry::staticModelClass(), true);

    const auto defaults = documentDefaults();
    // Forms and their section names by identifier, resolved once per form, not per hit.
    struct FormSection
    {
        std::shared_ptr<QVForm> form;
        QString section;
    };
    QHash<QString, FormSection> sections;
    const auto sectionOf = [&](const QString& formID) -> const FormSection& {
        auto found = sections.find(formID);
        if (found == sections.end()) {
            FormSection entry;
            entry.form = std::dynamic_pointer_cast<QVForm>(
                factory->modelForRelation(formID, &QVForm::staticModelClass()));
            if (entry.form) {
                const QString name = entry.form->name();
                entry.section = name.isEmpty() ? QStringLiteral("#") : name;
            }
            found = sections.insert(formID, entry);
        }
        return *found;
    };
    const QString parentKey = QStringLiteral("parentRecord");
    const QString formKey = QStringLiteral("form");
    // Whether a hit is a table's sub-record, from its stored body while it is not read yet.
    const auto isSubRecord = [&](const docstore::QueryRow& row, const QVFormEntry& record) {
        if (record.isFault() && !row.documentBody.isNull()) {
            static const QList<QByteArray> names{QByteArrayLiteral("parentRecord")};
            docstore::CanonicalJSON::RawValue parent;
            docstore::CanonicalJSON::rawMembersAt(row.documentBody, {}, names, &parent);
            if (parent.status == docstore::CanonicalJSON::RawValue::Absent)
                return false;
            if (parent.status == docstore::CanonicalJSON::RawValue::Found)
                return parent.text != "\"\"" && parent.text != "null";
        }
        return !record.storedValue(parentKey).toString().isEmpty();
    };
    QVariantList result;
    result.reserve(models.size() + 8);
    m_recordsWithoutSections.reserve(models.size());
    QSet<QString> listed;
    listed.reserve(models.size());
    QSet<QString> titles;
    QString previousSection;
    bool anySection = false;
    for (qsizetype i = 0; i < models.size(); ++i) {
        auto record = std::dynamic_pointer_cast<QVFormEntry>(models[i]);
        if (!record)
            continue;
        // A hit in a table row lists the record that holds the table, under its form; a row
        // whose record is gone lists nothing.
        QString formID;
        if (isSubRecord(hitRows[i], *record)) {
            record = record->parentRecord();
            if (!record)
                continue;
            formID = record->storedValue(formKey).toString();
        } else {
            // The form the index names, unless the record was read already (it may have
            // been changed since).
            formID = record->isFault() ? hitRows[i].value.toString()
                                       : record->storedValue(formKey).toString();
        }
        const FormSection& formSection = sectionOf(formID);
        if (!formSection.form)
            continue;
        record->setDocumentDefaults(defaults);
        if (listed.contains(record->documentID()))
            continue;
        const QString& section = formSection.section;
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
