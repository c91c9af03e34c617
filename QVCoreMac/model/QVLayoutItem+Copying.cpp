#include "model/QVLayoutItem.h"

#include "utilities/Utilities+Identifiers.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

namespace {

// The drawing attributes a copy takes from its source even when its document could not be
// written (they already match when it was).
const char* const kCopiedDrawingKeys[] = {
    "isDrawingStroke", "isDrawingFill",  "sortOrder",         "fillColour",
    "strokeWidth",     "strokeColour",   "isPositionLocked",  "isVisible",
    "valueFontSize",   "valueFontStyle", "layoutOrientation",
};

} // namespace

docstore::ModelPtr QVLayoutItem::storeNewDocument(const QVBaseModel& source,
                                                  const docstore::ModelClass& modelClass,
                                                  QVariantMap properties,
                                                  const QVariantMap& attachments, QVError* error)
{
    const auto factory = source.factory();
    const auto db = source.database();
    if (!factory || !db) {
        docstore::setError(error, docstore::kForbidden, QStringLiteral("The database is closed"));
        return nullptr;
    }
    // The store's own keys ("_id", "_rev", "_attachments" …) belong to the source.
    properties.removeIf([](const auto& it) { return it.key().startsWith(QLatin1Char('_')); });
    if (!attachments.isEmpty())
        properties.insert(QStringLiteral("_attachments"), attachments);
    // Stamped as every save stamps.
    properties.insert(QStringLiteral("dbID"), db->name());
    properties.insert(QStringLiteral("deviceName"), QVBaseModel::currentDeviceName());
    const QString documentID = modelClass.idPrefix() + UtilitiesIdentifiers::compactUniqueString();
    const auto document = db->document(documentID);
    if (!document) {
        docstore::setError(error, docstore::kInternalError,
                           QStringLiteral("The copy cannot be stored"));
        return nullptr;
    }
    if (!document->putProperties(properties, error))
        return nullptr;
    auto model = factory->modelForDocumentID(documentID, &modelClass);
    if (!model)
        docstore::setError(error, docstore::kInternalError,
                           QStringLiteral("The copy cannot be read back"));
    return model;
}

std::shared_ptr<QVLayoutItem> QVLayoutItem::mutableCopy() const
{
    const auto factory = this->factory();
    if (!factory)
        return nullptr;

    QVariantMap properties = storedProperties();
    properties.insert(QStringLiteral("type"), QStringLiteral("QVLayoutItem"));
    // Written without a save, so the view class a save guarantees is set here.
    if (properties.value(QStringLiteral("objectType")).toString().isEmpty())
        properties.insert(QStringLiteral("objectType"), QStringLiteral("TextLayoutItem"));
    QVariantMap attachments;
    const QString picture = imagePath();
    if (!picture.isEmpty() && hasAttachment(picture)) {
        QVError error;
        const QByteArray content = attachmentContent(picture, &error);
        if (!error)
            attachments.insert(
                picture, QVariantMap{
                             {QStringLiteral("content_type"), attachmentContentType(picture)},
                             {QStringLiteral("data"), QString::fromLatin1(content.toBase64())},
                         });
    }
    auto copy = std::dynamic_pointer_cast<QVLayoutItem>(
        storeNewDocument(*this, staticModelClass(), properties, attachments));
    if (!copy) {
        // Not written: the copy holds what a new item holds, its layout and the drawing
        // attributes, and is saved with the caller's next save.
        copy = factory->newModel<QVLayoutItem>();
        if (!copy)
            return nullptr;
        copy->setType(QStringLiteral("QVLayoutItem"));
        copy->setValue(QStringLiteral("layout"), properties.value(QStringLiteral("layout")));
    }
    for (const char* name : kCopiedDrawingKeys) {
        const QString key = QString::fromLatin1(name);
        copy->setValue(key, valueForKey(key));
    }
    return copy;
}
