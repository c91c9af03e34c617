#include "model/QVForm.h"

#include "model/QVField.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"

namespace {

// The part of a stored value that orders records: a location by its title, a contact by its
// name, a file or photo entry by its file name (the first entry of a list).
QVariant sortableValue(const QVariant& value)
{
    QVariant item = value;
    if (item.typeId() == QMetaType::QVariantList) {
        const QVariantList list = item.toList();
        item = list.isEmpty() ? QVariant() : list.first();
    }
    if (item.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = item.toMap();
        for (const char* key : {"title", "name", "filename"})
            if (map.contains(QString::fromLatin1(key)))
                return map.value(QString::fromLatin1(key));
        return {};
    }
    return item;
}

} // namespace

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
    QStringList keyFields;
    for (const auto& field : {groupField(), sortField1(), sortField2(), sortField3()})
        keyFields.append(field ? field->documentID() : QString());
    // The map step reads the fields chosen now; another choice is another index.
    const QString version = QStringLiteral("records-1:") + keyFields.join(u',');
    if (view->version() != version || !view->hasMapFunction()) {
        view->setDocumentType(documentID());
        view->setMapReduce(
            [keyFields](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const QVariantMap values = document.value(QStringLiteral("values")).toMap();
                QVariantList key;
                for (const QString& fieldID : keyFields)
                    key.append(fieldID.isEmpty() ? QVariant()
                                                 : sortableValue(values.value(fieldID)));
                emitRow(key, {});
            },
            docstore::View::countReduce(), version);
    }
    return view->createQuery();
}
