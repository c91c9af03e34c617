#pragma once

#include <QtCore/QString>

// Posted (object: the document) by views that added, removed or renamed photos themselves.
inline const QString QVPhotosChangedNotification = QStringLiteral("QVPhotosChanged");
