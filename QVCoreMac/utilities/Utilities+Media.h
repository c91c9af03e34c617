#pragma once

#include "foundation/QVError.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <optional>

class QTextDocument;

// Facts about files and media without loading them fully: sizes on disk, MIME types and
// descriptions, image pixel sizes, recording lengths, text heights. Class operations of
// `Utilities`, kept in their own class so `class Utilities : public UtilitiesMedia` exposes
// them under that name. None keeps state; all may run on any thread except sizeForText, which
// needs fonts (a QGuiApplication).
class UtilitiesMedia
{
public:
    UtilitiesMedia() = delete;

    // Keys and "NSFileType" values of attributesForFileAtURL.
    static inline const QString NSFileSize = QStringLiteral("NSFileSize");
    static inline const QString NSFileCreationDate = QStringLiteral("NSFileCreationDate");
    static inline const QString NSFileModificationDate = QStringLiteral("NSFileModificationDate");
    static inline const QString NSFileType = QStringLiteral("NSFileType");
    static inline const QString NSFilePosixPermissions = QStringLiteral("NSFilePosixPermissions");
    static inline const QString NSFileTypeRegular = QStringLiteral("NSFileTypeRegular");
    static inline const QString NSFileTypeDirectory = QStringLiteral("NSFileTypeDirectory");
    static inline const QString NSFileTypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
    static inline const QString NSFileTypeUnknown = QStringLiteral("NSFileTypeUnknown");

    // Bytes a folder's regular files take on disk (allocated blocks, not logical sizes),
    // hidden files and package contents included, symbolic links not followed. 0 and the
    // error on any failure of the walk; 0 without error for an empty folder.
    static quint64 allocatedFileSizeOfDirectoryAtURL(const QUrl& url, QVError* error = nullptr);
    // The disk space of a folder (allocatedFileSizeOfDirectoryAtURL, error ignored; a package
    // is a folder) or the logical size of anything else; 0 when the item is missing.
    static quint64 totalFileByteCountForURL(const QUrl& url);
    // totalFileByteCountForURL as display text (`stringFromFileSize`).
    static QString totalFileSizeForURL(const QUrl& url);

    // Size (qint64), creation and modification dates (QDateTime), type and POSIX permission
    // bits of the item itself (a symbolic link is not followed); none when it cannot be read.
    static std::optional<QVariantMap> attributesForFileAtURL(const QUrl& url);
    // When the file was last read, else when its content last changed; invalid when the file
    // cannot be examined.
    static QDateTime lastOpenedDateOfFileAtURL(const QUrl& url);

    // The MIME type registered for the URL's extension; "application/octet-stream" without an
    // extension or for one no type claims. The content is never examined.
    static QString mimeTypeForFileURL(const QUrl& url);
    // The canonical name of the type (aliases resolved), the identifier pasteboards and
    // drag data use here; empty for an unknown type.
    static QString UTIForMimeType(const QString& mimeType);
    // The desktop's description of a MIME type ("PNG image"); empty when it has none.
    static QString descriptionForFileWithMimeType(const QString& mimeType);
    // The description of the path's type by extension; "Folder" for a folder or a link to
    // one; else "Unknown File Type". Localized.
    static QString descriptionForFileAtPath(const QString& path);

    // Pixel width and height as displayed: swapped when the stored orientation turns the
    // picture a quarter (EXIF 5 to 8). Read from the header alone; an empty size for anything
    // that is not a readable image.
    static QSize sizeOfImageAtURL(const QUrl& url);
    // Seconds of sound in a WAV or CAF file, read from its header; 0 when the file is missing,
    // of another kind or damaged.
    static double getDurationForAudioFile(const QString& path);
    // The JSON value of a file (a bare number or text at the top is allowed); none when the
    // file cannot be read or parsed.
    static std::optional<QJsonValue> parseCodeSnippetsURL(const QUrl& url);

    // `rect`'s size scaled by the smaller ratio of `size` to it, so it fits and may grow; a zero
    // width or height counts as the target's. Sides rounded down in single precision, origin
    // kept, then made integral (origin down, far edges up).
    static QRectF scaleRect(const QRectF& rect, QSizeF size);
    // (maxWidth, height of the text broken into lines at maxWidth): each line counts its
    // rounded ascent, descent and leading, plus a rounded fifth of that when the leading is
    // 0. Needs a QGuiApplication; without one the height is 0.
    static QSizeF sizeForText(const QTextDocument& text, qreal maxWidth);
};
