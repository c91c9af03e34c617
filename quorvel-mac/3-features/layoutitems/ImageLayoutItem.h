#pragma once

#include "layoutitems/LayoutItemView.h"

#include <QtGui/QImage>

#include <functional>

class QIODevice;

// A picture placed on a layout. Its file is an attachment of the stored item named by the
// file's name (`imagePath`); it is read with QImageReader (so TIFF, WebP and PDF work where
// Qt's plug-ins are installed) and painted 4 points inside the bounds, scaled down to fit with
// its proportions kept. Never smaller than 20 x 20.
class ImageLayoutItem : public LayoutItemView
{
    Q_OBJECT
public:
    explicit ImageLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    QString className() const override { return QStringLiteral("ImageLayoutItem"); }
    QIcon icon() const override;
    bool canSetDrawingFill() const override { return false; }
    bool canSetDrawingStroke() const override { return false; }

    void setBounds(const QRectF& bounds) override;
    QRectF constrainedBounds(const QRectF& bounds) const override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;

    // The stored picture; null when there is none or it cannot be read.
    QImage picture();
    // The picture the canvas made this item from (a file or the clipboard); painting reads
    // the attachment.
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }

    // Asks for a picture file on the document's window; a chosen file replaces the picture.
    // `place` puts the chosen file in (the canvas makes it one undo step); by default
    // setImageFromFile.
    using Placer = std::function<bool(const QString& path, QVError* error)>;
    void selectImage(Placer place = {});
    // Stores the file as the picture and saves the item. A file that is no readable picture
    // changes nothing and fails. A different picture of a name the item already holds is
    // stored under a numbered name, so the earlier one stays for undo.
    bool setImageFromFile(const QString& path, QVError* error = nullptr);
    // `name` with "-<number>" before its extension; `name` itself for 0.
    static QString numberedAttachmentName(const QString& name, int number);

    // Reads a picture with the limits every stored picture gets: at most 256 MB decoded, its
    // orientation applied. Null (with the reader's reason) when it cannot be read.
    static QImage readImage(QIODevice& device, QString* whyNot = nullptr);
    // The file types the picture chooser offers.
    static QStringList allowedImageTypes();

private:
    QImage m_image;
    QImage m_picture;
    QString m_pictureKey; // imagePath and digest the cached picture was read for
};
