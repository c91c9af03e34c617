#include "model/QVPhotoStorage.h"

#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "utilities/ImageScaling.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/RevisionStore.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <cmath>

namespace {

const QString kPhotoStorageDomain = QStringLiteral("QVPhotoStorage");

// The JPEG of `image` without any text the source carried (comments, descriptions): a bare
// view of the pixels has no metadata to write.
QByteArray photoStorageJpeg(const QImage& image)
{
    const QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                      image.format());
    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    if (!writer.write(bare))
        return {};
    return encoded;
}

// The size of `pixels` in points at `fileDotsPerMeter`, the resolution the file stated; a
// file stating none reads with the default resolution, which counts as 72 dpi.
QSize photoStoragePoints(const QSize& pixels, double fileDotsPerMeter)
{
    static const int defaultDotsPerMeter = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    // Within a percent: resolutions are whole dots per meter, scaled ones rounded.
    if (fileDotsPerMeter <= 0 || std::abs(fileDotsPerMeter - defaultDotsPerMeter) < defaultDotsPerMeter * 0.01)
        return pixels;
    const double dpi = fileDotsPerMeter * 0.0254;
    if (std::abs(dpi - 72.0) < 0.5)
        return pixels;
    return QSize(int(std::lround(pixels.width() * 72.0 / dpi)),
                 int(std::lround(pixels.height() * 72.0 / dpi)));
}

QSize photoStorageFitted(const QSize& size, double longest)
{
    if (size.width() <= longest && size.height() <= longest)
        return size;
    QSize fitted = size.scaled(QSize(int(longest), int(longest)), Qt::KeepAspectRatio);
    return fitted.expandedTo(QSize(1, 1));
}

bool photoStorageSaveAll(const std::shared_ptr<QVFormEntry>& record, QVError* error)
{
    QVError saveError;
    if (QVBaseModel::saveAllModelsInDatabase(record->database(), &saveError))
        return true;
    QVError::set(error, saveError);
    return false;
}

} // namespace

QString QVPhotoStorage::sizeText(const QSize& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

QString QVPhotoStorage::entryName(const QVariant& entry)
{
    if (entry.typeId() == QMetaType::QVariantMap)
        return entry.toMap().value(QStringLiteral("filename")).toString();
    if (entry.typeId() == QMetaType::QString)
        return entry.toString();
    return {};
}

QVariantList QVPhotoStorage::photoEntries(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return {};
    return {value};
}

QVariantList QVPhotoStorage::sortedEntries(QVariantList entries, bool ascending)
{
    std::stable_sort(entries.begin(), entries.end(), [ascending](const QVariant& a, const QVariant& b) {
        const int order = StringExtensions::localizedStandardCompare(entryName(a), entryName(b));
        return ascending ? order < 0 : order > 0;
    });
    return entries;
}

QString QVPhotoStorage::attachmentNameForPhoto(const QString& fileName,
                                               const QStringList& attachmentNames)
{
    // Underscores go first, so the name checked for being free is the name stored: "_a.png"
    // must not land on an existing "a.png".
    QString name = Utilities::removePrefixedCharacter(QStringLiteral("_"), fileName);
    if (!attachmentNames.contains(name))
        return name;
    const QFileInfo info(name);
    const QString extension = info.suffix();
    QStringList bases;
    for (const QString& attachment : attachmentNames)
        bases.append(QFileInfo(attachment).completeBaseName());
    QString base = info.completeBaseName();
    if (base.isEmpty())
        base = name;
    QString unique = Utilities::uniqueString(base, bases, true).replace(u' ', u'_');
    if (!extension.isEmpty() && !info.completeBaseName().isEmpty())
        unique += u'.' + extension;
    return unique;
}

QVPhotoStorage::Prepared QVPhotoStorage::preparePhotoData(const QByteArray& bytes,
                                                          const QString& mimeType,
                                                          double photoWidth, double photoQuality)
{
    Prepared prepared{bytes, mimeType, QSize(0, 0)};
    QByteArray source = bytes;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    // One reader for the size, the orientation and the decode; the reader's allocation
    // limit refuses pictures too large to hold.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!(photoWidth > 0 || photoQuality < 1.0)) {
        if (reader.canRead() && raw.isValid() && !raw.isEmpty()) {
            QSize shown = raw;
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                shown.transpose();
            prepared.dimensions = shown;
        }
        return prepared;
    }
    if (!reader.canRead())
        return prepared;
    QSize decodedSize = raw;
    const bool decoderKeepsResolution = reader.format() == "jpeg";
    if (photoWidth > 0 && raw.isValid()) {
        // Scaled while decoding: the full-size picture is never held. Scaling keeps the
        // proportions, so the bound holds whichever way the picture is turned afterwards.
        decodedSize = photoStorageFitted(raw, photoWidth);
        reader.setScaledSize(decodedSize);
    }
    const QImage image = reader.read();
    if (image.isNull())
        return prepared;
    // Readers other than the JPEG one scale after decoding and change the resolution with the
    // size (the picture keeps its printed size); the file's own resolution is the one that
    // counts.
    double fileDotsPerMeter = image.dotsPerMeterX();
    if (!decoderKeepsResolution && raw.isValid() && decodedSize.width() > 0 && decodedSize != raw)
        fileDotsPerMeter = fileDotsPerMeter * raw.width() / decodedSize.width();
    const QByteArray jpeg = photoStorageJpeg(image);
    if (jpeg.isEmpty())
        return prepared;
    prepared.data = jpeg;
    prepared.mimeType = QStringLiteral("image/jpeg");
    prepared.dimensions = photoStoragePoints(image.size(), fileDotsPerMeter);
    return prepared;
}

QVPhotoStorage::Prepared QVPhotoStorage::prepareCameraPicture(const QImage& image, double photoWidth)
{
    QImage picture = ImageScaling::flipImageHorizontally(image);
    if (photoWidth > 0) {
        const QSize fitted = photoStorageFitted(picture.size(), photoWidth);
        if (fitted != picture.size())
            picture = picture.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {photoStorageJpeg(picture), QStringLiteral("image/jpeg"), picture.size()};
}

std::optional<QString> QVPhotoStorage::savePhotoAtUrl(const std::shared_ptr<QVFormEntry>& record,
                                                      const std::shared_ptr<QVField>& field,
                                                      const QUrl& url, const Options& options,
                                                      QVError* error)
{
    if (!record || !field || !url.isLocalFile()) {
        QVError::set(error, kPhotoStorageDomain, 400, qv::localized("The photo is not a file."));
        return std::nullopt;
    }
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QVError::set(error, kPhotoStorageDomain, 404,
                     qv::localized("The file “%1” could not be read.").arg(QFileInfo(path).fileName()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A read that stopped part way would store the part as the photo.
    if (file.error() != QFileDevice::NoError) {
        QVError::set(error, kPhotoStorageDomain, 500,
                     qv::localized("The file “%1” could not be read: %2")
                         .arg(QFileInfo(path).fileName(), file.errorString()));
        return std::nullopt;
    }
    file.close();
    if (bytes.isEmpty()) {
        QVError::set(error, kPhotoStorageDomain, 400,
                     qv::localized("The file “%1” is empty.").arg(QFileInfo(path).fileName()));
        return std::nullopt;
    }

    const double width = field->valueForKey(QStringLiteral("photoWidth")).toDouble();
    const QVariant qualityValue = field->valueForKey(QStringLiteral("photoQuality"));
    const double quality = qualityValue.isValid() && !qualityValue.isNull() ? qualityValue.toDouble() : 1.0;
    const Prepared prepared =
        preparePhotoData(bytes, Utilities::mimeTypeForFileURL(url), width, quality);

    QVariantList photos = photoEntries(record->valueForField(field));
    if (options.skipDuplicateContent) {
        const QString digest = docstore::AttachmentInfo::digestOf(prepared.data);
        for (const QVariant& photo : std::as_const(photos))
            if (photo.toMap().value(QStringLiteral("digest")).toString() == digest)
                return entryName(photo);
    }

    record->setGridPreviewImage(QImage());
    const QString name = attachmentNameForPhoto(QFileInfo(path).fileName(), record->attachmentNames());
    if (options.removeThumbnail)
        options.removeThumbnail(name);
    record->setAttachment(name, prepared.mimeType, prepared.data);
    photos.prepend(QVariantMap{{QStringLiteral("filename"), name},
                               {QStringLiteral("dimensions"), sizeText(prepared.dimensions)},
                               {QStringLiteral("mimetype"), prepared.mimeType},
                               {QStringLiteral("digest"), record->attachmentDigest(name)}});
    record->setValue(photos, field);
    record->updateCalculationResultForField(field);
    if (!photoStorageSaveAll(record, error))
        return std::nullopt;
    return name;
}

std::optional<QString> QVPhotoStorage::saveCameraPicture(const std::shared_ptr<QVFormEntry>& record,
                                                         const std::shared_ptr<QVField>& field,
                                                         const QImage& image,
                                                         const Options& options, QVError* error)
{
    if (!record || !field || image.isNull()) {
        QVError::set(error, kPhotoStorageDomain, 400, qv::localized("The camera gave no picture."));
        return std::nullopt;
    }
    const double width = field->valueForKey(QStringLiteral("photoWidth")).toDouble();
    const Prepared prepared = prepareCameraPicture(image, width);
    if (prepared.data.isEmpty()) {
        QVError::set(error, kPhotoStorageDomain, 500, qv::localized("The picture could not be encoded."));
        return std::nullopt;
    }
    const QString name = Utilities::compactUniqueString() + QStringLiteral(".jpg");
    QVariantList photos = photoEntries(record->valueForField(field));
    photos.prepend(QVariantMap{{QStringLiteral("filename"), name},
                               {QStringLiteral("dimensions"), sizeText(prepared.dimensions)},
                               {QStringLiteral("mimetype"), prepared.mimeType}});
    record->setValue(photos, field);
    if (options.removeThumbnail)
        options.removeThumbnail(name);
    record->setAttachment(name, prepared.mimeType, prepared.data);
    record->updateCalculationResultForField(field);
    record->setGridPreviewImage(QImage());
    if (!photoStorageSaveAll(record, error))
        return std::nullopt;
    return name;
}
