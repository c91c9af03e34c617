#pragma once

#include "foundation/NotificationCenter.h"

#include <QtCore/QString>

class QKeyEvent;
class QObject;
class QWidget;

// What every delegate of a styled control may hear. The record editor's cell controllers
// override it; everyone else gets the empty body.
class QVControlDelegate
{
public:
    virtual ~QVControlDelegate() = default;
    virtual void controlDidBecomeFirstResponder(const qv::Notification&) {}
};

namespace QVControlSupport {

// Tells the delegate, then everyone, that a control on a layout took keyboard focus. Nothing
// happens without `handlesView`: only controls that belong to a layout item announce.
// `object` is the notification's sender (the control, or the document for text views).
void announceFirstResponder(const qv::NotificationObject& object, QWidget* handlesView,
                            QVControlDelegate* delegate, const QVariantMap& extraUserInfo = {});

// The editing command a key stands for ("moveDown:", "insertTab:", "insertNewline:", ...), or
// an empty text for keys that are plain typing.
QString commandForKey(const QKeyEvent& event);

} // namespace QVControlSupport
