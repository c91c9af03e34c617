#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <functional>
#include <memory>

class QCamera;
class QImageCapture;
class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QVideoFrame;
class QVideoSink;

// Where the camera dialog's pictures come from: a live preview and a still on request.
class PictureSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Takes a picture; `done` gets it (a null image when none could be taken).
    virtual void capture(std::function<void(const QImage&)> done) = 0;
    // Why the source cannot show pictures; empty while it can.
    virtual QString errorText() const { return {}; }

signals:
    void previewChanged(const QImage& image);
    void failed(const QString& text);
};

// The default camera through Qt Multimedia: preview frames from a video sink, stills from an
// image capture (the last preview frame when the capture gives nothing).
class CameraPictureSource : public PictureSource
{
    Q_OBJECT
public:
    explicit CameraPictureSource(QObject* parent = nullptr);
    ~CameraPictureSource() override;
    void start() override;
    void stop() override;
    void capture(std::function<void(const QImage&)> done) override;
    QString errorText() const override { return m_errorText; }

private:
    QCamera* m_camera = nullptr;
    QMediaCaptureSession* m_session = nullptr;
    QVideoSink* m_sink = nullptr;
    QImageCapture* m_capture = nullptr;
    QImage m_lastFrame;
    QString m_errorText;
    std::function<void(const QImage&)> m_pending;
};

// A fixed picture as the source (screens and tests of the dialog).
class StillPictureSource : public PictureSource
{
    Q_OBJECT
public:
    explicit StillPictureSource(QImage image, QObject* parent = nullptr)
        : PictureSource(parent), m_image(std::move(image))
    {}
    void start() override { emit previewChanged(m_image); }
    void stop() override {}
    void capture(std::function<void(const QImage&)> done) override { done(m_image); }

private:
    QImage m_image;
};

// The live picture, fitted into the widget with its proportions kept; the label's text shows
// while there is no picture (starting, or why the camera cannot be used).
class PicturePreview : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setPicture(const QImage& image)
    {
        m_picture = image;
        update();
    }
    QImage picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

// The camera window: the live preview, mirrored as a mirror shows the person in front of it,
// with "Take Picture" and "Cancel". Accepted with the picture taken.
class PictureTakerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PictureTakerDialog(PictureSource* source, QWidget* parent = nullptr);
    ~PictureTakerDialog() override;
    QImage outputImage() const { return m_output; }
    QPushButton* takeButton() const { return m_take; }
    PicturePreview* preview() const { return m_preview; }

private:
    void showPreview(const QImage& image);
    void takePicture();

    QPointer<PictureSource> m_source;
    PicturePreview* m_preview = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_take = nullptr;
    QImage m_output;
};

// Takes a picture with the computer's camera for a photo field. Code goes through
// `PictureTaker::shared()`, so tests install a fake camera.
class PictureTaker
{
public:
    // 1 (OK) with the picture, or 0 when cancelled or no picture came.
    using Completion = std::function<void(int returnCode, const QImage& image)>;
    virtual ~PictureTaker();

    // Whether a camera is there at all; the camera tools are disabled without one.
    virtual bool isCameraAvailable() const = 0;
    // Opens the camera window-modal on `window` and answers when it closes. Without a camera
    // the user is told so and the answer is 0.
    virtual void beginSheet(QWidget* window, Completion completion) = 0;

    static std::shared_ptr<PictureTaker> shared();
    static std::shared_ptr<PictureTaker> setShared(std::shared_ptr<PictureTaker> taker);
};

// The camera through Qt Multimedia (QMediaDevices for the list of cameras).
class CameraPictureTaker : public PictureTaker
{
public:
    bool isCameraAvailable() const override;
    void beginSheet(QWidget* window, Completion completion) override;
};

class ScopedPictureTaker
{
public:
    explicit ScopedPictureTaker(std::shared_ptr<PictureTaker> taker)
        : m_previous(PictureTaker::setShared(std::move(taker)))
    {}
    ~ScopedPictureTaker() { PictureTaker::setShared(std::move(m_previous)); }
    ScopedPictureTaker(const ScopedPictureTaker&) = delete;
    ScopedPictureTaker& operator=(const ScopedPictureTaker&) = delete;

private:
    std::shared_ptr<PictureTaker> m_previous;
};
