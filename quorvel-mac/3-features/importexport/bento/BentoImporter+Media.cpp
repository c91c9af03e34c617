/*
 * Brings the files of a Bento package into the document: photos, file attachments and form icons.
 * Paths named by the template go through resolveInResources, which keeps them under
 * m_resourcesRoot and tells found, missing and outside apart. Callers take a missing file as
 * nothing to import and stop on an outside one, for which fail has already been called. Photos and
 * attachments are then stored by attachPackageFile, and the caller writes the returned name and
 * type with the digest into the field. Parsed file lists are cached in m_fileLists.
 */
#include "importexport/bento/BentoImporter.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FileEntryAttributes.h"
#include "utilities/Utilities.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImageReader>

namespace {

// Pictures from a package are decoded only up to this many megabytes of pixels.
constexpr int kBentoMediaImageMegabytes = 64;

// Identifiers come as numbers or strings, and both sides of a lookup pass through here, so 12 and
// "12" meet as the same key. Seventeen digits keep different doubles apart.
QString bentoMediaCellText(const QJsonValue& cell)
{
    return cell.isDouble() ? QString::number(cell.toDouble(), 'g', 17) : cell.toString();
}

// The first name of the form "name-N.ext" (N from 1) that `taken` does not hold.
QString bentoMediaFreeName(const QString& fileName, const QStringList& taken)
{
    if (!taken.contains(fileName))
        return fileName;
    // The split is at the last dot: "a.tar.gz" becomes "a.tar-1.gz", then "a.tar-2.gz".
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = suffix.isEmpty()
                                      ? QStringLiteral("%1-%2").arg(base).arg(n)
                                      : QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(suffix);
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace

// Sets `path` only when the result is Found. m_resourcesRoot has to be a canonical path without a
// trailing slash, since both the cleaned and the canonical path are compared with it as text.
BentoImporter::Resolution BentoImporter::resolveInResources(const QString& relativePath,
                                                            QString* path)
{
    const auto outside = [&] {
        fail(qv::localized("The template refers to a file outside its package: %1").arg(relativePath));
        return Resolution::Outside;
    };
    if (m_resourcesRoot.isEmpty())
        return Resolution::Missing;
    if (relativePath.contains(QChar(0)) || QDir::isAbsolutePath(relativePath))
        return outside();
    // The slash is part of the comparison; without it a root "/a/Res" would also match
    // "/a/Res2/x".
    const QString root = m_resourcesRoot + u'/';
    // Dots are resolved in the text before the disk is touched: "media/../x" stays inside the
    // root, "media/../../x" leaves it.
    const QString joined = QDir::cleanPath(root + relativePath);
    if (!joined.startsWith(root))
        return outside();
    const QFileInfo info(joined);
    if (!info.exists()) {
        // A dangling link is read as nothing, wherever it points.
        return Resolution::Missing;
    }
    // The canonical path follows links, so the root is checked a second time: a link inside the
    // package may point out of it.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return Resolution::Missing;
    if (!canonical.startsWith(root))
        return outside();
    // A folder counts as missing, because callers read or attach the result as a file.
    if (!QFileInfo(canonical).isFile())
        return Resolution::Missing;
    *path = canonical;
    return Resolution::Found;
}

// Returns the name the file really got, which can differ from its name on disk: a second
// "photo.jpg" on one record becomes "photo-1.jpg". Entries must use the returned name to find
// their attachment. Nothing is returned once fail has been called.
std::optional<BentoImporter::AttachedFile> BentoImporter::attachPackageFile(const RecordPtr& record,
                                                                            const QString& path)
{
    const QString mimeType = Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(path));
    // A clash takes the first free name, never one another attachment already holds.
    const QString name = bentoMediaFreeName(QFileInfo(path).fileName(), record->attachmentNames());
    QVError error;
    if (!record->setAttachmentFromFile(name, mimeType, path, &error)) {
        fail(error.message());
        return std::nullopt;
    }
    return AttachedFile{name, mimeType};
}

// False means the import has failed. A cell without a usable name, or a photo that is not in the
// package, gives true and leaves the field alone.
bool BentoImporter::copyBentoPhotoAtPath(const QJsonValue& cell, const RecordPtr& record,
                                         const FieldPtr& field)
{
    const QString text = cell.toString();
    if (!cell.isString() || text.size() <= 14)
        return true;
    // The 14 leading characters are cut before percent-decoding, so the count applies to the text
    // as written in the cell.
    const QString relative =
        QStringLiteral("media/") + QUrl::fromPercentEncoding(text.mid(14).toUtf8());
    QString path;
    const Resolution found = resolveInResources(relative, &path);
    if (found == Resolution::Outside)
        return false;
    if (found == Resolution::Missing)
        return true; // the photo field stays as it was
    const auto attached = attachPackageFile(record, path);
    if (!attached)
        return false;
    const QSize size = Utilities::sizeOfImageAtURL(QUrl::fromLocalFile(path));
    const QVariantMap entry{
        {QStringLiteral("filename"), attached->name},
        {QStringLiteral("dimensions"),
         QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height())},
        {QStringLiteral("mimetype"), attached->mimeType},
        {QStringLiteral("digest"), record->attachmentDigest(attached->name)},
    };
    // The value is a list even for one photo, with dimensions written like "{640, 480}".
    record->setValue(QVariantList{entry}, field);
    return true;
}

// Returns the rows of one list by the text of their first cell, or null when the path leads
// outside the package. The pointer leads into m_fileLists, so use it before another list is
// loaded. A missing or unreadable list is cached as empty and not tried again.
const QHash<QString, QJsonArray>* BentoImporter::fileListRows(const QString& relativePath)
{
    const auto cached = m_fileLists.constFind(relativePath);
    if (cached != m_fileLists.constEnd())
        return &cached.value();
    QHash<QString, QJsonArray> rows;
    QString path;
    const Resolution found = resolveInResources(relativePath, &path);
    if (found == Resolution::Outside)
        return nullptr;
    if (found == Resolution::Found) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QJsonParseError parseError;
            const QJsonObject object = QJsonDocument::fromJson(file.readAll(), &parseError).object();
            const QJsonArray fields = object.value(QLatin1String("Fields")).toArray();
            const QJsonArray data = object.value(QLatin1String("Data")).toArray();
            if (!fields.isEmpty()) {
                for (const QJsonValue& row : data) {
                    const QJsonArray cells = row.toArray();
                    // With a repeated identifier the later row replaces the earlier one.
                    if (!cells.isEmpty())
                        rows.insert(bentoMediaCellText(cells.at(0)), cells);
                }
            }
        }
    }
    return &m_fileLists.insert(relativePath, rows).value();
}

// Looks up each identifier in the field's file list and attaches the file its row names.
// Identifiers without a row, and files missing from the package, are skipped; false is returned
// only after a failure.
bool BentoImporter::copyFileAttachments(const QJsonArray& identifiers, const FieldPtr& field,
                                        const RecordPtr& record)
{
    const QHash<QString, QJsonArray>* rows = fileListRows(m_fileListPaths.value(field.get()));
    if (!rows)
        return false;
    if (rows->isEmpty())
        return true; // no list: the field keeps no value
    QVariantList entries;
    for (const QJsonValue& identifier : identifiers) {
        const auto row = rows->constFind(bentoMediaCellText(identifier));
        if (row == rows->constEnd())
            continue;
        // The fourth cell holds the path under "media/". A shorter row gives an empty string here
        // and is skipped.
        const QString relative = row->at(3).toString();
        if (relative.isEmpty())
            continue;
        QString path;
        const Resolution found = resolveInResources(QStringLiteral("media/") + relative, &path);
        if (found == Resolution::Outside)
            return false;
        if (found == Resolution::Missing)
            continue;
        const auto attached = attachPackageFile(record, path);
        if (!attached)
            return false;
        const QFileInfo info(path);
        QVariantMap entry{{QStringLiteral("filename"), attached->name},
                          {QStringLiteral("mimetype"), attached->mimeType}};
        insertFileEntryAttributes(entry, info);
        entry.insert(QStringLiteral("digest"), record->attachmentDigest(attached->name));
        entries.append(entry);
    }
    // Written once after the loop, so a failure on a later file leaves the field's value
    // untouched.
    record->setValue(entries, field);
    return true;
}

// A form named "Contacts" looks for "ContactsIcon.tif".
void BentoImporter::setFormIcon(const FormPtr& form)
{
    QImage image;
    QString path;
    const Resolution found = resolveInResources(form->name() + QStringLiteral("Icon.tif"), &path);
    if (found == Resolution::Outside)
        return;
    if (found == Resolution::Found) {
        QImageReader reader(path);
        reader.setAllocationLimit(kBentoMediaImageMegabytes);
        image = reader.read();
    }
    // A missing icon, one that cannot be decoded and one over the allocation limit all end with
    // the bundled picture.
    if (image.isNull())
        image = qv::Bundle::imageNamed(QStringLiteral("bento-form"));
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!AppKitUtilities::bitmapImageRepresentationForImage(image).save(&buffer, "PNG", 100))
        return;
    // The same PNG bytes are kept twice, as the form's icon and as its "icon" attachment.
    form->setIcon(png);
    form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), png);
}
