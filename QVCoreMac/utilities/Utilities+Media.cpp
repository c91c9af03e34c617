/*
 * Answers questions about files, images and text layout, mostly from metadata, headers or the name
 * alone. The methods that open or examine an item by URL first turn it into a path with localPath,
 * which yields an empty path for anything neither local nor bundled; that empty path then leads to
 * each method's "nothing found" result. Type lookups go through Qt's MIME database by extension or
 * type name. The two geometry methods at the end are independent of files and round their results
 * to whole units.
 */
#include "utilities/Utilities+Media.h"

#include "foundation/Localization.h"
#include "utilities/Utilities+ValueFormatting.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

namespace {

const QString errorDomain = QStringLiteral("Utilities");

// Bundled resources come as "qrc:" URLs (qv::Bundle) and read through their ":" paths.
QString localPath(const QUrl& url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

quint64 UtilitiesMedia::allocatedFileSizeOfDirectoryAtURL(const QUrl& url, QVError* error)
{
    namespace fs = std::filesystem;
    const QString path = localPath(url);
    if (path.isEmpty()) {
        QVError::set(error, errorDomain, ENOENT, qv::localized("The folder could not be read."));
        return 0;
    }
    std::error_code ec;
    // If the folder cannot be opened, the error code is set and the loop is skipped, so the check
    // after the loop reports this case as well as a failure midway.
    fs::recursive_directory_iterator it(fs::path(QFile::encodeName(path).toStdString()),
                                        fs::directory_options::none, ec);
    quint64 total = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat info;
        // lstat looks at a link itself, which is not a regular file and therefore adds nothing to
        // the total.
        if (::lstat(it->path().c_str(), &info) != 0) {
            // Saved at once, because building the message may change errno.
            const int code = errno;
            QVError::set(error, errorDomain, code,
                         qv::localized("The size of “%1” could not be read.")
                             .arg(QFile::decodeName(it->path().c_str())));
            return 0;
        }
        // A one-byte file stored in a 4096-byte block has 8 units and counts as 4096, while a
        // sparse file can count for less than its length.
        if (S_ISREG(info.st_mode))
            total += quint64(info.st_blocks) * 512u; // st_blocks counts 512-byte units
    }
    if (ec) {
        QVError::set(error, errorDomain, ec.value(),
                     qv::localized("The folder “%1” could not be read: %2")
                         .arg(path, QString::fromStdString(ec.message())));
        return 0;
    }
    return total;
}

quint64 UtilitiesMedia::totalFileByteCountForURL(const QUrl& url)
{
    const QFileInfo info(localPath(url));
    if (!info.exists())
        return 0;
    // isDir() follows links, so a link to a folder is measured as that folder.
    if (info.isDir())
        return allocatedFileSizeOfDirectoryAtURL(url);
    return quint64(std::max<qint64>(0, info.size()));
}

QString UtilitiesMedia::totalFileSizeForURL(const QUrl& url)
{
    return UtilitiesValueFormatting::stringFromFileSize(totalFileByteCountForURL(url));
}

// Size, type and permissions come from one lstat call, so they describe the same moment. Sockets,
// pipes and devices keep the unknown type.
std::optional<QVariantMap> UtilitiesMedia::attributesForFileAtURL(const QUrl& url)
{
    const QString path = localPath(url);
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    const QFileInfo file(path);
    QString type = NSFileTypeUnknown;
    if (S_ISREG(info.st_mode))
        type = NSFileTypeRegular;
    else if (S_ISDIR(info.st_mode))
        type = NSFileTypeDirectory;
    else if (S_ISLNK(info.st_mode))
        type = NSFileTypeSymbolicLink;
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    const QDateTime born = file.fileTime(QFileDevice::FileBirthTime);
    return QVariantMap{
        {NSFileSize, qint64(info.st_size)},
        {NSFileCreationDate, born.isValid() ? born : modified},
        {NSFileModificationDate, modified},
        {NSFileType, type},
        {NSFilePosixPermissions, int(info.st_mode & 07777)},
    };
}

QDateTime UtilitiesMedia::lastOpenedDateOfFileAtURL(const QUrl& url)
{
    const QFileInfo info(localPath(url));
    if (!info.exists())
        return {};
    const QDateTime read = info.lastRead();
    return read.isValid() ? read : info.lastModified();
}

QString UtilitiesMedia::mimeTypeForFileURL(const QUrl& url)
{
    // suffix() is the part after the last dot, so "a.tar.gz" is looked up as "gz" and gets the
    // type of a gzip file, not of a compressed tar archive.
    const QString suffix = QFileInfo(url.path()).suffix();
    if (!suffix.isEmpty()) {
        // Only the extension counts: the name is reduced to it so whole-name patterns
        // ("Makefile") and the content play no part.
        const QList<QMimeType> types =
            QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + suffix);
        if (!types.isEmpty())
            return types.first().name();
    }
    return QStringLiteral("application/octet-stream");
}

QString UtilitiesMedia::UTIForMimeType(const QString& mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType.trimmed());
    return type.isValid() ? type.name() : QString();
}

QString UtilitiesMedia::descriptionForFileWithMimeType(const QString& mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType.trimmed());
    return type.isValid() ? type.comment() : QString();
}

// The extension is tried before the disk is consulted, so a folder named "Site.html" is described
// as an HTML document, and a path that does not exist still gets a description if its extension is
// known.
QString UtilitiesMedia::descriptionForFileAtPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (!suffix.isEmpty()) {
        const QList<QMimeType> types =
            QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + suffix);
        if (!types.isEmpty() && !types.first().comment().isEmpty())
            return types.first().comment();
    }
    // Links stand in for aliases: one that resolves to an existing folder is a folder, and so
    // is a folder itself.
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return qv::localized("Folder");
    return qv::localized("Unknown File Type");
}

// The stored size is read without decoding the pixels, then turned if the orientation asks for it:
// a photo stored as 4000 by 3000 with EXIF orientation 6 is reported as 3000 by 4000.
QSize UtilitiesMedia::sizeOfImageAtURL(const QUrl& url)
{
    const QString path = localPath(url);
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    QSize size = reader.size();
    if (!reader.canRead() || size.width() <= 0 || size.height() <= 0)
        return {};
    // Every EXIF orientation from 5 to 8 turns the picture a quarter, mirrored or not.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

std::optional<QJsonValue> UtilitiesMedia::parseCodeSnippetsURL(const QUrl& url)
{
    QFile file(localPath(url));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray text = file.readAll();
    // The byte order mark has to go before the bracket is added, since inside the array it would
    // be a syntax error.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // QJsonDocument holds only arrays and objects; a bare value is read as the single
    // element of an array around it. Text that closes that array early leaves more than one
    // element (or stray characters) and is refused.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "\n]", &parseError);
    // "42" is read as a one-element array and accepted, "1, 2" has two elements and is refused,
    // and an empty file gives an array without elements, also refused.
    if (parseError.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

// A 200 by 100 rectangle at (10.5, 20.2) fitted to 100 by 100 has the factor 0.5 and becomes 100
// by 50. Its edges then move out to whole numbers, left 10, top 20, right 111 and bottom 71, so
// the result measures 101 by 51: a fractional origin can make it one unit larger than the target.
QRectF UtilitiesMedia::scaleRect(const QRectF& rect, QSizeF size)
{
    const float targetWidth = float(size.width());
    const float targetHeight = float(size.height());
    // Replacing a zero side avoids a division by zero and gives that side the ratio 1, so it can
    // still limit the factor.
    const float width = rect.width() == 0 ? targetWidth : float(rect.width());
    const float height = rect.height() == 0 ? targetHeight : float(rect.height());
    const float factor = std::min(targetWidth / width, targetHeight / height);
    const float newWidth = std::floor(factor * width);
    const float newHeight = std::floor(factor * height);
    const qreal left = std::floor(rect.x());
    const qreal top = std::floor(rect.y());
    const qreal right = std::ceil(rect.x() + newWidth);
    const qreal bottom = std::ceil(rect.y() + newHeight);
    return QRectF(left, top, right - left, bottom - top);
}

// Lays out each paragraph by itself and adds up the line heights, leaving the document's own
// layout alone. Paragraph margins, list indents and the like are therefore not part of the height.
// An empty paragraph still counts as one line.
QSizeF UtilitiesMedia::sizeForText(const QTextDocument& text, qreal maxWidth)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qInfo("sizeForText: text layout needs a GUI application");
        return QSizeF(maxWidth, 0);
    }
    qreal height = 0;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), text.defaultFont());
        layout.setFormats(block.textFormats());
        QTextOption option = text.defaultTextOption();
        // A word wider than maxWidth is broken inside instead of running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what fills the line with text, so it must precede reading the
            // metrics and creating the next line.
            line.setLineWidth(maxWidth);
            const qreal leading = std::round(line.leading());
            qreal lineHeight = std::round(line.ascent()) + std::round(line.descent()) + leading;
            // With ascent 11.6, descent 3.2 and no leading the line counts 12 + 3 = 15, plus a
            // fifth, 3, which makes 18.
            if (leading <= 0)
                lineHeight += std::round(lineHeight * 0.2);
            height += lineHeight;
        }
        layout.endLayout();
    }
    return QSizeF(maxWidth, height);
}
