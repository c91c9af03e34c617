/*
 * Carries a formula's field reference to the pasteboard and back. Writing goes through encode and
 * then archivedData; reading goes through fromArchivedData and then decode. Both directions share
 * the three key constants, and since decode accepts a missing key, renaming one would silently
 * drop that part from existing archives.
 */
#include "model/QVFieldProxy.h"

#include "model/QVPasteboardTypes.h"

#include "foundation/QVError.h"

namespace {

const QString kDocumentID = QStringLiteral("documentID");
const QString kParentFieldID = QStringLiteral("parentFieldID");
const QString kCalculationType = QStringLiteral("calculationType");

} // namespace

QStringList QVFieldProxy::writableTypesForPasteboard() const
{
    return {QVFieldProxyPasteboardType};
}

QByteArray QVFieldProxy::pasteboardPropertyListForType(const QString& type) const
{
    return type == QVFieldProxyPasteboardType ? archivedData() : QByteArray();
}

QStringList QVFieldProxy::readableTypesForPasteboard()
{
    return {QVFieldProxyPasteboardType};
}

int QVFieldProxy::readingOptionsForType(const QString&)
{
    return 4;
}

QVariantMap QVFieldProxy::encode() const
{
    QVariantMap map;
    // The test is for null, not empty: a proxy made from "fld-1" alone gives a one-entry map,
    // while a part set to "" is still written.
    for (const auto& [key, value] :
         {std::pair{kDocumentID, &m_documentID}, std::pair{kParentFieldID, &m_parentFieldID},
          std::pair{kCalculationType, &m_calculationType}})
        if (!value->isNull())
            map.insert(key, *value);
    return map;
}

std::optional<QVFieldProxy> QVFieldProxy::decode(const QVariant& archive)
{
    if (archive.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = archive.toMap();
    QVFieldProxy proxy;
    for (const auto& [key, value] : {std::pair{kDocumentID, &proxy.m_documentID},
                                     std::pair{kParentFieldID, &proxy.m_parentFieldID},
                                     std::pair{kCalculationType, &proxy.m_calculationType}}) {
        // A missing key leaves its part null, so an empty map decodes to a proxy without a
        // document identifier, not to none.
        if (!map.contains(key))
            continue;
        const QVariant entry = map.value(key);
        // Checked before toString, which would turn a number such as 5 into "5".
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
        *value = entry.toString();
    }
    return proxy;
}

QByteArray QVFieldProxy::archivedData() const
{
    return QVPasteboard::archivedDataWithRootObject(encode());
}

std::optional<QVFieldProxy> QVFieldProxy::fromArchivedData(const QByteArray& data, QVError* error)
{
    const auto root = QVPasteboard::unarchivedRootObject(data, error);
    if (!root)
        return std::nullopt;
    // decode gives no reason for failing, so the error is set here, also for a root that is no
    // map.
    auto proxy = decode(*root);
    if (!proxy)
        QVError::set(error, QVPasteboard::errorDomain, QVPasteboard::DamagedArchive,
                     QStringLiteral("The field reference holds a value that is not text"));
    return proxy;
}
