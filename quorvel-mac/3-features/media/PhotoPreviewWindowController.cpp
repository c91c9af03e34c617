/*
 * Opens a picture in its own window, sized and placed for the screen, and animates it out of and
 * back into a source rectangle where the platform allows. showPreview discards the previous
 * controller and hands the URL or the bytes to a new one; both routes decode first and meet in
 * showImage, which stores the picture, computes the target frame and shows the window. The canvas
 * and the resize filter hold no picture of their own but read it from the controller. The encoded
 * bytes are kept beside the decoded image for measuring and for opening the photo in another
 * program.
 */
#include "media/PhotoPreviewWindowController.h"

#include "base/QVWindow.h"
#include "base/ScreenFit.h"
#include "media/MediaRowLogic.h"
#include "media/MediaZoom.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"
#include "utilities/ImageScaling.h"

#include "foundation/Localization.h"
#include "foundation/Workspace.h"

#include <QtCore/QFile>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The picture, fitted with its proportions kept, on the window's background; Space closes.
class PhotoPreviewCanvas : public QWidget
{
public:
    PhotoPreviewCanvas(PhotoPreviewWindowController* owner) : m_owner(owner)
    {
        setObjectName(QStringLiteral("PhotoPreviewCanvas"));
        // Space closes the preview only while the canvas has keyboard focus, which windowDidLoad
        // gives it.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        const QImage image = m_owner->photoImage();
        if (image.isNull())
            return;
        // The window, not the canvas, is held to the photo's proportions, and the Share bar takes
        // some of its height, so the picture is fitted again here. A 400 × 200 image in a 300 ×
        // 300 canvas becomes 300 × 150, drawn at (0, 75).
        const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          image);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->text() == u" ") {
            m_owner->closePreview();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    PhotoPreviewWindowController* m_owner;
};

// The private copy the desktop's viewer opens; replaced by the next one.
std::unique_ptr<QTemporaryDir>& photoPreviewShareFolder()
{
    // Static, so the copy outlives the menu action: the viewer may read the file well after
    // openURL returns.
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

} // namespace

QSize PhotoPreviewGeometry::windowSize(const QSizeF& pixelSize, const QSizeF& pointSize, const QSize& room)
{
    // The limits apply to the box, not to the result. A 100 × 50 picture gets a 320 × 240 box and
    // scale 3.2, so the window is 320 × 160, below the minimum height.
    double boxWidth = std::clamp(pixelSize.width(), 320.0, 1024.0);
    double boxHeight = std::clamp(pixelSize.height(), 240.0, 768.0);
    // A laptop screen of 720 or 768 pixels holds no 768-pixel window under a title bar.
    if (!room.isEmpty()) {
        // Applied after the clamp, so a small room overrides the minimum as well. A 4000 × 3000
        // picture with room 1000 × 600 gets that box, scale min(0.25, 0.2) = 0.2 and a window of
        // 800 × 600.
        boxWidth = std::min(boxWidth, double(room.width()));
        boxHeight = std::min(boxHeight, double(room.height()));
    }
    // Guards the divisions below; without a usable point size the box itself is the answer.
    if (pointSize.width() <= 0 || pointSize.height() <= 0)
        return QSize(int(boxWidth), int(boxHeight));
    const double scale = std::min(boxWidth / pointSize.width(), boxHeight / pointSize.height());
    return QSize(int(std::floor(pointSize.width() * scale)), int(std::floor(pointSize.height() * scale)));
}

QRect PhotoPreviewGeometry::centredFrame(const QSize& size, const QRect& parent, const QRect& available,
                                         const QMargins& margins)
{
    // Halves are kept in floating point and rounded up: a parent at 0 and 1001 wide with a window
    // 500 wide gives 250.5, so x is 251. A null parent centres on the origin, so a window 800 wide
    // starts at -400 until it is fitted to the screen.
    const float x = float(parent.x()) + float(parent.width()) / 2.0f - float(size.width()) / 2.0f;
    const float y = float(parent.y()) + float(parent.height()) / 2.0f - float(size.height()) / 2.0f;
    const QRect centred(int(std::ceil(x)), int(std::ceil(y)), size.width(), size.height());
    if (available.isEmpty())
        return centred;
    // A main window near the screen's edge would put the title bar or the bottom out of reach.
    const QRect frame = ScreenFit::fittedFrame(centred.marginsAdded(margins), QSize(), available);
    // The fitting worked on the outer frame, title bar included; callers pass the result to
    // setGeometry, which takes the area inside the frame.
    return frame.marginsRemoved(margins);
}

QSize PhotoPreviewGeometry::aspectLockedSize(const QSize& requested, const QSize& previous, const QSizeF& photo)
{
    // Written as a negated "greater than zero" so that a NaN side is rejected too, before it can
    // reach the division.
    if (!(photo.width() > 0 && photo.height() > 0) || requested.isEmpty())
        return requested;
    const double ratio = photo.width() / photo.height();
    // For a 2:1 photo, dragging from 400 × 200 to 500 × 210 moves the width by 100 and the height
    // by 10, so the width leads and the result is 500 × 250. A tie goes to the width, and the
    // following side never drops below 1.
    const bool widthLeads = std::abs(requested.width() - previous.width()) >= std::abs(requested.height() - previous.height());
    if (widthLeads)
        return QSize(requested.width(), std::max(1, int(std::lround(requested.width() / ratio))));
    return QSize(std::max(1, int(std::lround(requested.height() * ratio))), requested.height());
}

namespace {

// Keeps the preview window at its photo's proportions while the user resizes it; the opening
// animation sets its own frames and is left alone.
class PhotoPreviewAspectLock : public QObject
{
public:
    PhotoPreviewAspectLock(PhotoPreviewWindowController* owner, QObject* parent) : QObject(parent), m_owner(owner) {}

    // Lets the resize through and then corrects it with a second one. It returns false in every
    // case, so the window still handles its own events.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* win = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Resize || !win || m_adjusting || m_owner->isAnimating())
            return false;
        const auto* resize = static_cast<QResizeEvent*>(event);
        const QSize locked = PhotoPreviewGeometry::aspectLockedSize(resize->size(), resize->oldSize(),
                                                                    QSizeF(m_owner->photoImage().size()));
        if (locked != resize->size()) {
            // Resizing a visible window delivers another Resize event to this filter before
            // resize() returns; the flag makes that nested event pass uncorrected.
            m_adjusting = true;
            win->resize(locked);
            m_adjusting = false;
        }
        return false;
    }

private:
    PhotoPreviewWindowController* m_owner;
    bool m_adjusting = false;
};

} // namespace

PhotoPreviewWindowController::PhotoPreviewWindowController(QObject* parent)
    : QVWindowController(parent)
{
}

PhotoPreviewWindowController::~PhotoPreviewWindowController() = default;

bool PhotoPreviewWindowController::isAnimating() const
{
    // The animations delete themselves when they stop, which clears the QPointer, so the null test
    // has to come first.
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

bool PhotoPreviewWindowController::animatesFrames()
{
    // Wayland places windows itself: a window there is only shown and hidden.
    const QString platform = QGuiApplication::platformName();
    return platform != u"wayland" && platform != u"offscreen" && platform != u"minimal";
}

QVWindow* PhotoPreviewWindowController::makeWindow()
{
    auto* window = new QVWindow;
    window->setObjectName(QStringLiteral("PhotoPreviewWindow"));
    return window;
}

void PhotoPreviewWindowController::windowDidLoad()
{
    QVWindow* win = window();
    // The preview is the picture alone: its commands stay with the document's window.
    win->menuBar()->setVisible(false);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addStretch(1);
    m_shareButton = new QToolButton;
    m_shareButton->setObjectName(QStringLiteral("PhotoPreviewShare"));
    m_shareButton->setText(qv::localized("Share"));
    m_shareButton->setToolTip(qv::localized("Copy or open the photo"));
    m_shareButton->setAutoRaise(true);
    // Keeps keyboard focus on the canvas, so Space closes the preview instead of pressing the
    // button.
    m_shareButton->setFocusPolicy(Qt::NoFocus);
    connect(m_shareButton, &QToolButton::pressed, this, [this] { shareMenu(); });
    bar->addWidget(m_shareButton);
    layout->addLayout(bar);
    auto* canvas = new PhotoPreviewCanvas(this);
    layout->addWidget(canvas, 1);
    win->setCentralWidget(central);
    // Parented to the window, so the filter is deleted together with it.
    win->installEventFilter(new PhotoPreviewAspectLock(this, win));
    canvas->setFocus();
}

bool PhotoPreviewWindowController::showPhotoAtURL(const QUrl& url, const QString& name,
                                                  const std::shared_ptr<QVFormEntry>& record,
                                                  const std::shared_ptr<QVField>& field, const QRect& fromRect,
                                                  QWidget* mainWindow)
{
    QFile file(url.toLocalFile());
    // A URL that is not a local file is refused, not fetched.
    if (!url.isLocalFile() || !file.open(QIODevice::ReadOnly))
        return false;
    return showPhotoWithData(file.readAll(), name, record, field, fromRect, mainWindow);
}

bool PhotoPreviewWindowController::showPhotoWithData(const QByteArray& data, const QString& name,
                                                     const std::shared_ptr<QVFormEntry>& record,
                                                     const std::shared_ptr<QVField>& field, const QRect& fromRect,
                                                     QWidget* mainWindow)
{
    // Decoding comes before any member is changed, so data that is no picture leaves the
    // controller as it was.
    QImage image = ImageScaling::imageFromData(data);
    if (image.isNull())
        return false;
    return showImage(image, data, name, record, field, fromRect, mainWindow);
}

bool PhotoPreviewWindowController::showImage(const QImage& image, const QByteArray& bytes,
                                             const QString& name,
                                             const std::shared_ptr<QVFormEntry>& /*record*/,
                                             const std::shared_ptr<QVField>& /*field*/,
                                             const QRect& fromRect, QWidget* mainWindow)
{
    // Set before the window is shown, because painting and the aspect lock read the image back
    // through photoImage().
    m_photoImage = image;
    m_bytes = bytes;
    m_name = name;
    m_fromRect = fromRect;
    QVWindow* win = window();
    win->setWindowTitle(name.isEmpty() ? qv::localized("Photo Preview") : name);
    // The size comes from the encoded data first; the decoded image's size is used only when that
    // gives an empty one.
    QSizeF pixels = MediaZoom::imageSizeOfData(bytes);
    if (pixels.isEmpty())
        pixels = QSizeF(image.size());
    // Photos are measured as they are stored: a pixel to a point.
    const QSizeF shownPoints = pixels;
    // The preview opens on the main window's screen, its frame (title bar and Share button
    // included) inside the free area there.
    QWidget* mainTop = mainWindow ? mainWindow->window() : nullptr;
    const QRect available = ScreenFit::availableGeometry(mainTop ? mainTop : win);
    const QMargins margins = ScreenFit::frameMargins(win);
    // The frame margins come off the free area before sizing and are passed on for placing, so
    // title bar and borders count in both steps.
    const QSize size = PhotoPreviewGeometry::windowSize(pixels, shownPoints, available.size().shrunkBy(margins));
    m_targetFrame = PhotoPreviewGeometry::centredFrame(size, mainTop ? mainTop->frameGeometry() : QRect(),
                                                       available, margins);
    // An invalid rectangle means there is no source spot to grow from, so the window opens at its
    // final place at once.
    if (animatesFrames() && fromRect.isValid()) {
        // Placed before show(), so the window first appears at the source spot and not somewhere
        // else for a moment.
        win->setGeometry(fromRect);
        win->show();
        auto* animation = new QPropertyAnimation(win, "geometry", this);
        animation->setDuration(200);
        animation->setStartValue(fromRect);
        animation->setEndValue(m_targetFrame);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        m_animation = animation;
    } else {
        win->setGeometry(m_targetFrame);
        win->show();
    }
    win->raise();
    win->activateWindow();
    return true;
}

void PhotoPreviewWindowController::closePreview()
{
    // Leaves before window() is asked for when no window was ever loaded.
    if (!isWindowLoaded())
        return;
    QVWindow* win = window();
    if (animatesFrames() && m_fromRect.isValid()) {
        auto* animation = new QPropertyAnimation(win, "geometry", this);
        animation->setDuration(200);
        // Starts from the present geometry, not m_targetFrame, since the user may have moved or
        // resized the window.
        animation->setStartValue(win->geometry());
        animation->setEndValue(m_fromRect);
        // The window could be deleted during the 200 ms, so the handler checks a weak pointer
        // before hiding it.
        QPointer<QVWindow> target(win);
        connect(animation, &QPropertyAnimation::finished, this, [target] {
            if (target)
                target->hide();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        m_animation = animation;
        return;
    }
    // Closing only hides the window. The controller stays alive, and currentPreview() goes on
    // returning it until it is replaced or deleted.
    win->hide();
}

void PhotoPreviewWindowController::shareMenu()
{
    QMenu menu;
    menu.addAction(qv::localized("Copy Image"), this, [this] { QGuiApplication::clipboard()->setImage(m_photoImage); });
    menu.addAction(qv::localized("Open With Default Application"), this, [this] {
        // The name becomes part of a path in the temporary folder, so it goes through
        // plainFileName first; an empty name becomes Photo.png.
        const QString fileName = MediaRowLogic::plainFileName(m_name.isEmpty() ? QStringLiteral("Photo.png") : m_name);
        // Checked before anything is written, so a refused photo leaves no copy on disk.
        if (MediaRowLogic::isRefusedForOpening(fileName, {}, m_bytes))
            return;
        auto& folder = photoPreviewShareFolder();
        // The assignment destroys the previous folder object, which removes the earlier copy from
        // disk, so one copy at most exists at a time.
        folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid())
            return;
        QSaveFile file(folder->filePath(fileName));
        // QSaveFile puts the file in place only on commit(), so the viewer is started only for a
        // complete copy; a short write or failed commit opens nothing.
        if (file.open(QIODevice::WriteOnly) && file.write(m_bytes) == m_bytes.size() && file.commit())
            qv::Workspace::shared()->openURL(QUrl::fromLocalFile(folder->filePath(fileName)));
    });
    // exec() blocks until the menu closes, which is why the menu can live on the stack. It opens
    // at the button's bottom right corner.
    menu.exec(m_shareButton->mapToGlobal(QPoint(m_shareButton->width(), m_shareButton->height())));
}

namespace {
QPointer<PhotoPreviewWindowController>& currentPhotoPreview()
{
    // A QPointer, so it turns null by itself when the controller is deleted elsewhere.
    static QPointer<PhotoPreviewWindowController> current;
    return current;
}
} // namespace

PhotoPreviewWindowController* PhotoPreviewWindowController::showPreview(
    const QUrl& url, const QByteArray& data, const QString& name, const std::shared_ptr<QVFormEntry>& record,
    const std::shared_ptr<QVField>& field, const QRect& fromRect, QWidget* mainWindow)
{
    // One preview at a time: the next one replaces it.
    QPointer<PhotoPreviewWindowController>& current = currentPhotoPreview();
    // Deletion waits for the event loop, so a call still running in the old controller can finish.
    // The pointer is overwritten right below, so the outgoing preview is no longer returned as
    // current.
    if (current)
        current->deleteLater();
    auto* preview = new PhotoPreviewWindowController;
    current = preview;
    // Data takes precedence: the URL is read only when the data is empty.
    const bool shown = data.isEmpty() ? preview->showPhotoAtURL(url, name, record, field, fromRect, mainWindow)
                                      : preview->showPhotoWithData(data, name, record, field, fromRect, mainWindow);
    if (!shown) {
        preview->deleteLater();
        // Cleared by hand because deleteLater has not run yet and the QPointer would still return
        // the failed preview.
        current = nullptr;
        return nullptr;
    }
    return preview;
}

PhotoPreviewWindowController* PhotoPreviewWindowController::currentPreview()
{
    return currentPhotoPreview();
}

void PhotoPreviewWindowController::previewFromCell(const QUrl& url, const QByteArray& data,
                                                   const QString& name, QWidget* fromCell,
                                                   const std::shared_ptr<QVFormEntry>& record,
                                                   const std::shared_ptr<QVField>& field)
{
    // Global coordinates, since the rectangle serves as a window geometry. Without a cell it is
    // invalid, and showImage then opens the window without animation.
    const QRect from =
        fromCell ? QRect(fromCell->mapToGlobal(QPoint(0, 0)), fromCell->size()) : QRect();
    showPreview(url, data, name, record, field, from, fromCell ? fromCell->window() : nullptr);
}
