#include "legacystore/migration/CouchMigrationManager.h"

#include "legacystore/store/DBUtils.h"

#include "docstore/model/ModelFactory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "utilities/DataAccessManager.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/SQLiteDatabaseQueue.h"
#include "utilities/Utilities.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

namespace {

// Stands for the form of a link field that has none in the new document, so that such links
// still match each other in the duplicate finder.
const QString kLinksNoFormPlaceholder = QStringLiteral("(no form)");

QString linksExample(const QString& field, const QString& from, const QString& to)
{
    return QCoreApplication::translate("CouchMigrationManager", "link of field %1 from record %2 to %3")
        .arg(field, from, to);
}

} // namespace

bool CouchMigrationManager::createLinkedRecord(const std::shared_ptr<docstore::Database>& database,
                                               const QVariantMap& linkData,
                                               bool mayReserveLinkedRecord)
{
    if (!database)
        return false;
    const QString linked = linkData.value(QStringLiteral("form_entry_id")).toString();
    const QString fieldKey = linkData.value(QStringLiteral("link_from_field_id")).toString();
    const QString from = linkData.value(QStringLiteral("link_from_form_entry_id")).toString();

    const auto field =
        std::dynamic_pointer_cast<QVField>(m_keyMapper.value(QStringLiteral("fld-") + fieldKey));
    const auto form = field ? field->form() : nullptr;
    const QString duplicateKey =
        QStringLiteral("%1,%2,%3,%4")
            .arg(fieldKey, form ? form->documentID() : kLinksNoFormPlaceholder, from, linked);
    if (m_linkDuplicateFinder.contains(duplicateKey))
        return false;

    // A link missing any of its parts would never be found from either side: it is left out
    // and told, and no empty record is made for it.
    const QString fromIdentifier = m_recordKeyMapper.value(from);
    QString linkedIdentifier = m_recordKeyMapper.value(linked);
    if (!field || !form || linked.isEmpty() || fromIdentifier.isEmpty() ||
        (linkedIdentifier.isEmpty() && !mayReserveLinkedRecord)) {
        m_result.report.add(MigrationReport::Kind::UnresolvedReference,
                            linksExample(fieldKey, from, linked));
        return false;
    }

    auto factory = docstore::ModelFactory::forDatabase(database);
    QVError error;
    const auto fromRecord =
        factory->modelForDocumentIDCreatingIfAbsent<QVFormEntry>(fromIdentifier, &error);
    bool reserved = false;
    if (linkedIdentifier.isEmpty()) {
        // Met through a link before its own form's turn: the records step fills this document.
        linkedIdentifier = QStringLiteral("rec-") + Utilities::compactUniqueString();
        reserved = true;
    }
    const auto record =
        factory->modelForDocumentIDCreatingIfAbsent<QVFormEntry>(linkedIdentifier, &error);
    if (!fromRecord || !record) {
        m_result.report.add(MigrationReport::Kind::UnresolvedReference,
                            linksExample(fieldKey, from, linked));
        return false;
    }
    if (reserved) {
        record->setOldPK(linked);
        m_recordKeyMapper.insert(linked, linkedIdentifier);
    }
    const auto link = QVLinkRecord::create(*factory, form, field, fromRecord, record, &error);
    if (!link) {
        m_result.report.add(MigrationReport::Kind::UnresolvedReference,
                            linksExample(fieldKey, from, linked));
        return false;
    }
    link->setType(QStringLiteral("QVLinkRecord"));
    m_linkDuplicateFinder.insert(duplicateKey);
    return true;
}

bool CouchMigrationManager::migrateLinkRecords()
{
    const auto queue = openStoreQueue();
    if (!queue)
        return false;
    // "Nothing" from the reader is no links or a failed read; the connection tells which.
    QString readError;
    const bool ran = queue->inTransaction([&](qv::SQLiteDatabase& database, bool*) {
        database.clearLastError();
        const auto rows = legacy::DBUtils::rawRowsForSQL(
            QStringLiteral("select * from x_field_form_entry where link_from_field_id is not null "
                           "and link_from_form_entry_id is not null and link_from_form_id is not "
                           "null and (is_deleted is null or is_deleted <> 1);"),
            {}, database);
        if (database.lastErrorCode() != 0) {
            readError = database.lastErrorMessage();
            return;
        }
        // Every live record has its identifier by now: a row whose linked record has none
        // points at a deleted or missing record and is reported, not given an empty one.
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            createLinkedRecord(m_database, row, false);
    });
    if (!ran || !readError.isEmpty()) {
        m_result.error = QVError(QStringLiteral("CouchMigrationManager"), 7,
                                 readError.isEmpty()
                                     ? QStringLiteral("The old database could not be read.")
                                     : QStringLiteral("The linked records could not be read: %1")
                                           .arg(readError));
        qWarning().noquote() << m_result.error.message();
        return false;
    }
    return saveAllModels(QStringLiteral("QVLinkRecord"));
}
