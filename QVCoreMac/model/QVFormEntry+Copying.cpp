#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "utilities/IcuSupport.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <cmath>

namespace {

const QString kValuesCopying = QStringLiteral("values");
const QString kIncrementAmount = QStringLiteral("incrementAmount");

// "4" for 3 + 1, "3.5" for 2.5 + 1: the text new records read back as the next number.
QString numberTextCopying(double number)
{
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15)
        return QString::number(static_cast<qint64>(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// The fields whose values a record holds: a sub-record's are its table field's sub-fields.
QList<std::shared_ptr<QVField>> fieldsOfRecord(const QVFormEntry& record)
{
    if (const auto table = record.tableField())
        return table->tableFields();
    if (const auto form = record.form())
        return form->fields();
    return {};
}

QList<std::shared_ptr<QVField>> ofType(const QList<std::shared_ptr<QVField>>& fields,
                                      const QString& type)
{
    QList<std::shared_ptr<QVField>> result;
    for (const auto& field : fields)
        if (field && field->fieldType() == type)
            result.append(field);
    return result;
}

} // namespace

std::shared_ptr<QVFormEntry> QVFormEntry::duplicateFormEntry()
{
    const auto factory = this->factory();
    if (!factory)
        return nullptr;
    auto copy = factory->newModel<QVFormEntry>();
    if (!copy)
        return nullptr;
    const auto self = std::static_pointer_cast<QVFormEntry>(shared_from_this());
    const auto form = this->form();
    if (form)
        copy->setType(form->documentID());

    // Everything the record holds, with the edits not yet saved. Keys this version does not
    // declare cannot be set on a model and are not carried over.
    QVariantMap properties = storedProperties();
    if (m_mutableValues)
        properties.insert(kValuesCopying, *m_mutableValues);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        copy->setValueForKey(it.key(), it.value());

    // Attachments whose content has not arrived yet (sync) cannot be copied; the copy's
    // values still name them, as the source's do.
    for (const QString& name : attachmentNames()) {
        QVError error;
        const QByteArray content = attachmentContent(name, &error);
        if (!error.isSet())
            copy->setAttachment(name, attachmentContentType(name), content);
    }

    const auto fields = fieldsOfRecord(*this);
    for (const auto& field : ofType(fields, QStringLiteral("number"))) {
        if (field->isLocked() || !field->autoIncrement())
            continue;
        const QVariant increment = field->valueForKey(kIncrementAmount);
        if (!increment.isValid() || increment.isNull())
            continue;
        const double number = StringExtensions::doubleValue(field->defaultValue());
        copy->setValue(QVariant(number), field);
        field->setDefaultValue(numberTextCopying(number + StringExtensions::doubleValue(increment)));
    }

    for (const auto& table : ofType(fields, QStringLiteral("table"))) {
        for (const auto& subRecord : table->unsortedRecordsForRecord(self)) {
            if (auto subCopy = subRecord->duplicateFormEntry())
                subCopy->setParentRecord(copy);
        }
    }

    if (form && !tableField()) {
        for (const auto& forward : ofType(fields, QStringLiteral("form"))) {
            if (forward->linkToFormType() != u"manyToMany")
                continue;
            for (const auto& link : linksForField(forward).value_or(QList<QVLinkRecordPtr>())) {
                // Found from either side: the linked record is whichever side is not this one.
                const auto other =
                    link->recordID() == documentID() ? link->linkFromRecord() : link->record();
                if (other)
                    QVLinkRecord::create(*factory, form, forward, copy, other);
            }
        }
        for (const auto& reverse : ofType(fields, QStringLiteral("from_form"))) {
            if (reverse->linkToFormType() != u"toOne")
                continue;
            for (const auto& link : linksForField(reverse).value_or(QList<QVLinkRecordPtr>())) {
                // Only the links that make this record a child; in a form linked to itself
                // this record may be the parent of others.
                if (link->recordID() != documentID())
                    continue;
                QVLinkRecord::create(*factory, link->linkFromForm(), link->linkFromField(),
                                     link->linkFromRecord(), copy);
            }
        }
    }

    const QDateTime now = IcuSupport::now();
    // A table's rows are copied in their order: each copy made later than the one before, so
    // that the copied rows keep it.
    copy->setDateCreated(tableField() ? copy->nextCreationDate() : now);
    copy->setDateModified(now);
    return copy;
}

bool QVFormEntry::deleteFromDatabase(QVError* error)
{
    const auto form = this->form();
    const QString formID =
        form ? form->documentID() : storedProperties().value(QStringLiteral("form")).toString();
    if (formID.isEmpty() && documentID().isEmpty()) {
        QVError::set(error, docstore::kErrorDomain, docstore::kBadRequest,
                     QStringLiteral("The record has neither a form nor an identifier."));
        return false;
    }
    if (!database() || !factory())
        return QVBaseModel::deleteFromDatabase(error);
    return deleteRecordsFromDatabase({std::static_pointer_cast<QVFormEntry>(shared_from_this())},
                                     error);
}

namespace {

// Whether the link documents naming records of `formID` have to be looked for. Only forms with
// a link field make them; the link view is still asked once it is built (a link field removed
// since may have left some), which costs nothing then. A form that never had links is spared
// building that view over the whole document at its first deletion.
bool linksMayNameRecordsOfForm(const std::shared_ptr<QVForm>& form,
                               const std::shared_ptr<docstore::Database>& db)
{
    if (!form)
        return true;
    for (const auto& field : form->fields())
        if (field && !field->storedValue(QStringLiteral("linkToForm")).toString().isEmpty())
            return true;
    const auto view = db->existingView(QStringLiteral("linkRecords"));
    return view && view->lastSequenceIndexed() > 0;
}

} // namespace

bool QVFormEntry::deleteRecordsFromDatabase(const QList<std::shared_ptr<QVFormEntry>>& records,
                                            QVError* error)
{
    QList<std::shared_ptr<QVFormEntry>> present;
    for (const auto& record : records)
        if (record)
            present.append(record);
    if (present.isEmpty())
        return true;
    const auto db = present.first()->database();
    const auto factory = present.first()->factory();
    if (!db || !factory) {
        QVError::set(error, docstore::kErrorDomain, docstore::kForbidden,
                     QStringLiteral("The database is closed"));
        return false;
    }

    // Everything is read before the first write: a write moves the link view behind, and a
    // query after it would bring the view up to date once per record.
    QVError failure;
    QList<std::shared_ptr<QVFormEntry>> subRecords;
    QList<docstore::ModelPtr> doomed;
    QSet<QString> doomedLinks;
    QHash<QString, bool> formHasLinks;
    std::unique_ptr<docstore::Query> linkQuery;
    for (const auto& record : present) {
        const auto form = record->form();
        const QString formID = form ? form->documentID()
                                    : record->storedProperties().value(QStringLiteral("form")).toString();
        if (formID.isEmpty() && record->documentID().isEmpty()) {
            QVError::set(error, docstore::kErrorDomain, docstore::kBadRequest,
                         QStringLiteral("The record has neither a form nor an identifier."));
            return false;
        }
        if (!formID.isEmpty()) {
            auto known = formHasLinks.find(formID);
            if (known == formHasLinks.end())
                known = formHasLinks.insert(formID, linksMayNameRecordsOfForm(form, db));
            if (*known) {
                if (!linkQuery)
                    linkQuery = QVLinkRecord::linkRecordsQuery(db);
                if (!linkQuery) {
                    QVError::set(error, docstore::kErrorDomain, docstore::kInternalError,
                                 QStringLiteral("The link view is not available."));
                    return false;
                }
                linkQuery->setStartKey(QVariantList{formID, record->documentID()});
                linkQuery->setEndKey(QVariantList{formID, record->documentID(), QVariantMap()});
                linkQuery->setMapOnly(true);
                const auto rows = linkQuery->run(&failure);
                if (!rows) {
                    QVError::set(error, failure);
                    return false;
                }
                // A link between two records of the same form appears twice under one of them,
                // and a link between two deleted records under both.
                for (const auto& row : *rows) {
                    if (doomedLinks.contains(row.documentID))
                        continue;
                    doomedLinks.insert(row.documentID);
                    if (const auto link = factory->modelForDocumentID<QVLinkRecord>(row.documentID))
                        doomed.append(link);
                }
            }
        }
        // Sub-records under a parent that is gone are never shown again, yet table-wide
        // queries would still count them.
        for (const auto& table : ofType(fieldsOfRecord(*record), QStringLiteral("table")))
            subRecords.append(table->unsortedRecordsForRecord(record));
        doomed.append(record);
    }

    const auto deleteAll = [&]() -> bool {
        // Sub-records go with what hangs on them (rare: they are deleted one by one).
        for (const auto& subRecord : subRecords)
            if (!subRecord->isDocumentDeleted() && !subRecord->deleteFromDatabase(&failure))
                return false;
        if (subRecords.isEmpty())
            return factory->deleteModels(doomed, &failure);
        QList<docstore::ModelPtr> remaining;
        for (const auto& model : doomed)
            if (!model->isDocumentDeleted())
                remaining.append(model);
        return factory->deleteModels(remaining, &failure);
    };
    QVError transactionError;
    if (db->inTransaction(deleteAll, &transactionError))
        return true;
    if (error)
        *error = failure.isSet() ? failure : transactionError;
    return false;
}
