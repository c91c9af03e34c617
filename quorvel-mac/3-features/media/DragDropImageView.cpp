/*
 * Shows one picture in a widget and moves pictures in and out of it by drop, paste and drag.
 * Incoming data is tried as local files first, which go to the delegate as paths; picture data
 * without a file reaches it as a decoded image with an empty path. A paste has a step between the
 * two that saves the clipboard's encoded bytes to a temporary file. The view shows what it could
 * read before it calls the delegate, which does any storing. Going out, a left press wraps the
 * picture in mime data that writes a JPEG only when a target asks for URLs.
 */
#include "media/DragDropImageView.h"

#include "utilities/ImageScaling.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

namespace {

const QString kDragImageUriList = QStringLiteral("text/uri-list");
const QString kDragImageQtImage = QStringLiteral("application/x-qt-image");

} // namespace

QImage readDroppedImage(const QString& path)
{
    return ImageScaling::imageFromFile(path);
}

bool DragDropImageViewDelegate::acceptsDroppedFiles(const QStringList& paths) const
{
    // The empty check must come first, since constFirst needs an element. Only the first file is
    // probed, so the others may be of any kind.
    return !paths.isEmpty() && QImageReader(paths.constFirst()).canRead();
}

void DragDropImageViewDelegate::dropFiles(const QStringList& paths)
{
    if (!paths.isEmpty())
        dropComplete(paths.constFirst(), readDroppedImage(paths.constFirst()));
}

bool isDragFromImageView(const QObject* source)
{
    // Starts at the source itself and climbs its parents, so a drag begun by a child of an image
    // view counts too. A drag from another program has a null source and gives false.
    for (auto* object = source; object; object = object->parent())
        if (qobject_cast<const DragDropImageView*>(object))
            return true;
    return false;
}

// --- DragDropImage ---------------------------------------------------------------------

DragDropImage::DragDropImage(const QImage& image, const QUrl& imageURL, const QString& imageName)
    : m_image(image)
    , m_imageURL(imageURL)
    , m_imageName(imageName)
{
}

DragDropImage::~DragDropImage() = default;

QString DragDropImage::safeFileName(const QString& imageName)
{
    QString name = imageName;
    // Backslashes become slashes first, so a name with Windows separators is cut as well:
    // "..\photos\x.jpg" gives "x.jpg". A name ending in a separator leaves an empty last part and
    // takes the fallback.
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("Photo.jpg");
    return name;
}

QStringList DragDropImage::formats() const
{
    return {kDragImageQtImage, QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
            kDragImageUriList};
}

bool DragDropImage::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QVariant DragDropImage::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kDragImageUriList) {
        const QString path = writeFile();
        if (path.isEmpty())
            return {};
        // A target asking for raw bytes or text gets the encoded URL as one uri-list line, which
        // ends in CR LF; other requests get a list of URLs.
        if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString)
            return QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        return QVariantList{QUrl::fromLocalFile(path)};
    }
    if (mimeType == kDragImageQtImage)
        return m_image;
    return QMimeData::retrieveData(mimeType, type);
}

QString DragDropImage::writeFile() const
{
    // Repeated requests during one drag share the first file. A failed attempt leaves the path
    // empty, so the next request tries again.
    if (!m_writtenPath.isEmpty())
        return m_writtenPath;
    if (m_image.isNull())
        return {};
    const QString base = Utilities::processTemporaryDirectoryPath();
    QDir().mkpath(base);
    // The folder is a member because QTemporaryDir deletes its directory when destroyed: the file
    // lasts as long as this mime data does.
    m_folder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("drag-XXXXXX")));
    if (!m_folder->isValid())
        return {};
    const QString path = m_folder->filePath(safeFileName(m_imageName));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // JPEG has no alpha channel, so a picture with one is made opaque before it is saved.
    QImage opaque = m_image.hasAlphaChannel() ? m_image.convertToFormat(QImage::Format_RGB32) : m_image;
    // QSaveFile puts the file under its final name only at commit, so the path is remembered only
    // once the file is complete.
    if (!opaque.save(&file, "JPEG") || !file.commit())
        return {};
    m_writtenPath = path;
    return m_writtenPath;
}

// --- DragDropImageView -----------------------------------------------------------------

DragDropImageView::DragDropImageView(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    // Strong focus lets a click or the Tab key give the view the keyboard, which it needs to
    // receive the paste shortcut.
    setFocusPolicy(Qt::StrongFocus);
}

void DragDropImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QRectF DragDropImageView::targetRectForDrag() const
{
    if (m_image.isNull())
        return {};
    const QRectF bounds = rect();
    const QSizeF size = m_image.deviceIndependentSize();
    // The smaller ratio makes the whole picture fit. A 400 by 200 picture in a 240 by 180 view
    // gets min(0.6, 0.9) = 0.6, so it is 240 by 120 and starts at y = 30.
    const double scale = std::min(bounds.width() / size.width(), bounds.height() / size.height());
    const QSizeF scaled = size * scale;
    if (bounds.width() > scaled.width())
        return QRectF(bounds.x() + (bounds.width() - scaled.width()) / 2, 0, scaled.width(), scaled.height());
    return QRectF(0, bounds.y() + (bounds.height() - scaled.height()) / 2, scaled.width(), scaled.height());
}

void DragDropImageView::drawImage(QPainter& painter)
{
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(targetRectForDrag(), m_image);
    }
    if (m_highlight) {
        painter.save();
        painter.setPen(QPen(QColor::fromRgbF(0.047f, 0.349f, 0.6f, 1.0f), 5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 5, which keeps the whole outline inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
        painter.restore();
    }
}

void DragDropImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawImage(painter);
}

DragDropImage* DragDropImageView::makeDragData() const
{
    if (!m_allowDrag || m_image.isNull())
        return nullptr;
    // The object has no parent: the caller owns it until it hands it to a QDrag, as
    // mousePressEvent does.
    return new DragDropImage(m_image, m_imageURL, m_imageName);
}

void DragDropImageView::mousePressEvent(QMouseEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    auto* data = makeDragData();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRectF target = targetRectForDrag();
    // The preview box is at most 160 on a side and at least 1, so a very thin picture never asks
    // for an empty size. A 240 by 120 target gives a 160 by 120 box, in which a 2:1 picture
    // becomes 160 by 80.
    const QSize preview = target.size().toSize().boundedTo(QSize(160, 160)).expandedTo({1, 1});
    drag->setPixmap(QPixmap::fromImage(m_image.scaled(preview, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // This call returns only when the drag has ended, and events are handled meanwhile. Copy is
    // the sole action offered, so a target is never told to move the picture.
    drag->exec(Qt::CopyAction);
}

void DragDropImageView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

QStringList droppedFiles(const QMimeData* data)
{
    QStringList files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

// The bytes of a picture as the program that copied it wrote them, and their type; none
// when the data holds no picture in a type this program reads.
std::pair<QByteArray, QByteArray> pictureBytes(const QMimeData* data)
{
    if (!data)
        return {};
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    // The order is the preference when the clipboard offers several types. A type without a reader
    // here, or with empty data, is passed over for the next.
    for (const char* type : {"image/jpeg", "image/png", "image/tiff", "image/webp", "image/gif", "image/bmp"})
        if (readable.contains(type) && data->hasFormat(QString::fromLatin1(type)))
            if (QByteArray bytes = data->data(QString::fromLatin1(type)); !bytes.isEmpty())
                return {bytes, type};
    return {};
}

} // namespace

void DragDropImageView::paste()
{
    // Without a delegate nothing could be stored, so the shown picture is left alone too.
    if (!m_delegate)
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Files copied in a file manager are added as a drop of them is.
    if (const QStringList files = droppedFiles(data); !files.isEmpty()) {
        if (const QImage shown = readDroppedImage(files.constFirst()); !shown.isNull())
            setImage(shown);
        // The delegate gets the files even when the first could not be shown, so it can decide
        // about each.
        m_delegate->dropFiles(files);
        return;
    }
    // A picture's own bytes are stored as a dropped file of them is: decoding them whole here
    // would refuse a photo of more than a few dozen megapixels, and lose its own encoding.
    if (const auto [bytes, type] = pictureBytes(data); !bytes.isEmpty()) {
        const QString base = Utilities::processTemporaryDirectoryPath();
        QDir().mkpath(base);
        // The folder is removed when this block is left, so the delegate must be done with the
        // file, or have copied it, before dropFiles returns.
        QTemporaryDir folder(QDir(base).filePath(QStringLiteral("paste-XXXXXX")));
        const QList<QByteArray> formats = QImageReader::imageFormatsForMimeType(type);
        const QString suffix = type == "image/jpeg" ? QStringLiteral("jpg")
                               : formats.isEmpty()  ? QStringLiteral("png")
                                                    : QString::fromLatin1(formats.constFirst());
        const QString path = folder.filePath(QStringLiteral("Pasted Picture.") + suffix);
        QSaveFile file(path);
        // The file is committed before anything reads it. If any of these steps fails, control
        // falls through to the decoded clipboard image below.
        if (folder.isValid() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
            if (const QImage shown = readDroppedImage(path); !shown.isNull())
                setImage(shown);
            m_delegate->dropFiles({path});
            return;
        }
    }
    const QImage pasted = QGuiApplication::clipboard()->image();
    // Nothing on the clipboard is not a deletion: the shown picture stays.
    if (pasted.isNull())
        return;
    setImage(pasted);
    m_delegate->dropComplete({}, pasted);
}

QImage DragDropImageView::imageFromMimeData(const QMimeData* data) const
{
    if (!data)
        return {};
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return image;
    }
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return readDroppedImage(url.toLocalFile());
    return {};
}

void DragDropImageView::dragEnterEvent(QDragEnterEvent* event)
{
    // Files are taken as they come, without reading them: the owner stores each as its menu
    // command would, and tells what it refuses and why.
    const QMimeData* data = event->mimeData();
    // Drags from an image view are refused, as are sources that do not allow copying. Picture data
    // is enough by itself; files need a delegate that accepts them.
    if (!m_allowDrop || isDragFromImageView(event->source()) || !(event->possibleActions() & Qt::CopyAction) ||
        !data || !(data->hasImage() || (m_delegate && m_delegate->acceptsDroppedFiles(droppedFiles(data))))) {
        event->ignore();
        return;
    }
    m_highlight = true;
    update();
    // The action is set to copy explicitly, so a source that proposed a move does not take this as
    // leave to remove its original.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragDropImageView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_highlight = false;
    update();
}

void DragDropImageView::dropEvent(QDropEvent* event)
{
    // Qt sends no drag-leave event after a drop, so the outline has to be cleared here, even when
    // the drop is then refused.
    m_highlight = false;
    update();
    if (!m_allowDrop || isDragFromImageView(event->source())) {
        event->ignore();
        return;
    }
    const QMimeData* data = event->mimeData();
    const QStringList files = droppedFiles(data);
    if (!files.isEmpty()) {
        // The first picture shows at once, read no larger than a screen.
        if (const QImage shown = readDroppedImage(files.constFirst()); !shown.isNull())
            setImage(shown);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (m_delegate)
            m_delegate->dropFiles(files);
        return;
    }
    // Picture data without a file goes to the delegate like a paste, so it is stored and not
    // lost at the next refresh.
    const QImage dropped = imageFromMimeData(data);
    // No local files were found above, so a null image means the data held nothing usable; the
    // shown picture stays.
    if (dropped.isNull()) {
        event->ignore();
        return;
    }
    setImage(dropped);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (m_delegate)
        m_delegate->dropComplete({}, dropped);
}
