#pragma once

#include "model/QVLayoutConstants.h" // QVLayoutDisplayViewPasteboardType

#include <QtCore/QString>

// The pasteboard types of the model objects. On the desktop's clipboard and in drags each is
// carried as a MIME type (QVPasteboard::mimeTypeForPasteboardType).

// A form's document identifier (QVForm).
inline const QString QVFormPasteboardType = QStringLiteral("com.quorvel.mac.form-pasteboard.data");
// A category's document identifier (QVCategory).
inline const QString QVCategoryPasteboardType =
    QStringLiteral("com.quorvel.mac.category-pasteboard.data");
// The saved search's own types (QVSearchPasteboardType, QVSearchItemPasteboardType) are the
// saved search's (QVSearch.h); it writes its identifier as forms and categories do.
// The generic data type under the names of the item types; nothing writes or reads them.
inline const QString QVFormItemPasteboardType = QStringLiteral("public.data");
inline const QString QVCategoryItemPasteboardType = QStringLiteral("public.data");
// A field reference of the formula editor (QVFieldProxy).
inline const QString QVFieldProxyPasteboardType = QStringLiteral("com.quorvel.field");
