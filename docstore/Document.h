#pragma once

#include "docstore/RevisionStore.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QVError;

namespace docstore {

class Database;
class Revision;
class UnsavedRevision;

// A document handle. It exists in memory from the moment it is asked for and is stored only at
// its first write. The database hands out one handle per identifier while it is kept alive;
// handles are used on the database's thread only.
class Document : public std::enable_shared_from_this<Document>
{
public:
    Document(const std::shared_ptr<Database>& database, QString documentID);

    const QString& documentID() const { return m_documentID; }
    std::shared_ptr<Database> database() const { return m_database.lock(); }

    // The winning revision (a deletion when the document is deleted); null when never stored.
    std::shared_ptr<Revision> currentRevision();
    QString currentRevisionID();
    bool isDeleted();
    // Stored and not deleted.
    bool exists();

    // The current revision's properties (empty when none).
    QVariantMap properties();
    QVariantMap userProperties();

    // Writes `properties` as a new revision. "_rev" must name the current revision (omitted only
    // for a new or deleted document), else 409. "_deleted": true deletes. "_attachments" keeps
    // the named attachments (stubs) or adds new ones ("content_type" and Base64 "data");
    // attachments left out are removed.
    std::shared_ptr<Revision> putProperties(const QVariantMap& properties,
                                            QVError* error = nullptr);
    // Writes a tombstone on the current revision.
    bool deleteDocument(QVError* error = nullptr);
    // Removes the document and its whole history (not replicated).
    bool purgeDocument(QVError* error = nullptr);

    std::shared_ptr<Revision> revisionWithID(const QString& revisionID);
    // The live leaves, current revision first (one element when there is no conflict).
    QList<std::shared_ptr<Revision>> conflictingRevisions();
    QList<std::shared_ptr<Revision>> leafRevisions(bool includeDeleted);
    // A new unsaved revision whose parent is the current revision.
    std::shared_ptr<UnsavedRevision> newRevision();

    // Used by UnsavedRevision and Database.
    std::shared_ptr<Revision> putRevision(const RevisionID& parent, bool deleted,
                                          const QVariantMap& userProperties,
                                          const QList<AttachmentInfo>& attachments,
                                          bool allowConflict, QVError* error);
    // Writes `json`, the user properties as CanonicalJSON writes them, as a live revision
    // without attachments over `parent`. Used by models whose saves change a few numbers of a
    // body they already hold.
    std::shared_ptr<Revision> putEncodedBody(const RevisionID& parent, const QByteArray& json,
                                             QVError* error)
    {
        return putEncodedRevision(parent, false, json, {}, false, error);
    }
    void forgetCurrentRevision()
    {
        m_currentLoaded = false;
        m_currentRow.reset();
        m_current.reset();
    }
    void setCurrentRevision(const std::shared_ptr<Revision>& revision);

private:
    // `json` is the body as CanonicalJSON writes it.
    std::shared_ptr<Revision> putEncodedRevision(const RevisionID& parent, bool deleted,
                                                 const QByteArray& json,
                                                 const QList<AttachmentInfo>& attachments,
                                                 bool allowConflict, QVError* error);

    std::weak_ptr<Database> m_database;
    QString m_documentID;
    // A revision holds its document strongly, so the document keeps only the row and a weak
    // reference to the last revision object it handed out.
    std::optional<RevisionRow> m_currentRow;
    std::weak_ptr<Revision> m_current;
    bool m_currentLoaded = false;
};

} // namespace docstore
