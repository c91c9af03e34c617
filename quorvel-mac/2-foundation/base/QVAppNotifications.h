#pragma once

#include <QtCore/QString>

// Notification names and user-info keys of the application shell.
namespace QVAppNotifications {
inline const QString errorOpeningDatabaseDocument =
    QStringLiteral("QVErrorOpeningDatabaseDocument"); // {"error": QVError}
inline const QString databaseDocumentClosed = QStringLiteral("QVDatabaseDocumentClosed");
inline const QString newDocument = QStringLiteral("QVNewDocumentNotification");
// After a backup was restored into the documents folder; no object, no user information.
inline const QString restoreComplete = QStringLiteral("QVRestoreCompleteNotification");
inline const QString openDocument = QStringLiteral("QVOpenDocumentNotification"); // {"docURL"}
inline const QString databaseDocumentRenamed = QStringLiteral("QVDatabaseDocumentRenamed");
inline const QString syncDocumentsUpdated = QStringLiteral("QVSyncDocumentsUpdatedNotification");
// An open document's store turned out damaged (object nil; {"error", "docURL"} as for an
// error opening one): the browser offers Restore from Backup and Recover.
inline const QString databaseDocumentDamaged = QStringLiteral("QVDatabaseDocumentDamagedNotification");
// The Sync pane chose another shared cloud folder: the browser lists its documents and the
// application listens to it for changes, at once.
inline const QString cloudFolderChanged = QStringLiteral("QVCloudFolderChangedNotification");
inline const QString importURLSelected = QStringLiteral("QVImportURLSelected");
inline const QString bentoTemplateURLSelected = QStringLiteral("QVBentoTemplateURLSelected");
inline const QString formTemplateURLSelected = QStringLiteral("QVFormTemplateURLSelected");
inline const QString cloudKitReceivedChanges =
    QStringLiteral("QVCloudKitReceivedChangesNotification"); // object: the document, {"CloudKit"}
// Object: the document; {"updatedFromSync": true} after a reload for outside changes.
inline const QString customizedForm = QStringLiteral("QVCustomizedFormNotification");

inline const QString errorKey = QStringLiteral("error");
inline const QString docURLKey = QStringLiteral("docURL");
inline const QString cloudKitKey = QStringLiteral("CloudKit");
inline const QString updatedFromSyncKey = QStringLiteral("updatedFromSync");
} // namespace QVAppNotifications
