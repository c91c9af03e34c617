#include "model/QVPhotoStorage.h"

#include "model/QVAttachmentFile.h"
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
#include <QtCore/QMimeDatabase>
#include <QtGui/QColorSpace>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <cmath>

namespace {

const QString kPhotoStorageDomain = QStringLiteral("QVPhotoStorage");

// `image` encoded as `format` without any text the source carried (comments, descriptions):
// a bare view of the pixels has no metadata to write. A `quality` from 0 to 1 sets the
// compression of the lossy formats; otherwise the writer's default holds.
QByteArray photoStorageEncoded(const QImage& image, const QByteArray& format, double quality = 1.0)
{
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                image.format());
    // The pixels alone are not the picture: an indexed one (a palette PNG, a GIF) holds its
    // colours and transparency in its colour table, and a profile says what the values mean.
    if (!image.colorTable().isEmpty())
        bare.setColorTable(image.colorTable());
    if (image.colorSpace().isValid())
        bare.setColorSpace(image.colorSpace());
    QByteArray encoded;
    QBuffer target(&encoded);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, format);
    if (quality >= 0 && quality < 1.0 && (format == "jpeg" || format == "webp"))
        writer.setQuality(int(std::lround(quality * 100)));
    if (!writer.write(bare))
        return {};
    return encoded;
}

// The format a decoded picture of `format` is stored in again: its own where it can be
// written, so a PNG keeps its transparency and a JPEG stays a JPEG; PNG (lossless, with
// alpha) for the types that can only be read.
QByteArray photoStorageTargetFormat(const QByteArray& format)
{
    static const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    return writable.contains(format) ? format : QByteArrayLiteral("png");
}

// The MIME type of picture bytes as their content says, or empty when they are no picture a
// type is known for.
QString photoStorageContentType(const QByteArray& data)
{
    const QMimeType type = QMimeDatabase().mimeTypeForData(data);
    return type.isValid() && type.name().startsWith(u"image/") ? type.name() : QString();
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

// `image` fitted within `longest`, scaled in true colour: a palette holds only the source's own
// colours, and the blend of two neighbours is rarely one of them. A grey picture stays grey at
// its own depth, and 16-bit channels keep their precision.
QImage photoStorageScaledInTrueColour(const QImage& image, double longest)
{
    const QSize fitted = photoStorageFitted(image.size(), longest);
    if (fitted == image.size())
        return image;
    const bool deep = image.depth() >= 48 || image.format() == QImage::Format_Grayscale16;
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format working =
        deep ? (alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64)
             : (alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QImage scaled = image.convertToFormat(working).scaled(fitted, Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation);
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16)
        scaled = scaled.convertToFormat(image.format());
    else if (!alpha && deep)
        scaled = scaled.convertToFormat(QImage::Format_RGBX64);
    else if (alpha)
        scaled = scaled.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    scaled.setColorSpace(image.colorSpace());
    return scaled;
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
            // The bytes say what they are, whatever the file's name claimed.
            if (const QString type = photoStorageContentType(bytes); !type.isEmpty())
                prepared.mimeType = type;
        }
        return prepared;
    }
    if (!reader.canRead())
        return prepared;
    const QByteArray sourceFormat = reader.format();
    const bool shrinks = shrinksPicture(raw, photoWidth);
    // The JPEG decoder scales while decoding, in true colour, so the full-size picture is never
    // held. Other readers would scale in the picture's own format, and a palette picture would
    // come out re-coloured: those are decoded whole and scaled below.
    const bool decoderScales = sourceFormat == "jpeg";
    if (shrinks && decoderScales) {
        // Scaling keeps the proportions, so the bound holds whichever way the picture is
        // turned afterwards.
        reader.setScaledSize(photoStorageFitted(raw, photoWidth));
    } else if (!shrinks && decoderScales && raw.isValid()) {
        // Only the resolution it states is wanted: a small read tells it for a photo of any size.
        reader.setScaledSize(photoStorageFitted(raw, 64));
    }
    QSize shown = raw;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        shown.transpose();
    QImage image = reader.read();
    if (image.isNull())
        return prepared;
    if (!shrinks) {
        // A picture that needs no shrinking is the user's file, byte for byte: encoding it
        // again would only lose what the encoder cannot carry over. It is decoded all the
        // same for the size it shows at, in points.
        if (const QString type = photoStorageContentType(bytes); !type.isEmpty())
            prepared.mimeType = type;
        prepared.dimensions = photoStoragePoints(shown.isValid() ? shown : image.size(), image.dotsPerMeterX());
        return prepared;
    }
    if (!decoderScales)
        image = photoStorageScaledInTrueColour(image, photoWidth);
    const QByteArray encoded = photoStorageEncoded(image, photoStorageTargetFormat(sourceFormat), photoQuality);
    const QString type = photoStorageContentType(encoded);
    if (encoded.isEmpty() || type.isEmpty())
        return prepared;
    prepared.data = encoded;
    prepared.mimeType = type;
    // A shrunk picture is as large as its pixels, whatever resolution the source stated.
    prepared.dimensions = image.size();
    return prepared;
}

bool QVPhotoStorage::shrinksPicture(const QSize& size, double photoWidth)
{
    return photoWidth > 0 && size.isValid() && size.width() > photoWidth && size.height() > photoWidth;
}

QString QVPhotoStorage::fileNameForType(const QString& fileName, const QString& mimeType)
{
    const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForName(mimeType);
    if (!type.isValid() || type.preferredSuffix().isEmpty())
        return fileName;
    const QMimeType named = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (named.inherits(type.name()))
        return fileName;
    const QString suffix = QFileInfo(fileName).suffix();
    const QString base = suffix.isEmpty() || suffix.size() + 1 >= fileName.size() ? fileName
                                                                                : fileName.chopped(suffix.size() + 1);
    return base + u'.' + type.preferredSuffix();
}

QVPhotoStorage::Prepared QVPhotoStorage::prepareCameraPicture(const QImage& image, double photoWidth)
{
    QImage picture = ImageScaling::flipImageHorizontally(image);
    if (photoWidth > 0) {
        const QSize fitted = photoStorageFitted(picture.size(), photoWidth);
        if (fitted != picture.size())
            picture = picture.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {photoStorageEncoded(picture, "jpeg"), QStringLiteral("image/jpeg"), picture.size()};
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
    if (!QVAttachmentFile::checkFileSize(path, error))
        return std::nullopt;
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
    // The stored name's extension follows the stored bytes: a GIF kept as PNG, or a JPEG
    // that came named ".png", is named for what it holds.
    const QString name = attachmentNameForPhoto(fileNameForType(QFileInfo(path).fileName(), prepared.mimeType),
                                                record->attachmentNames());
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

QString QVPhotoStorage::refusalBeforeReading(const QString& path)
{
    QVError error;
    if (!QVAttachmentFile::checkFileSize(path, &error))
        return error.message();
    const QFileInfo info(path);
    if (info.isFile() && !QImageReader(path).canRead())
        return qv::localized("“%1” is not a picture.").arg(info.fileName());
    return {};
}
