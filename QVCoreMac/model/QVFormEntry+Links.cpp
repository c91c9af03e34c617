#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "model/QVSortValue.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtCore/QSet>

#include <algorithm>

namespace {

// The identifier of a relation's target; none when the target is gone.
QString idOf(const std::shared_ptr<docstore::Model>& model)
{
    return model && !model->isDocumentDeleted() ? model->documentID() : QString();
}

// The rows of the link view under `key`; none when the query fails.
std::optional<QList<docstore::QueryRow>>
linkRows(const std::shared_ptr<docstore::Database>& database, const QVariantList& key, bool mapOnly)
{
    const auto query = QVLinkRecord::linkRecordsQuery(database);
    if (!query)
        return std::nullopt;
    // One key that is itself a list: a braced list would take its members as the keys.
    QVariantList keys;
    keys.append(QVariant(key));
    query->setKeys(keys);
    query->setMapOnly(mapOnly);
    return query->run();
}

// Puts linked records in the order the linked form lists its own records (group field, then
// sort fields 1 to 3, each in its direction; ties by identifier, as the form's list breaks
// them) and collects the section titles and side-index entries of that order. The keys are
// the ones the linked form's records view indexes, so both lists always agree.
void sortLinkedRecords(const std::shared_ptr<QVField>& field, QVFormEntry::RecordList& records,
                       QStringList& titles, QStringList& sideIndexes)
{
    if (records.isEmpty())
        return;
    auto linkedForm = field->linkToForm();
    if (!linkedForm)
        linkedForm = records.first()->form();
    if (!linkedForm)
        return;
    const QVForm::RecordsViewSettings settings = linkedForm->recordsViewSettings();
    const QVSortContext& context = QVSortContext::current();
    struct Keyed
    {
        QByteArray order;
        QString id;
        QString title;
        QString index;
        std::shared_ptr<QVFormEntry> record;
    };
    QList<Keyed> keyed;
    keyed.reserve(records.size());
    for (const auto& record : std::as_const(records)) {
        QVariantList key;
        const QVariantMap entry =
            QVForm::generateSortKeysToEmit(settings, record->storedProperties(), key);
        keyed.append(Keyed{QVSortValue::orderKey(key, settings.order, context),
                           record->documentID(), entry.value(QStringLiteral("st")).toString(),
                           entry.value(QStringLiteral("iv")).toString(), record});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int byOrder = a.order.compare(b.order);
        return byOrder != 0 ? byOrder < 0 : a.id < b.id;
    });
    const auto defaults = linkedForm->documentDefaults();
    const bool hideSections =
        defaults && defaults->boolForKey(QStringLiteral("hide-sections-") + linkedForm->documentID());
    QSet<QString> seenTitles;
    QSet<QString> seenIndexes;
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        records[i] = keyed[i].record;
        if (hideSections)
            continue;
        const QString title = keyed[i].title.isEmpty() ? QStringLiteral("#") : keyed[i].title;
        if (!seenTitles.contains(title)) {
            seenTitles.insert(title);
            titles.append(title);
        }
        if (settings.grouping && !keyed[i].index.isEmpty() && !seenIndexes.contains(keyed[i].index)) {
            seenIndexes.insert(keyed[i].index);
            sideIndexes.append(keyed[i].index);
        }
    }
}

} // namespace

std::optional<QVariantList>
QVFormEntry::linkKeyForField(const std::shared_ptr<QVField>& field) const
{
    if (!field || documentID().isEmpty())
        return std::nullopt;
    QString formID;
    QString fieldID;
    if (field->fieldType() == u"from_form") {
        formID = idOf(field->linkToForm());
        fieldID = idOf(field->linkToField());
    } else {
        formID = idOf(form());
        if (formID.isEmpty())
            formID = idOf(field->form());
        fieldID = field->documentID();
    }
    if (formID.isEmpty() || fieldID.isEmpty())
        return std::nullopt;
    return QVariantList{formID, documentID(), fieldID};
}

std::optional<QList<std::shared_ptr<QVLinkRecord>>>
QVFormEntry::linksForField(const std::shared_ptr<QVField>& field)
{
    const auto key = linkKeyForField(field);
    if (!key)
        return std::nullopt;
    QList<std::shared_ptr<QVLinkRecord>> links;
    const auto factory = this->factory();
    const auto rows = linkRows(database(), *key, true);
    if (!rows || !factory)
        return links;
    for (const auto& row : *rows)
        if (auto link = factory->modelForDocumentID<QVLinkRecord>(row.documentID))
            links.append(link);
    return links;
}

std::shared_ptr<const QVFormEntry::RecordList>
QVFormEntry::linkedRecordsForField(const std::shared_ptr<QVField>& field)
{
    const auto key = linkKeyForField(field);
    if (!key)
        return nullptr;
    if (auto cached = m_linkedRecordsByFieldMap.value(field->documentID()).lock();
        cached && !cached->isEmpty()) {
        m_recordsWithoutSections = cached;
        return cached;
    }
    const auto factory = this->factory();
    const auto rows = linkRows(database(), *key, true);
    if (!rows || !factory)
        return std::make_shared<const RecordList>();
    auto records = std::make_shared<RecordList>();
    for (const auto& row : *rows) {
        const auto record = recordForDocumentID(*factory, row.value.toString());
        if (!record || !record->form())
            continue;
        // Read afresh: values may have changed since the record was last shown.
        record->setMutableValues(std::nullopt);
        records->append(record);
    }
    QStringList titles;
    QStringList sideIndexes;
    sortLinkedRecords(field, *records, titles, sideIndexes);
    m_recordsWithoutSections = records;
    m_recordSectionTitles = titles;
    m_recordSectionSideIndexes = sideIndexes;
    if (!records->isEmpty())
        m_linkedRecordsByFieldMap.insert(field->documentID(), records);
    return records;
}

qint64 QVFormEntry::linkedRecordsCountForField(const std::shared_ptr<QVField>& field)
{
    const auto key = linkKeyForField(field);
    if (!key)
        return 0;
    const auto rows = linkRows(database(), *key, false);
    if (!rows || rows->isEmpty())
        return 0;
    return rows->first().value.toLongLong();
}

bool QVFormEntry::removeFromLinkedForm(const std::shared_ptr<QVForm>& /*form*/,
                                       const std::shared_ptr<QVFormEntry>& linkedFormEntry,
                                       const std::shared_ptr<QVField>& linkedField, QVError* error)
{
    if (!linkedField)
        return true;
    m_linkedRecordsByFieldMap.remove(linkedField->documentID());
    if (!linkedFormEntry)
        return true;

    const QString owner = linkedFormEntry->documentID();
    std::optional<QVariantList> key;
    // The record each deleted link must point at: in every kind the link names the record on
    // the far side of the key as `record`.
    QString target;
    if (linkedField->fieldType() == u"form") {
        key = QVariantList{idOf(linkedField->form()), owner, linkedField->documentID()};
        target = documentID();
    } else if (linkedField->fieldType() == u"from_form") {
        const auto forward = linkedField->linkToField();
        const QString formID = idOf(linkedField->linkToForm());
        if (forward && forward->linkToFormType() == u"toMany") {
            // The owner has one parent through this field: every link that makes it a child
            // goes. Links where the owner is itself the parent (a form linked to itself) stay.
            key = QVariantList{formID, owner, forward->documentID()};
            target = owner;
        } else if (forward && forward->linkToFormType() == u"manyToMany") {
            key = QVariantList{formID, documentID(), forward->documentID()};
            target = owner;
        }
    }
    if (!key || key->contains(QVariant(QString())))
        return true;
    const auto factory = this->factory();
    const auto rows = linkRows(database(), *key, true);
    if (!rows || !factory)
        return true;
    for (const auto& row : *rows) {
        const auto link = factory->modelForDocumentID<QVLinkRecord>(row.documentID);
        if (!link || link->recordID() != target)
            continue;
        if (!link->deleteFromDatabase(error))
            return false;
    }
    return true;
}
