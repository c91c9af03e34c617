#pragma once

#include <QtCore/QString>

// Notifications the layout designer's items and canvas exchange.
namespace QVLayoutNotifications {
// Object: the document's main window controller; user info "layoutItem": the item
// (LayoutItemView*, as QObject*).
inline const QString fieldForwardTabKey = QStringLiteral("QVFieldForwardTabKeyNotification");
inline const QString fieldBackTabKey = QStringLiteral("QVFieldBackTabKeyNotification");
inline const QString layoutItemKey = QStringLiteral("layoutItem");
// Object: the document's main window controller.
inline const QString layoutViewNeedsDisplay = QStringLiteral("QVLayoutViewNeedsDisplay");
// Object: the document's main window controller (the paper view of that window).
inline const QString clickedOutsideLayoutArea = QStringLiteral("QVClickedOutsideLayoutArea");
// Object: the database document.
inline const QString layoutItemsMoved = QStringLiteral("QVLayoutItemsMovedNotification");
// Object: the database document. User info "selectedItems": the text object (as QObject*).
inline const QString textStartedEditing = QStringLiteral("QVTextStartedEditing");
inline const QString selectedItemsKey = QStringLiteral("selectedItems");
// Object: the database document; no user info. The name is the one observers have always used.
inline const QString textStoppedEditing = QStringLiteral("QVTextSoppedEditing");
// Object: the document's main window controller. The canvas's create tool went back to the
// arrow; the layout inspector shows the arrow again.
inline const QString resetGraphicTool = QStringLiteral("QVResetGraphicTool");
} // namespace QVLayoutNotifications
