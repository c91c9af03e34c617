#pragma once

#include <QtCore/QString>

// Notifications of the cloud sync engine (object: the engine) and the upload progress of an
// attachment record (object: the document).
namespace BTCloudKitSyncNotifications {
inline const QString willDownload = QStringLiteral("BTCloudKitSyncWillDownloadNotification");
inline const QString didDownload = QStringLiteral("BTCloudKitSyncDidDownloadNotification");
inline const QString willDelete = QStringLiteral("BTCloudKitSyncWillDeleteNotification");
inline const QString didDelete = QStringLiteral("BTCloudKitSyncDidDeleteNotification");
inline const QString didUpload = QStringLiteral("BTCloudKitSyncDidUploadNotification");
inline const QString syncProgress = QStringLiteral("QVSyncProgressNotification"); // {"progress"}
// Posted by the document's cloud sync on a local change of its store (object: the store).
inline const QString localDatabaseChanged = QStringLiteral("QVCloudSyncLocalDatabaseChanged");

inline const QString recordIdentifierKey = QStringLiteral("RecordIdentifier");
inline const QString recordTypeKey = QStringLiteral("RecordType");
inline const QString progressKey = QStringLiteral("progress");
} // namespace BTCloudKitSyncNotifications
