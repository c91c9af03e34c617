// Telling a damaged store from a new one and from a locked one before it is opened. SQLite takes
// an empty file for an empty database and a page it cannot read for an encrypted one; either
// way the user would get an empty document written over the file, or a password prompt for a
// document that has no password, instead of the damaged-document alert.
#include "base/QVDatabaseDocument.h"

#include "base/QVAppNotifications.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Manager.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDocument)

namespace {
const QByteArray kSQLiteHeader("SQLite format 3\0", 16);

QVError damaged(const QString& detail)
{
    return QVError(docstore::kErrorDomain, docstore::kDamaged, detail);
}

// Whether the bytes after the first page read as a plain store's pages. An encrypted store is
// random from its first byte to its last, so about one byte in 256 is zero; a plain store's
// pages are full of zeros (free space, small integers, page headers). A first page that is no
// database header in front of plain pages is therefore damage, whatever the settings say.
bool pagesAfterTheFirstArePlain(QFile& file)
{
    // The first page is at most 64 KB; a smaller one leaves plain pages inside that span too,
    // so the count starts after the smallest page and reads no more than a few megabytes.
    constexpr qint64 kSmallestPage = 512;
    constexpr qint64 kReach = 4 * 1024 * 1024;
    if (!file.seek(kSmallestPage))
        return false;
    const QByteArray rest = file.read(kReach);
    // Too little to tell by: a few bytes of random data may hold any number of zeros.
    if (rest.size() < 2048)
        return false;
    // Random bytes give 0.4 % zeros; 3 % is beyond chance for a kilobyte or more.
    return rest.count('\0') * 100 > rest.size() * 3;
}
} // namespace

bool QVDatabaseDocument::isKnownToBePlain() const
{
    if (!m_encryptionKey.isEmpty())
        return false;
    // Only a document whose settings say outright that it is not encrypted (as decrypting one
    // leaves them) counts as plain: stores encrypted without the setting exist, and taking one
    // of them for damaged would leave its owner no way to type the password.
    const auto defaults = documentDefaults();
    const QVariant encrypted = defaults ? defaults->objectForKey(QStringLiteral("encrypted")) : QVariant();
    if (!encrypted.isValid() || encrypted.toBool())
        return false;
    return masterKeyFromKeychain().isEmpty();
}

QVError QVDatabaseDocument::damageOfExistingStore() const
{
    if (!m_couchManager || !m_couchManager->exists(m_documentID))
        return {}; // a new store
    const QString path = m_couchManager->databasePath(m_documentID);
    // Until a checkpoint, the pages of a store live in its write-ahead log: SQLite reads the two
    // together, and judges them better than the main file alone can be judged here.
    if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
        return {};
    // Something else in the store's place (a folder) is for SQLite to refuse as it always has.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return damaged(QStringLiteral("The store file cannot be read: %1").arg(file.errorString()));
    if (file.size() == 0)
        return damaged(QStringLiteral("The store file is empty"));
    const QByteArray head = file.read(kSQLiteHeader.size());
    if (head == kSQLiteHeader)
        return {};
    // An encrypted store begins with its random salt, never with a run of zeros.
    if (head.count('\0') == head.size())
        return damaged(QStringLiteral("The store's first page is blank"));
    if (isKnownToBePlain() || pagesAfterTheFirstArePlain(file))
        return damaged(QStringLiteral("The store's first page is not a database header"));
    return {};
}

void QVDatabaseDocument::watchForDamage(const std::shared_ptr<docstore::Database>& database)
{
    if (!database)
        return;
    // Queued to the main thread when the connection is the background one.
    std::weak_ptr<QVDatabaseDocument> weak = weak_from_this();
    connect(database.get(), &docstore::Database::damageFound, this,
            [weak](const QString& detail) {
                if (auto self = weak.lock())
                    self->reportDamageWhileOpen(detail);
            });
}

void QVDatabaseDocument::reportDamageWhileOpen(const QString& detail)
{
    if (m_opening) {
        if (m_damageWhileOpening.isEmpty())
            m_damageWhileOpening = detail;
        return;
    }
    // Once per opening: every later read of the same pages fails the same way.
    if (m_damageReported || m_storeState != StoreState::Open)
        return;
    m_damageReported = true;
    qCWarning(lcDocument).noquote() << "The open document's store is damaged:" << detail;
    const QVError error(docstore::kErrorDomain, docstore::kDamaged, detail);
    const QUrl url = m_fileURL;
    qv::DispatchQueue::main().async([error, url] {
        qv::NotificationCenter::defaultCenter().post(
            QVAppNotifications::databaseDocumentDamaged, nullptr,
            {{QVAppNotifications::errorKey, QVariant::fromValue(error)}, {QVAppNotifications::docURLKey, url}});
    });
}
