/*
 * Answers the document layout's two questions about a picture: how much room it takes and how it
 * is drawn. The size comes from the text format or the picture itself and is then fitted to the
 * line; drawing fills the rectangle the layout hands back. The format is only read, so a change of
 * line width starts again from the full size.
 */
#include "widgets/OSxTextAttachmentCell.h"

#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>

namespace {

// The resource may be an image, a pixmap or encoded bytes. No name or another type gives a null
// image, which both callers handle.
QImage imageFor(QTextDocument* document, const QTextFormat& format)
{
    const QString name = format.toImageFormat().name();
    if (name.isEmpty())
        return {};
    const QVariant data = document->resource(QTextDocument::ImageResource, QUrl(name));
    if (data.userType() == QMetaType::QImage)
        return data.value<QImage>();
    if (data.userType() == QMetaType::QPixmap)
        return data.value<QPixmap>().toImage();
    if (data.userType() == QMetaType::QByteArray)
        return QImage::fromData(data.toByteArray());
    return {};
}

} // namespace

void OSxTextAttachmentCell::install(QTextDocument* document)
{
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // The handler belongs to the layout, so a document given a new layout needs installing again.
    layout->registerHandler(QTextFormat::ImageObject, new OSxTextAttachmentCell(layout));
}

QRectF OSxTextAttachmentCell::scaleImageSizeToWidth(const QSizeF& imageSize, float width)
{
    float factor = 1.0f;
    if (imageSize.width() > width && imageSize.width() > 0)
        factor = static_cast<float>(width * 0.96 / imageSize.width());
    return QRectF(0, 0, imageSize.width() * factor, imageSize.height() * factor);
}

// Negative while the document has no text width, which Qt reports as -1; intrinsicSize tests for
// that.
double OSxTextAttachmentCell::lineWidth(const QTextDocument* document)
{
    const QTextFrameFormat root = document->rootFrame()->frameFormat();
    // The root frame's margins are the document margin.
    return document->textWidth() - root.leftMargin() - root.rightMargin() -
           2 * (root.padding() + root.border());
}

QSizeF OSxTextAttachmentCell::imageSize(QTextDocument* document, const QTextFormat& format)
{
    const QTextImageFormat image = format.toImageFormat();
    QSizeF size(image.width(), image.height());
    if (size.width() > 0 && size.height() > 0)
        return size;
    const QImage picture = imageFor(document, format);
    // A picture that can't be loaded takes 16 by 16, which also keeps the divisions below away
    // from zero.
    const QSizeF natural = picture.isNull() ? QSizeF(16, 16) : QSizeF(picture.size());
    // One given side keeps the picture's proportions.
    if (size.width() > 0)
        return QSizeF(size.width(), natural.height() * size.width() / natural.width());
    // A 200 by 100 picture with only a height of 50 given becomes 100 by 50.
    if (size.height() > 0)
        return QSizeF(natural.width() * size.height() / natural.height(), size.height());
    return natural;
}

QSizeF OSxTextAttachmentCell::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    const double width = lineWidth(document);
    const QSizeF natural = imageSize(document, format);
    if (width <= 0) // not laid out yet: no line to fit
        return natural;
    return scaleImageSizeToWidth(natural, static_cast<float>(width)).size();
}

void OSxTextAttachmentCell::drawObject(QPainter* painter, const QRectF& rect,
                                       QTextDocument* document, int, const QTextFormat& format)
{
    const QImage picture = imageFor(document, format);
    if (picture.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    painter->drawImage(rect, picture);
    painter->restore();
}
