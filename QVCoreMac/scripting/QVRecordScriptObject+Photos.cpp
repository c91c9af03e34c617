#include "scripting/QVScriptObjects.h"

#include "scripting/QVScriptContext.h"
#include "scripting/QVScriptServices.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/RevisionStore.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkRequest>

namespace {

// The last path component of a URL as a plain file name: no folders, no leading dots, no
// control characters; "photo" when nothing is left.
QString safeFileName(const QUrl& url)
{
    QString name = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    name = name.section(u'/', -1).section(u'\\', -1);
    QString cleaned;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c != u':')
            cleaned += c;
    while (cleaned.startsWith(u'.'))
        cleaned.remove(0, 1);
    return cleaned.trimmed().isEmpty() ? QStringLiteral("photo") : cleaned;
}

// The package folder of the database a record lives in.
QString packageFolderOf(const QVFormEntry& record)
{
    const auto db = record.database();
    if (!db)
        return {};
    QDir folder = QFileInfo(db->path()).dir();
    return folder.cdUp() ? folder.absolutePath() : QString();
}

// True when `path` names a file inside `folder` (after links are resolved).
bool isInside(const QString& path, const QString& folder)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + u'/');
}

} // namespace

void QVRecordScriptObject::addPhotoFromUrlToField(const QJSValue& url, const QJSValue& fieldId)
{
    const auto field = fieldForID(fieldId);
    if (!field || !url.isString() || !m_context)
        return;
    const QString text = url.toString().trimmed();
    const QUrl parsed(text);
    if (!parsed.isValid())
        return;
    // Duplicates are told by content once the picture is read (savePhotoAtPath): another
    // picture that happens to share a name is still added.
    const QString fileName = safeFileName(parsed);
    if (!QVScriptTrust::isTrusted(m_context->document())) {
        m_context->log(QStringLiteral("The document's scripts are not trusted: %1 was not read")
                           .arg(text));
        return;
    }
    std::optional<QByteArray> data;
    if (parsed.isLocalFile()) {
        QString folder = m_context->documentFolder();
        if (folder.isEmpty())
            folder = packageFolderOf(*m_record);
        if (!isInside(parsed.toLocalFile(), folder)) {
            m_context->log(QStringLiteral("Refused to read %1: scripts read files of their "
                                          "document only")
                               .arg(text));
            return;
        }
        data = Utilities::requestSynchronousDataWithURLString(text);
    } else {
        data = Utilities::requestSynchronousData(QNetworkRequest(parsed));
    }
    if (!data || data->isEmpty())
        return;
    // A folder of this run's own: nobody else can have put a file or a link there.
    QTemporaryDir folder(QDir(Utilities::processTemporaryDirectoryPath()).filePath(
        QStringLiteral("photos-jscore-XXXXXX")));
    if (!folder.isValid())
        return;
    const QString path = folder.filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(*data) != data->size())
        return;
    file.close();
    savePhotoAtPath(m_record, field, path);
}

bool QVRecordScriptObject::savePhotoAtPath(const std::shared_ptr<QVFormEntry>& record,
                                           const std::shared_ptr<QVField>& field,
                                           const QString& path)
{
    QVPhotoStorage::Options options;
    // The same picture is not added twice, whatever its name; a different one of the same
    // name gets a name of its own.
    options.skipDuplicateContent = true;
    QVError error;
    if (QVPhotoStorage::savePhotoAtUrl(record, field, QUrl::fromLocalFile(path), options, &error))
        return true;
    qWarning("The photo could not be saved: %s", qPrintable(error.description()));
    return false;
}
