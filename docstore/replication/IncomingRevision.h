#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

class QVError;

namespace docstore {

// A revision received from a server, checked before anything of its batch is written.
struct IncomingRevision
{
    QString documentID;
    QStringList history;    // newest first, the revision itself first
    QVariantMap properties; // as Database::forceInsert takes them

    // The stored attachment an attachment stub stands for: {"content_type", "digest" (ours),
    // "length", "revpos"}, or nothing when this database does not have it.
    using StubResolver =
        std::function<std::optional<QVariantMap>(const QString& name, const QVariantMap& stub)>;

    // Checks the identifier (a "_local" one never travels), the revision identifier and its
    // history ("_revisions"), every attachment (Base64 content matching its "digest" and
    // "length"; stubs the store has) and the reserved properties. Fails with 400 in
    // kReplicationErrorDomain, naming the document.
    static bool read(const QVariantMap& document, const StubResolver& resolveStub,
                     IncomingRevision& out, QVError* error = nullptr);
};

} // namespace docstore
