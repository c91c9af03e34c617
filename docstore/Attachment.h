#pragma once

#include "docstore/RevisionStore.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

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

    const AttachmentInfo& info() const { return m_info; }

private:
    std::weak_ptr<Database> m_database;
    AttachmentInfo m_info;
};

} // namespace docstore
