#pragma once

#include <QtCore/QString>

namespace MapNotifications {
// Posted with the document's main window controller after a location was saved or cleared:
// the map views of that window reload their pins.
inline const QString updateMapPins = QStringLiteral("QVUpdateMapPinsNotification");
} // namespace MapNotifications
