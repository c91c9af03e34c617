#pragma once

#include "cloud/CloudRecord.h"
#include "foundation/QVError.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

namespace qv {
class CloudContainer;
class DispatchQueue;
} // namespace qv

// The zone "Documents" of the user's private cloud database: one "QVDocument" record per
// cloud-synced document (its package name, settings file, icon and emoji), so that every
// device of the user can list those documents and make an empty package for each one it
// lacks, which cloud sync then fills.
//
// Every call runs on the manager's own serial queue and calls back there, never on the main
// thread; callers hop to the main thread themselves.
class CloudKitDocManager : public std::enable_shared_from_this<CloudKitDocManager>
{
public:
    static inline const QString zoneName = QStringLiteral("Documents");
    static inline const QString recordType = QStringLiteral("QVDocument");
    static inline const QString subscriptionID = QStringLiteral("DocumentsSubscription");
    // Application defaults key of a record's kept system fields: this stem + record name.
    static inline const QString systemFieldsKeyPrefix = QStringLiteral("cloudkit-");
    // Application defaults key (this stem + record name) set on the computer that published
    // the record: only that one updates it.
    static inline const QString publishedKeyPrefix = QStringLiteral("cloudkit-published-");
    // Record field: the name of the computer that published the document.
    static inline const QString computerKey = QStringLiteral("computer");

    using ErrorCompletion = std::function<void(const QVError&)>;
    using RecordsCompletion = std::function<void(const QList<qv::CloudRecord>&, const QVError&)>;

    // `documentsFolder` empty: the program's documents folder.
    explicit CloudKitDocManager(std::shared_ptr<qv::CloudContainer> container, QString documentsFolder = {});
    ~CloudKitDocManager();

    void subscribeToDocumentUpdatesWithCompletionHandler(ErrorCompletion completion);
    // Publishes the package: one record per document identifier, updated in place by the
    // computer that published it; a record another computer published (a downloaded copy
    // opened here) keeps its name, computer and date. Call on the main thread (the icon is
    // drawn there); the work goes on on the manager's queue.
    void addDocument(const QString& documentID, const QUrl& docURL, ErrorCompletion completion);
    void fetchDocumentsWithCompletionHandler(RecordsCompletion completion);
    // Fetches the list and makes a package for each listed document no local package holds,
    // with sync switched on and marked as downloading, so that cloud sync fills it at its first
    // opening. A package made so that never got its store, whose document the list no longer
    // holds, is removed.
    void handleDocumentsSyncedWithCompletionHandler(RecordsCompletion completion);
    // Deletes the document's own zone, then its record here. A zone that cannot be deleted
    // (gone already, say) is reported and the record stays.
    void deleteRecordZoneID(const QString& documentID, ErrorCompletion completion);
    void saveSystemFieldsForRecord(const qv::CloudRecord& record);

    // The package name a record may be materialised under: a plain file name ending
    // ".quorvel" (no folder, no leading dot); empty otherwise.
    static QString acceptablePackageName(const QVariant& name);
    // `name` ("Home.quorvel") told apart by the record's publishing computer and time:
    // "Home (Office Mac, 2026-12-17 14.05).quorvel".
    static QString distinctPackageName(const QString& name, const qv::CloudRecord& record);
    // The package's icon (the theme icon of its file type) as 128 × 128 PNG bytes; empty when
    // there is none. Main thread.
    static QByteArray iconPNGForPackage(const QUrl& packageURL);

    // Runs queued work now, for tests that wait for a completion.
    std::shared_ptr<qv::DispatchQueue> queue() const { return m_queue; }

private:
    QList<qv::CloudRecord> fetchDocuments(QVError* error);
    QString documentsFolder() const;

    std::shared_ptr<qv::CloudContainer> m_container;
    QString m_documentsFolder;
    std::shared_ptr<qv::DispatchQueue> m_queue;
};
