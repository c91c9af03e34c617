/*
 * Defines the strings by which posters and observers of application-wide notifications find each
 * other, so both sides use one constant instead of retyping the text. Being inline, the constants
 * need no source file of their own.
 */
#pragma once

#include <QtCore/QString>

// Notification names and user-info keys of the application shell.
namespace QVAppNotifications {
inline const QString errorOpeningDatabaseDocument =
    QStringLiteral("QVErrorOpeningDatabaseDocument"); // {"error": QVError}
// Some values end in "Notification" and others do not, so a value cannot be derived from its
// constant's name.
inline const QString databaseDocumentClosed = QStringLiteral("QVDatabaseDocumentClosed");
inline const QString newDocument = QStringLiteral("QVNewDocumentNotification");
inline const QString openDocument = QStringLiteral("QVOpenDocumentNotification"); // {"docURL"}
inline const QString databaseDocumentRenamed = QStringLiteral("QVDatabaseDocumentRenamed");
inline const QString syncDocumentsUpdated = QStringLiteral("QVSyncDocumentsUpdatedNotification");
inline const QString importURLSelected = QStringLiteral("QVImportURLSelected");
inline const QString bentoTemplateURLSelected = QStringLiteral("QVBentoTemplateURLSelected");
inline const QString formTemplateURLSelected = QStringLiteral("QVFormTemplateURLSelected");
inline const QString cloudKitReceivedChanges =
    QStringLiteral("QVCloudKitReceivedChangesNotification");

inline const QString errorKey = QStringLiteral("error");
inline const QString docURLKey = QStringLiteral("docURL");
} // namespace QVAppNotifications
