#pragma once

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

class QTemporaryDir;

// Told of every picture dropped or pasted onto an image view; the view itself stores nothing.
class DragDropImageViewDelegate
{
public:
    virtual ~DragDropImageViewDelegate() = default;
    // `path` is the dropped file, or empty for picture data without a file (a paste, a
    // picture dragged from a web page); `image` is the picture, or a null image when the file
    // could not be read.
    virtual void dropComplete(const QString& path, const QImage& image) = 0;
    // The files of one drop, all of them. An owner that stores photos adds each on its own,
    // as its menu command adds a chosen file; by default the first file goes to dropComplete
    // with its picture (null when it is none).
    virtual void dropFiles(const QStringList& paths);
    // Whether a drag of these files is taken: by default when the first is a picture.
    virtual bool acceptsDroppedFiles(const QStringList& paths) const;
};

// What a picture dragged out of an image view carries: the picture itself for our own and
// other programs' image targets, and, only when a target asks for files, a JPEG file of it in
// a private folder, named after the view's picture. The file is written on that first request.
class DragDropImage : public QMimeData
{
    Q_OBJECT
public:
    DragDropImage(const QImage& image, const QUrl& imageURL, const QString& imageName);
    ~DragDropImage() override;

    QImage image() const { return m_image; }
    QUrl imageURL() const { return m_imageURL; }
    // The file name the picture is written under: the plain last part of the stored name (a
    // name from another device may carry folders, "../x" among them), "Photo.jpg" without one.
    static QString safeFileName(const QString& imageName);
    // The file written for a target that asked for files, once it was asked; else empty.
    QString writtenFilePath() const { return m_writtenPath; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QString writeFile() const;

    QImage m_image;
    QUrl m_imageURL;
    QString m_imageName;
    mutable std::unique_ptr<QTemporaryDir> m_folder;
    mutable QString m_writtenPath;
};

// A dropped picture file as a screen shows it: orientation applied, no larger than a screen,
// so memory stays bounded whatever the photo's own size.
QImage readDroppedImage(const QString& path);

// The image view on which a person drops or pastes a picture and from which they drag it out
// as a file. The picture is drawn scaled to fit, centred; a drop hovering over the view is
// outlined in blue.
class DragDropImageView : public QWidget
{
    Q_OBJECT
public:
    explicit DragDropImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }

    bool allowDrag() const { return m_allowDrag; }
    void setAllowDrag(bool allow) { m_allowDrag = allow; }
    bool allowDrop() const { return m_allowDrop; }
    void setAllowDrop(bool allow) { m_allowDrop = allow; }
    // A view that is not editable passes clicks on to its parent instead of starting a drag.
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    QString imageName() const { return m_imageName; }
    void setImageName(const QString& name) { m_imageName = name; }
    QUrl imageURL() const { return m_imageURL; }
    void setImageURL(const QUrl& url) { m_imageURL = url; }
    DragDropImageViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(DragDropImageViewDelegate* delegate) { m_delegate = delegate; }
    bool isHighlighted() const { return m_highlight; }

    // Where the picture is drawn: scaled to fit the bounds, centred.
    QRectF targetRectForDrag() const;
    // Pastes the clipboard's picture; a clipboard without one changes nothing.
    void paste();
    // The drag a press would start, without running it (the drag itself runs an event loop).
    DragDropImage* makeDragData() const;

    QSize sizeHint() const override { return {240, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Draws the picture and the drop outline; views that add a frame draw around it.
    void drawImage(QPainter& painter);

private:
    QImage imageFromMimeData(const QMimeData* data) const;

    QImage m_image;
    bool m_allowDrag = true;
    bool m_allowDrop = true;
    bool m_editable = true;
    bool m_highlight = false;
    QString m_imageName;
    QUrl m_imageURL;
    DragDropImageViewDelegate* m_delegate = nullptr;
};

// Whether a drag comes from a picture view of this program: such drags are never taken by our
// own drop targets, which would only store a copy of what is already there.
bool isDragFromImageView(const QObject* source);
