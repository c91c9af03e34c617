#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace docstore {

// A revision identifier "generation-digest", e.g. "3-9c2b1e0f…". Generations start at 1; the
// digest is lower-case hex. Ordering follows the replication protocol's winner rule: higher
// generation first, then the higher digest.
class RevisionID
{
public:
    RevisionID() = default;
    // Invalid when malformed: the generation is a decimal number from 1 to 2^63-1 written
    // without sign, spaces or leading zeros, and the digest is not empty.
    static RevisionID parse(const QString& text);

    bool isValid() const { return m_generation > 0; }
    qint64 generation() const { return m_generation; }
    QString digest() const { return m_text.mid(m_digestStart); }
    const QString& toString() const { return m_text; }

    // The identifier of a new revision: one generation past the parent (1 without one) and an
    // MD5 over the canonical JSON of the content, so two replicas making the same change from
    // the same parent make the same revision. Invalid when the parent is at the last generation.
    // `attachmentDigests` maps name to "sha1-…" digest.
    static RevisionID make(const RevisionID& parent, bool deleted,
                           const QVariantMap& userProperties,
                           const QList<QPair<QString, QString>>& attachmentDigests);
    // The same from the user properties already written by CanonicalJSON.
    static RevisionID make(const RevisionID& parent, bool deleted,
                           const QByteArray& canonicalUserJSON,
                           const QList<QPair<QString, QString>>& attachmentDigests);

    // True when `a` wins over `b` (both leaves, same deletion state).
    static bool isNewer(const RevisionID& a, const RevisionID& b);

    bool operator==(const RevisionID& other) const { return m_text == other.m_text; }

private:
    QStringView digestView() const { return QStringView(m_text).mid(m_digestStart); }

    // The whole text is kept: it is bound, compared and announced far more often than built.
    qint64 m_generation = 0;
    int m_digestStart = 0;
    QString m_text;
};

} // namespace docstore
