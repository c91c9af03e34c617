/*
 * Lets the user take a picture with the camera and hands it to a completion callback. beginSheet
 * either reports that no camera is there or opens a dialog fed by a PictureSource, whose frames
 * drive the preview and whose capture gives the still. The source answers through signals and a
 * callback, so the dialog connects before starting it and guards against being gone when the
 * answer comes. One process-wide slot holds the PictureTaker in use, which setShared can replace.
 */
#include "media/PictureTaker.h"

#include "base/AlertPresenter.h"

#include "foundation/Localization.h"

#include <QtMultimedia/QCamera>
#include <QtMultimedia/QImageCapture>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>
#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>


namespace {

// Returned by reference, so shared() can fill the slot and setShared() can swap it.
std::shared_ptr<PictureTaker>& pictureTakerInstalled()
{
    static std::shared_ptr<PictureTaker> taker;
    return taker;
}

} // namespace

CameraPictureSource::CameraPictureSource(QObject* parent)
    : PictureSource(parent)
{
    const auto device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        // The camera objects stay null and only the text is kept. Nobody can be connected yet
        // during construction, so start() is what emits the failure.
        m_errorText = qv::localized("No camera is connected to this computer.");
        return;
    }
    m_camera = new QCamera(device, this);
    m_session = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);
    m_capture = new QImageCapture(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    m_session->setImageCapture(m_capture);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // Kept as it came, unmirrored, because it also serves as the still when the capture yields
        // none.
        m_lastFrame = frame.toImage();
        emit previewChanged(m_lastFrame);
    });
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        m_errorText = text.isEmpty() ? qv::localized("The camera could not be started.") : text;
        emit failed(m_errorText);
    });
    connect(m_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage& image) {
        // The callback is moved out before it runs, so a further signal for the same capture finds
        // nothing and it is answered once.
        if (auto done = std::exchange(m_pending, {}))
            done(image.isNull() ? m_lastFrame : image);
    });
    connect(m_capture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString&) {
                // A failed capture is answered with the last preview frame. That is null if no
                // frame ever came, which the dialog reports to the user.
                if (auto done = std::exchange(m_pending, {}))
                    done(m_lastFrame);
            });
}

CameraPictureSource::~CameraPictureSource()
{
    stop();
}

void CameraPictureSource::start()
{
    if (m_camera)
        m_camera->start();
    else
        emit failed(m_errorText);
}

void CameraPictureSource::stop()
{
    if (m_camera)
        m_camera->stop();
}

void CameraPictureSource::capture(std::function<void(const QImage&)> done)
{
    if (m_capture && m_capture->isReadyForCapture()) {
        m_pending = std::move(done);
        m_capture->capture();
        return;
    }
    // Here the answer comes before capture() returns, so callers must have their own state ready
    // before calling.
    done(m_lastFrame);
}

void PicturePreview::paintEvent(QPaintEvent* event)
{
    if (m_picture.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // A 1280x720 frame in a 480x360 widget becomes 480x270, placed 45 down, with the black fill
    // showing above and below.
    const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

PictureTakerDialog::PictureTakerDialog(PictureSource* source, QWidget* parent)
    : QDialog(parent), m_source(source)
{
    setWindowTitle(qv::localized("Take Picture"));
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    m_preview = new PicturePreview;
    m_preview->setMinimumSize(480, 360);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(QStringLiteral("background: black; color: white;"));
    m_preview->setText(qv::localized("Starting the camera…"));
    layout->addWidget(m_preview, 1);
    m_message = new QLabel;
    m_message->setWordWrap(true);
    m_message->hide();
    layout->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qv::localized("Cancel"));
    m_take = new QPushButton(qv::localized("Take Picture"));
    m_take->setDefault(true);
    // Stays off until showPreview gets the first real frame.
    m_take->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_take);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_take, &QPushButton::clicked, this, &PictureTakerDialog::takePicture);
    if (source) {
        // The dialog takes ownership of the source, which is deleted along with it.
        source->setParent(this);
        connect(source, &PictureSource::previewChanged, this, &PictureTakerDialog::showPreview);
        connect(source, &PictureSource::failed, this, [this](const QString& text) {
            m_take->setEnabled(false);
            // Without a picture the label paints its text again, so the reason becomes visible in
            // place of the last frame.
            m_preview->setPicture({});
            m_preview->setText(text);
        });
        // Comes after the connections because a source may emit inside start(): a still picture
        // sends its preview there, a missing camera its failure.
        source->start();
    }
}

PictureTakerDialog::~PictureTakerDialog()
{
    if (m_source)
        m_source->stop();
}

void PictureTakerDialog::showPreview(const QImage& image)
{
    if (image.isNull())
        return;
    m_take->setEnabled(true);
    // The preview is a mirror: moving left moves left on the screen.
    m_preview->setPicture(image.mirrored(true, false));
}

void PictureTakerDialog::takePicture()
{
    if (!m_source)
        return;
    m_take->setEnabled(false);
    // The capture may answer after the dialog has been deleted; the guarded pointer turns that
    // into a no-op.
    QPointer<PictureTakerDialog> self(this);
    m_source->capture([self](const QImage& image) {
        if (!self)
            return;
        // The dialog stays open and the button comes back, so the user can try again.
        if (image.isNull()) {
            self->m_message->setText(qv::localized("No picture could be taken. Try again."));
            self->m_message->show();
            self->m_take->setEnabled(true);
            return;
        }
        // Stored before accept(), since handlers of finished read outputImage(). Only the preview
        // is mirrored; this picture is as the source gave it.
        self->m_output = image;
        self->accept();
    });
}

PictureTaker::~PictureTaker() = default;

// An empty slot is filled with the camera taker on first use, and again after setShared(nullptr).
std::shared_ptr<PictureTaker> PictureTaker::shared()
{
    auto& taker = pictureTakerInstalled();
    if (!taker)
        taker = std::make_shared<CameraPictureTaker>();
    return taker;
}

std::shared_ptr<PictureTaker> PictureTaker::setShared(std::shared_ptr<PictureTaker> taker)
{
    // The previous taker goes back to the caller, possibly null, so that it can be restored as
    // ScopedPictureTaker does.
    return std::exchange(pictureTakerInstalled(), std::move(taker));
}

bool CameraPictureTaker::isCameraAvailable() const
{
    // Asking the backend for its devices is slow the first time; the answer is kept and
    // follows cameras being plugged in or out.
    static QMediaDevices* devices = nullptr;
    static bool available = false;
    if (!devices) {
        // Owned by the application object, so the application must exist before the first call.
        devices = new QMediaDevices(qApp);
        available = !QMediaDevices::videoInputs().isEmpty();
        QObject::connect(devices, &QMediaDevices::videoInputsChanged, devices,
                         [] { available = !QMediaDevices::videoInputs().isEmpty(); });
    }
    return available;
}

void CameraPictureTaker::beginSheet(QWidget* window, Completion completion)
{
    if (!isCameraAvailable()) {
        AlertRequest request;
        request.style = AlertRequest::Informational;
        request.messageText = qv::localized("No camera is available.");
        request.informativeText =
            qv::localized("Connect a camera to take a picture, or add a photo from a file.");
        request.sheetParent = window;
        // The completion is captured by value because this method can return before the alert is
        // answered.
        AlertPresenter::shared()->present(request, [completion](const AlertResponse&) {
            if (completion)
                completion(0, {});
        });
        return;
    }
    auto* dialog = new PictureTakerDialog(new CameraPictureSource, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Deletion on close is deferred to the event loop, so the dialog and its picture can still be
    // read here. The code is 1 only for an accepted dialog with a picture; cancelling gives 0.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        if (completion)
            completion(result == QDialog::Accepted && !dialog->outputImage().isNull() ? 1 : 0,
                       dialog->outputImage());
    });
    dialog->open();
}
