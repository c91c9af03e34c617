#include "model/QVForm.h"

#include "model/QVField.h"
#include "model/QVRecordKeys.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"

QString QVForm::recordsViewName() const
{
    return QStringLiteral("records-") + documentID();
}

std::unique_ptr<docstore::Query> QVForm::recordsQuery()
{
    const auto db = database();
    const auto view = db ? db->view(recordsViewName()) : nullptr;
    if (!view)
        return nullptr;
    // The key has one member per field that takes part, in the positions the record sorters
    // use (QVRecordKeys): no placeholders for unset fields.
    QList<QPair<QString, QString>> keyFields;
    QStringList versionParts;
    for (const auto& field : QVRecordKeys::keyFields(*this)) {
        keyFields.append({field->documentID(), field->fieldType()});
        versionParts.append(field->documentID() + u'/' + field->fieldType());
    }
    // The map step reads the fields chosen now; another choice is another index.
    const QString version = QStringLiteral("records-2:") + versionParts.join(u',');
    if (view->version() != version || !view->hasMapFunction()) {
        view->setDocumentType(documentID());
        view->setMapReduce(
            [keyFields](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const QVariantMap values = document.value(QStringLiteral("values")).toMap();
                const QVariant created = document.value(QStringLiteral("dateCreated"));
                const QVariant modified = document.value(QStringLiteral("dateModified"));
                QVariantList key;
                for (const auto& [fieldID, fieldType] : keyFields)
                    key.append(
                        QVRecordKeys::keyValue(fieldType, values.value(fieldID), created, modified));
                emitRow(key, {});
            },
            docstore::View::countReduce(), version);
    }
    return view->createQuery();
}
