#pragma once

#include <QtCore/QString>

// Names posted by the record import and export of the formats library.
inline const QString QVRecordExported = QStringLiteral("QVRecordExported");
inline const QString QVExportCompleteNotification = QStringLiteral("QVExportCompleteNotification");
inline const QString QVExportFailedNotification = QStringLiteral("QVExportFailedNotification");
inline const QString QVImportCompleteNotification = QStringLiteral("QVImportCompleteNotification");
inline const QString QVPostImportUpdateNotification = QStringLiteral("PostImportUpdate");
