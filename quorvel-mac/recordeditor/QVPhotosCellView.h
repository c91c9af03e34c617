#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QListWidget;
class QToolButton;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;

// What the photo views of a record ask of the row that shows them. Every tool arrives here;
// a row answers those it supports.
class QVPhotosCellViewDelegate
{
public:
    virtual ~QVPhotosCellViewDelegate() = default;
    virtual void didTapSelectPhoto(QWidget* sender) = 0;
    virtual void didTapCamera(QWidget* sender) = 0;
    virtual void didTapContinuityCamera(QWidget* sender) = 0;
    virtual void didTapSortAscending(QWidget* sender) = 0;
    virtual void didTapSortDescending(QWidget* sender) = 0;
    virtual void didTapShowInFinder(QWidget* sender) = 0;
    virtual void didTapExportPhoto(QWidget* sender, int photoIndex) = 0;
    virtual void didTapQuickLookPhoto(QWidget* sender, int photoIndex) = 0;
    virtual void didTapDeletePhoto(QWidget* sender, int photoIndex) = 0;
    // A picture file dropped or pasted onto the view, with its picture.
    virtual void dropComplete(const QString& path, const QImage& image) = 0;
    // Whether the camera tool can be used now.
    virtual bool canUseCamera() const = 0;
};

// The photo row's value cell: the record's photos of a field as thumbnails, the newest first,
// with tools to add photos from files or the camera and to sort them, and a menu per photo
// to preview or export it. Files dropped onto it are handed to the delegate.
//
// Made through `QVPhotosCellView::create()`, whose factory the media views install.
class QVPhotosCellView : public QWidget
{
    Q_OBJECT
public:
    explicit QVPhotosCellView(QWidget* parent = nullptr);

    virtual void setDelegateController(QVPhotosCellViewDelegate* delegate) { m_delegate = delegate; }
    QVPhotosCellViewDelegate* delegateController() const { return m_delegate; }
    virtual void setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document)
    {
        m_document = document;
    }
    // Shows the record's photos of the field.
    virtual void setRecord(const std::shared_ptr<QVFormEntry>& record,
                           const std::shared_ptr<QVField>& field);

    QListWidget* thumbnails() const { return m_thumbnails; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* cameraButton() const { return m_camera; }

    using Factory = std::function<QVPhotosCellView*()>;
    static QVPhotosCellView* create();
    static void setFactory(Factory factory);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showMenuForPhoto(const QPoint& at);

    QVPhotosCellViewDelegate* m_delegate = nullptr;
    std::weak_ptr<QVDatabaseDocument> m_document;
    QListWidget* m_thumbnails = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_camera = nullptr;
    QToolButton* m_sortAscending = nullptr;
    QToolButton* m_sortDescending = nullptr;
};
