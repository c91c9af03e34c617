#pragma once

#include "docstore/RevisionStore.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

class QIODevice;
class QVError;

namespace docstore {

class Database;

// A named attachment of a saved revision. Its content lives in the database file (encrypted
// with it) once per digest; a revision inserted by replication may name content that has not
// arrived, in which case isContentAvailable() is false.
class Attachment
{
public:
    Attachment(std::weak_ptr<Database> database, AttachmentInfo info)
        : m_database(std::move(database)), m_info(std::move(info))
    {}

    const QString& name() const { return m_info.name; }
    const QString& contentType() const { return m_info.contentType; }
    qlonglong length() const { return m_info.length; }
    const QString& digest() const { return m_info.digest; } // "sha1-<base64>"
    qint64 revpos() const { return m_info.revpos; }
    // The "_attachments" entry: content_type, digest, length, revpos, stub.
    QVariantMap metadata() const;

    bool isContentAvailable() const;
    // Empty with *error (404) when the content is missing.
    QByteArray content(QVError* error = nullptr) const;
    // The content as a read-only sequential stream over the store's incremental blob reading,
    // so a large attachment is copied in pieces rather than loaded whole. Null with *error
    // (404) when the content is missing. Use it on the database's thread, and finish with it
    // before that connection writes the content table (a write ends the stream's reads).
    std::unique_ptr<QIODevice> openContentStream(QVError* error = nullptr) const;

    const AttachmentInfo& info() const { return m_info; }

private:
    std::weak_ptr<Database> m_database;
    AttachmentInfo m_info;
};

} // namespace docstore
