#include "model/QVField.h"

#include "model/QVForm.h"
#include "model/QVLayoutItem.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "foundation/QVError.h"

namespace {

bool isSameField(const std::shared_ptr<docstore::Model>& model, const QString& fieldID)
{
    return model && model->documentID() == fieldID;
}

// Sets the to-one relation `key` of `owner` to nothing where it names `fieldID`.
void clearIfNaming(docstore::Model& owner, const char* key, const QString& fieldID)
{
    const QString name = QString::fromLatin1(key);
    if (isSameField(owner.toOne(name), fieldID))
        owner.setToOne(name, nullptr);
}

} // namespace

bool QVField::deleteFromDatabase(QVError* error)
{
    const QString fieldID = documentID();
    if (const auto table = tableField()) {
        for (const char* key : {"sortField1", "sortField2", "sortField3"})
            clearIfNaming(*table, key, fieldID);
    } else {
        for (const auto& model : toMany(QStringLiteral("layoutItems"))) {
            const auto item = std::dynamic_pointer_cast<QVLayoutItem>(model);
            if (!item)
                continue;
            QVError itemError;
            // The field goes all the same; the item stays, showing no field.
            if (!item->deleteFromDatabase(&itemError))
                qWarning("Deleting layout item %s of field %s failed: %s",
                         qPrintable(item->documentID()), qPrintable(fieldID),
                         qPrintable(itemError.message()));
        }
        if (const auto owner = form()) {
            for (const char* key : {"calcField", "recordColourField", "arrangeByDateField",
                                    "arrangeByLocationField", "arrangeByPhotoField", "sortField2",
                                    "sortField3", "groupField"})
                clearIfNaming(*owner, key, fieldID);
            if (isSameField(owner->sortField1(), fieldID)) {
                std::shared_ptr<QVField> next;
                for (const auto& candidate : owner->sortableFields())
                    if (candidate && candidate->documentID() != fieldID &&
                        !candidate->isDocumentDeleted()) {
                        next = candidate;
                        break;
                    }
                owner->setToOne(QStringLiteral("sortField1"), next);
            }
        }
    }
    if (const auto db = database())
        if (const auto view = db->existingView(QStringLiteral("fk-records-") + fieldID))
            view->deleteView();
    return QVBaseModel::deleteFromDatabase(error);
}

bool QVField::deleteValuesOfFieldsInRows(const QList<docstore::QueryRow>& rows,
                                         const FieldList& fields, QVError* error)
{
    QStringList keys;
    for (const auto& field : fields) {
        const QString type = field ? field->fieldType() : QString();
        if (!field || type == u"date_created" || type == u"date_modified")
            continue;
        keys.append(field->documentID());
        // The styled copy of a note would otherwise keep (and sync) the deleted text.
        keys.append(field->documentID() + QStringLiteral("-attr"));
    }
    bool ok = true;
    if (keys.isEmpty())
        return ok;
    const QString valuesKey = QStringLiteral("values");
    for (const auto& row : rows) {
        const auto document = row.document();
        if (!document || !document->exists())
            continue;
        QVariantMap properties = document->properties();
        QVariantMap values = properties.value(valuesKey).toMap();
        // Written also when the record held none of the values: callers (and peers that sync)
        // see every record of the form touched, as they always have.
        for (const QString& key : keys)
            values.remove(key);
        properties.insert(valuesKey, values);
        QVError writeError;
        // A failed write leaves that record as it was; the others go on.
        if (!document->putProperties(properties, &writeError) && ok) {
            ok = false;
            QVError::set(error, writeError);
        }
    }
    return ok;
}
