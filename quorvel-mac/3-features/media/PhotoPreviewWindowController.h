#pragma once

#include "base/QVWindowController.h"

#include <QtCore/QByteArray>
#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSizeF>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <memory>

class QPropertyAnimation;
class QToolButton;
class QVField;
class QVFormEntry;

// Where the quick preview opens, as plain values.
namespace PhotoPreviewGeometry {
// The window's size for a picture of `pixelSize` pixels and `pointSize` points: the box is the
// pixel size held within 320–1024 × 240–768 and within `room` (the screen's free area less the
// window's frame; no bound when empty), and the picture is fitted into it proportionally
// (enlarging a small one), each side rounded down.
QSize windowSize(const QSizeF& pixelSize, const QSizeF& pointSize, const QSize& room = QSize());
// The window's geometry for `size` centred on `parent` (a null parent counts as a frame of
// zeros), then moved so that its frame, `margins` around it, lies inside `available` (left
// where it is when `available` is empty).
QRect centredFrame(const QSize& size, const QRect& parent, const QRect& available = QRect(),
                   const QMargins& margins = QMargins());
// A size the user dragged to, brought back to the photo's proportions: the side that moved
// more from `previous` leads and the other follows. Unchanged without a photo size.
QSize aspectLockedSize(const QSize& requested, const QSize& previous, const QSizeF& photo);
} // namespace PhotoPreviewGeometry

// The quick preview of one photo or drawing: the window grows out of the spot the picture was
// shown at and shrinks back into it when Space closes it. Its Share button copies the picture or
// opens it in the desktop's viewer. Showing a photo leaves its record as stored.
class PhotoPreviewWindowController : public QVWindowController
{
    Q_OBJECT
public:
    explicit PhotoPreviewWindowController(QObject* parent = nullptr);
    ~PhotoPreviewWindowController() override;

    // Shows the picture of the file or the data; false (nothing shown, nothing changed) when it
    // is no picture. `name` empty titles the window "Photo Preview" and changes no entry.
    bool showPhotoAtURL(const QUrl& url, const QString& name, const std::shared_ptr<QVFormEntry>& record,
                        const std::shared_ptr<QVField>& field, const QRect& fromRect, QWidget* mainWindow);
    bool showPhotoWithData(const QByteArray& data, const QString& name, const std::shared_ptr<QVFormEntry>& record,
                           const std::shared_ptr<QVField>& field, const QRect& fromRect, QWidget* mainWindow);
    // Zooms back into the source spot and hides.
    void closePreview();

    QImage photoImage() const { return m_photoImage; }
    QRect parentFromRect() const { return m_fromRect; }
    QRect targetFrame() const { return m_targetFrame; }
    QToolButton* shareButton() const { return m_shareButton; }
    // The one preview of the program: opens the picture of `url` (or `data`), replacing the
    // preview open before. Null when it is no picture (nothing opens).
    static PhotoPreviewWindowController* showPreview(const QUrl& url, const QByteArray& data, const QString& name,
                                                     const std::shared_ptr<QVFormEntry>& record,
                                                     const std::shared_ptr<QVField>& field, const QRect& fromRect,
                                                     QWidget* mainWindow);
    // The preview `showPreview` opened last, while it is there.
    static PhotoPreviewWindowController* currentPreview();
    // The record editor's preview of a photo row's picture: `showPreview` from the row's cell.
    static void previewFromCell(const QUrl& url, const QByteArray& data, const QString& name,
                                QWidget* fromCell, const std::shared_ptr<QVFormEntry>& record,
                                const std::shared_ptr<QVField>& field);
    // Whether frames change with an animation (not where windows cannot be placed).
    static bool animatesFrames();

protected:
    QVWindow* makeWindow() override;
    void windowDidLoad() override;

private:
    bool showImage(const QImage& image, const QByteArray& bytes, const QString& name,
                   const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field,
                   const QRect& fromRect, QWidget* mainWindow);
    void shareMenu();

    QImage m_photoImage;
    QByteArray m_bytes;
    QString m_name;
    QRect m_fromRect;
    QRect m_targetFrame;
    QToolButton* m_shareButton = nullptr;
    QPointer<QPropertyAnimation> m_animation;

public:
    // Whether the opening or closing animation is moving the window.
    bool isAnimating() const;
};
