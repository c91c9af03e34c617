#pragma once

#include <QtCore/QString>

// Notification names and user-info keys of the shared widgets.
namespace QVWidgetNotifications {
// Object: the control that took keyboard focus; {"handlesView": the selection handles of the
// layout item that owns it}. Posted only by controls placed on a layout.
inline const QString myControlDidBecomeFirstResponder =
    QStringLiteral("MyControlDidBecomeFirstResponderNotification");
inline const QString handlesViewKey = QStringLiteral("handlesView");
// Only from text views, whose announcement goes to the document: the view and its layout item.
inline const QString textViewKey = QStringLiteral("textView");
inline const QString layoutItemKey = QStringLiteral("layoutItem");
} // namespace QVWidgetNotifications
