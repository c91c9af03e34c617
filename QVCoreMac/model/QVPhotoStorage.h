#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class QVError;
class QVField;
class QVFormEntry;

// Storing photos of a photo field as attachments of the record: the one way scripts, the
// record editor's photo row, the media browser and layout items add a picture. Widget-free;
// main thread (it saves the record's database).
//
// A photo value is a list of entries {"filename", "dimensions", "mimetype", "digest"}, the
// newest first; an entry may also be the bare attachment name, and a single item stands for
// a list of one.
class QVPhotoStorage
{
public:
    QVPhotoStorage() = delete;

    // The picture data to store and what its entry says about it.
    struct Prepared
    {
        QByteArray data;
        QString mimeType;
        QSize dimensions; // "{w, h}" of the entry
    };

    struct Options
    {
        // Scripts add a picture only once, whatever its name: a photo whose content digest
        // is already listed is not added again (the call still succeeds).
        bool skipDuplicateContent = false;
        // Called with the attachment name before it is stored, so the document drops a
        // preview kept for an older picture of that name.
        std::function<void(const QString& name)> removeThumbnail;
    };

    // The attachment name of a photo file `fileName` among `attachmentNames`: leading "_"
    // dropped (one is kept when nothing else is left); when the name is taken, its base
    // (without a trailing "-<number>") gets "-1", "-2", … until no attachment has that base.
    static QString attachmentNameForPhoto(const QString& fileName, const QStringList& attachmentNames);

    // The bytes of a photo file ready to store for a field with these settings. With a
    // `photoWidth` above 0 or a `photoQuality` below 1 the picture is decoded once
    // (orientation applied) and its dimensions are the stored size in points (pixels at the
    // file's resolution, 72 dpi when it states none); when it is both wider and taller than
    // `photoWidth` (`shrinksPicture`) it is scaled and encoded again in its own type with its
    // colours and alpha (palette pictures included; a type that cannot be written becomes
    // PNG), lossy types at `photoQuality`; a picture not shrunk is kept as it is. Data that
    // is no readable picture is stored as it came with the dimensions {0, 0}. Otherwise the
    // file is kept as it is and the dimensions are its pixel size as shown (quarter turns
    // exchange the sides). The MIME type is the stored picture's as its bytes
    // say, `mimeType` only for data that is no picture.
    static Prepared preparePhotoData(const QByteArray& bytes, const QString& mimeType,
                                     double photoWidth, double photoQuality);
    // Whether a picture of `size` pixels is reduced for a field of `photoWidth`: only when
    // both of its sides exceed it, so a long narrow strip keeps its size.
    static bool shrinksPicture(const QSize& size, double photoWidth);
    // `fileName` with its extension made the preferred one of `mimeType` when the extension
    // names another type; unchanged for an unknown type.
    static QString fileNameForType(const QString& fileName, const QString& mimeType);
    // A camera picture: mirrored (the preview is a mirror, so is the picture), JPEG, its
    // longer side at most `photoWidth` pixels when that is above 0.
    static Prepared prepareCameraPicture(const QImage& image, double photoWidth);

    // Why a file dropped or chosen among several cannot become a photo, judged before it is
    // read: larger than a record can store (by its size), or no picture (by its first bytes).
    // Empty when it may be stored.
    static QString refusalBeforeReading(const QString& path);
    // Adds the photo file at `url` in front of the field's list, stores the attachment,
    // recomputes what uses the field and saves every changed model of the record's database.
    // The stored attachment name, or none with *error set: the file is larger than a record can
    // store (told by its size, before it is read: QVAttachmentFile), could not be read or is
    // empty, or the save failed (the record then holds what the store holds again).
    static std::optional<QString> savePhotoAtUrl(const std::shared_ptr<QVFormEntry>& record,
                                                 const std::shared_ptr<QVField>& field,
                                                 const QUrl& url, const Options& options,
                                                 QVError* error);
    // Adds a camera picture under a fresh unique name with the extension "jpg" (no digest
    // in its entry), then recomputes and saves the record.
    static std::optional<QString> saveCameraPicture(const std::shared_ptr<QVFormEntry>& record,
                                                    const std::shared_ptr<QVField>& field,
                                                    const QImage& image, const Options& options,
                                                    QVError* error);

    // The entries of a photo value as a list (see above); empty for no value.
    static QVariantList photoEntries(const QVariant& value);
    // The attachment name of an entry: its "filename", or the entry itself when a text.
    static QString entryName(const QVariant& entry);
    // "{w, h}".
    static QString sizeText(const QSize& size);
    // The entries ordered by "filename" as a file manager orders names (numbers by value).
    static QVariantList sortedEntries(QVariantList entries, bool ascending);
};
