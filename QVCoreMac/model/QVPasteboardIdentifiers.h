#pragma once

#include "model/QVPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QStringList>

// The identifiers a drag of several objects of one type carries (the sidebar's forms and
// categories), in the model's own archive.
namespace QVPasteboardIdentifiers {

// For one object, the very archive the object itself writes (its identifier as root); for
// more, a list of them as root.
inline QByteArray archived(const QStringList& identifiers)
{
    if (identifiers.size() == 1)
        return QVPasteboard::archivedDataWithRootObject(identifiers.first());
    return QVPasteboard::archivedDataWithRootObject(QVariant(identifiers));
}

// The identifiers under `type`, from either shape; empty when there are none or the content
// is not such an archive.
inline QStringList forType(const QMimeData& mimeData, const QString& type)
{
    if (!QVPasteboard::hasType(mimeData, type))
        return {};
    const auto root = QVPasteboard::unarchivedRootObject(QVPasteboard::data(mimeData, type));
    if (!root)
        return {};
    if (root->typeId() == QMetaType::QString)
        return root->toString().isEmpty() ? QStringList() : QStringList{root->toString()};
    if (root->typeId() != QMetaType::QVariantList)
        return {};
    QStringList identifiers;
    for (const QVariant& item : root->toList()) {
        // One entry of another kind makes the whole content suspect.
        if (item.typeId() != QMetaType::QString || item.toString().isEmpty())
            return {};
        identifiers.append(item.toString());
    }
    return identifiers;
}

} // namespace QVPasteboardIdentifiers
