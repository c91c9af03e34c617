/*
 * Works out where the files attached to a field in one record are kept, makes that folder, and
 * lists the files for display. Folders nest as attachments folder, field identifier, record
 * identifier; each path method builds on the one before, and an empty result is passed on when an
 * identifier may not name a folder. The listing is taken from the record's value, not from the
 * disk. Entries that are bare file names are turned into maps on the way, and the record is then
 * saved.
 */
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "utilities/QVConstants.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace {

const QString kFilenameAttachments = QStringLiteral("filename");
const QString kMimetype = QStringLiteral("mimetype");
const QString kFilesize = QStringLiteral("filesize");

// Identifiers become path components, and templates and archives bring identifiers of their
// own: only our shape (a class prefix and [0-9A-Za-z_-]) may name a folder.
bool isSafeIdentifier(const QString& identifier, const QString& prefix)
{
    // The set has no dot or slash, so a remainder such as "../x" fails, and the bare prefix fails
    // because at least one character must follow.
    static const QRegularExpression rest(QStringLiteral("^[0-9A-Za-z_-]+$"));
    return identifier.startsWith(prefix) &&
           rest.match(identifier.mid(prefix.size())).hasMatch();
}

// Makes two paths comparable as text: "/a/b/../c" becomes "/a/c".
QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Returns false so that a caller can set the error and leave in one statement.
bool fail(QVError* error, int code, const QString& message)
{
    QVError::set(error, docstore::kErrorDomain, code, message);
    return false;
}

} // namespace

QString QVField::fileAttachmentsFolderPath() const
{
    if (!isSafeIdentifier(documentID(), staticModelClass().idPrefix()))
        return {};
    return QDir(QVConstants::attachmentsFolderPath()).filePath(documentID());
}

QString
QVField::fileAttachmentsFolderPathForFormEntry(const std::shared_ptr<QVFormEntry>& record) const
{
    const QString fieldFolder = fileAttachmentsFolderPath();
    if (fieldFolder.isEmpty() || !record ||
        !isSafeIdentifier(record->documentID(), QVFormEntry::staticModelClass().idPrefix()))
        return {};
    return QDir(fieldFolder).filePath(record->documentID());
}

QUrl QVField::fileAttachmentsFolderURLForFormEntry(const std::shared_ptr<QVFormEntry>& record) const
{
    const QString path = fileAttachmentsFolderPathForFormEntry(record);
    // The closing slash marks a folder: a file name resolved against the URL lands inside it
    // instead of replacing the record's identifier.
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path + QLatin1Char('/'));
}

bool QVField::createFileAttachmentsFolderForFormEntry(const std::shared_ptr<QVFormEntry>& record,
                                                      const QString& attachmentsPath,
                                                      QVError* error)
{
    // A null record is accepted; the path alone then decides.
    if (record &&
        !isSafeIdentifier(record->documentID(), QVFormEntry::staticModelClass().idPrefix()))
        return fail(error, docstore::kBadRequest,
                    QStringLiteral("The record identifier \"%1\" cannot name a folder.")
                        .arg(record->documentID()));
    const QString root = cleanAbsolute(QVConstants::attachmentsFolderPath());
    const QString path = attachmentsPath.isEmpty() ? QString() : cleanAbsolute(attachmentsPath);
    // The slash added to the root keeps out siblings and the root itself: with the root "/r/att",
    // "/r/att/f/e" passes but "/r/att2/e" and "/r/att" do not.
    if (path.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
        return fail(error, docstore::kBadRequest,
                    QStringLiteral("\"%1\" is not inside the attachments folder.")
                        .arg(attachmentsPath));
    const QFileInfo existing(path);
    if (existing.isDir())
        return true;
    // `exists` follows links and is false for one whose target is gone, so links are asked about
    // separately.
    if (existing.exists() || existing.isSymLink())
        return fail(error, docstore::kForbidden,
                    QStringLiteral("Something that is not a folder is in the way at \"%1\".")
                        .arg(path));
    // Makes missing parents too, so the field's folder need not exist beforehand.
    if (!QDir().mkpath(path))
        return fail(error, docstore::kInternalError,
                    QStringLiteral("The folder \"%1\" could not be made.").arg(path));
    return true;
}

QVariantList QVField::attachmentFilesForFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    if (!record)
        return {};
    const auto self = std::static_pointer_cast<QVField>(shared_from_this());
    const QVariant value = record->valueForField(self);
    if (value.typeId() != QMetaType::QVariantList || value.toList().isEmpty())
        return {};

    // `files` is what gets sorted and returned; `replacement` keeps the value's own order and also
    // the entries that are not listed.
    QList<QVariantMap> files;
    QVariantList replacement;
    bool upgraded = false;
    for (const QVariant& entry : value.toList()) {
        QVariantMap file;
        // A bare name such as "a.pdf" becomes a map with its name and size, and its type if the
        // record holds that attachment.
        if (entry.typeId() == QMetaType::QString) {
            const QString name = entry.toString();
            file.insert(kFilenameAttachments, name);
            if (record->hasAttachment(name))
                file.insert(kMimetype, record->attachmentContentType(name));
            file.insert(kFilesize, record->attachmentLength(name));
            upgraded = true;
        } else if (entry.typeId() == QMetaType::QVariantMap) {
            file = entry.toMap();
        } else {
            // Neither shape: kept in the value as it is, and not listed.
            replacement.append(entry);
            continue;
        }
        const QString mimetype = file.value(kMimetype).toString();
        const QString kind =
            mimetype.isEmpty() ? QString() : Utilities::descriptionForFileWithMimeType(mimetype);
        if (!kind.isEmpty())
            file.insert(QStringLiteral("kind"), kind);
        const qint64 size = StringExtensions::integerValue(file.value(kFilesize));
        // A negative size is shown as 0, since the cast to unsigned would turn -1 into an enormous
        // number.
        file.insert(QStringLiteral("filesizedesc"),
                    Utilities::stringFromFileSize(size > 0 ? quint64(size) : 0));
        replacement.append(file);
        files.append(file);
    }
    // A value already made of maps is not written back, so merely listing it leaves the record
    // unchanged.
    if (upgraded) {
        record->setValue(replacement, self);
        // The list is right whether or not the upgrade is stored; the next listing tries again.
        record->save();
    }

    // Sorting comes after the value is stored and does not change the stored order. Files with
    // equal names stay in the order of the value.
    std::stable_sort(files.begin(), files.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return StringExtensions::localizedStandardCompare(a.value(kFilenameAttachments).toString(),
                                                          b.value(kFilenameAttachments).toString()) < 0;
    });
    QVariantList result;
    for (const auto& file : files)
        result.append(file);
    return result;
}
