/*
 * Turns one document decoded from a server's JSON into an identifier, a newest-first list of
 * revision identifiers and a property map. The checks run from the identifier through revision,
 * history, deletion flag and attachments to the reserved properties, and the first that fails ends
 * the read. Results are built in locals and copied to the caller's struct at the very end, so a
 * refusal leaves that struct empty. Stubs are resolved through the caller's callback; inline
 * attachments are decoded just to verify them and passed on still in Base64.
 */
#include "docstore/replication/IncomingRevision.h"

#include "docstore/RevisionID.h"
#include "docstore/RevisionStore.h"
#include "docstore/replication/RemoteDatabase.h"
#include "foundation/QVError.h"

#include <QtCore/QCryptographicHash>

namespace docstore {

namespace {

bool refuse(QVError* error, const QString& docID, const QString& why)
{
    return QVError::set(error, kReplicationErrorDomain, 400,
                        QStringLiteral("Refused document %1: %2").arg(docID, why));
}

// Takes 1 to 64 characters and no punctuation, because read() joins the digest to a generation
// with a dash: 3 and "ab" become "3-ab".
bool isRevisionDigest(const QString& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (QChar c : text)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

// The prefix picks the hash, and the rest is the Base64 form of the raw hash bytes, not
// hexadecimal. An unknown prefix counts as a mismatch.
bool digestMatches(const QString& digest, const QByteArray& data)
{
    if (digest.startsWith(QLatin1String("md5-")))
        return QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64() ==
               digest.mid(4).toLatin1();
    if (digest.startsWith(QLatin1String("sha1-")))
        return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toBase64() ==
               digest.mid(5).toLatin1();
    return false;
}

} // namespace

bool IncomingRevision::read(const QVariantMap& document, const StubResolver& resolveStub,
                            IncomingRevision& out, QVError* error)
{
    // Reset first, so that a struct used again does not keep the previous document after a
    // refusal.
    out = IncomingRevision();
    const QVariant idValue = document.value(QStringLiteral("_id"));
    const QString docID = idValue.toString();
    // The type is tested on the original value because toString() would turn the number 12 into a
    // plausible "12". The message cuts the identifier to 80 characters, as nothing has limited its
    // length yet.
    if (idValue.typeId() != QMetaType::QString || !RevisionStore::isValidDocumentID(docID) ||
        docID.startsWith(QLatin1String("_local/")))
        return refuse(error, docID.left(80), QStringLiteral("invalid identifier"));
    const RevisionID rev = RevisionID::parse(document.value(QStringLiteral("_rev")).toString());
    if (!rev.isValid() || !isRevisionDigest(rev.digest()))
        return refuse(error, docID, QStringLiteral("invalid revision identifier"));

    QStringList history;
    if (document.contains(QStringLiteral("_revisions"))) {
        const QVariantMap revisions = document.value(QStringLiteral("_revisions")).toMap();
        const QVariant startValue = revisions.value(QStringLiteral("start"));
        const QVariantList ids = revisions.value(QStringLiteral("ids")).toList();
        // The list may be shorter than the generation but not longer: from generation 3, three
        // digests count down 3, 2, 1, and a fourth would get 0. A start sent as text or as a
        // fraction is refused, not converted.
        if (startValue.typeId() != QMetaType::LongLong || startValue.toLongLong() != rev.generation() ||
            ids.isEmpty() || ids.size() > rev.generation() || ids.first().toString() != rev.digest())
            return refuse(error, docID, QStringLiteral("invalid revision history"));
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QString digest = ids[i].toString();
            if (ids[i].typeId() != QMetaType::QString || !isRevisionDigest(digest))
                return refuse(error, docID, QStringLiteral("invalid revision history"));
            // With generation 3 and the digests "c", "b" this gives "3-c", "2-b".
            history.append(QString::number(rev.generation() - i) + QLatin1Char('-') + digest);
        }
    } else {
        history.append(rev.toString());
    }

    // The history now travels in its own list, so "_revisions" must not stay among the properties.
    QVariantMap properties = document;
    properties.remove(QStringLiteral("_revisions"));
    if (properties.contains(QStringLiteral("_deleted")) &&
        properties.value(QStringLiteral("_deleted")).typeId() != QMetaType::Bool)
        return refuse(error, docID, QStringLiteral("invalid \"_deleted\""));

    if (properties.contains(QStringLiteral("_attachments"))) {
        const QVariant attsValue = properties.value(QStringLiteral("_attachments"));
        if (attsValue.typeId() != QMetaType::QVariantMap)
            return refuse(error, docID, QStringLiteral("invalid \"_attachments\""));
        const QVariantMap attachments = attsValue.toMap();
        QVariantMap checked;
        for (auto it = attachments.constBegin(); it != attachments.constEnd(); ++it) {
            const QString& name = it.key();
            if (it.value().typeId() != QMetaType::QVariantMap || name.isEmpty())
                return refuse(error, docID, QStringLiteral("invalid attachment \"%1\"").arg(name));
            const QVariantMap meta = it.value().toMap();
            // Either key means that "data" is not the plain content: it is compressed, or sent
            // outside the JSON.
            if (meta.contains(QStringLiteral("encoding")) || meta.contains(QStringLiteral("follows")))
                return refuse(error, docID, QStringLiteral("attachment \"%1\" not inline").arg(name));
            if (meta.value(QStringLiteral("stub")).toBool()) {
                // Calling an empty std::function would throw, so a missing resolver counts as "not
                // stored".
                const auto stored = resolveStub ? resolveStub(name, meta) : std::nullopt;
                if (!stored)
                    return refuse(error, docID,
                                  QStringLiteral("attachment \"%1\" is not stored here").arg(name));
                checked.insert(name, *stored);
                continue;
            }
            const QVariant dataValue = meta.value(QStringLiteral("data"));
            if (dataValue.typeId() != QMetaType::QString)
                return refuse(error, docID, QStringLiteral("attachment \"%1\" has no content").arg(name));
            // Strict decoding, since the default skips bad characters and would yield altered
            // content. Characters outside Latin-1 become "?", which fails here too.
            auto decoded = QByteArray::fromBase64Encoding(dataValue.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return refuse(error, docID, QStringLiteral("attachment \"%1\" is not Base64").arg(name));
            // Digest and length are checked when present. The length is that of the decoded bytes:
            // "aGk=" is four characters but must say 2.
            const QString digest = meta.value(QStringLiteral("digest")).toString();
            if (!digest.isEmpty() && !digestMatches(digest, *decoded))
                return refuse(error, docID,
                              QStringLiteral("attachment \"%1\" does not match its digest").arg(name));
            if (meta.contains(QStringLiteral("length")) &&
                meta.value(QStringLiteral("length")).toLongLong() != decoded.decoded.size())
                return refuse(error, docID,
                              QStringLiteral("attachment \"%1\" does not match its length").arg(name));
            // Rebuilt from known fields, so other metadata the server sent is dropped. A missing
            // content type becomes an empty text.
            QVariantMap stored{{QStringLiteral("content_type"), meta.value(QStringLiteral("content_type")).toString()},
                               {QStringLiteral("data"), dataValue}};
            if (meta.contains(QStringLiteral("revpos")))
                stored.insert(QStringLiteral("revpos"), meta.value(QStringLiteral("revpos")).toLongLong());
            checked.insert(name, stored);
        }
        properties.insert(QStringLiteral("_attachments"), checked);
    }
    // Runs on the final map, after "_revisions" is gone and the attachments are rebuilt.
    QVError reserved;
    if (!RevisionStore::checkReservedProperties(properties, &reserved))
        return refuse(error, docID, reserved.message());
    out.documentID = docID;
    out.history = history;
    out.properties = properties;
    return true;
}

} // namespace docstore
