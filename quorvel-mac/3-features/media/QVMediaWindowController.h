#pragma once

#include "base/QVWindow.h"
#include "base/QVWindowController.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtGui/QKeySequence>

#include <functional>
#include <memory>

class FormEntryMediaViewer;
class QAction;
class QLineEdit;
class QToolBar;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;
class QVMediaViewController;
class QVPhotoViewWindow;

// Told of pictures a photo window receives from outside (a camera).
class QVPhotoViewWindowDelegate
{
public:
    virtual ~QVPhotoViewWindowDelegate() = default;
    virtual void photoViewWindowUserAddedContinuityImage(QVPhotoViewWindow* window, const QImage& image) = 0;
};

// The window of photo views: a crosshair over its content, and pictures handed to its photo
// delegate. The window manager draws the title bar.
class QVPhotoViewWindow : public QVWindow
{
    Q_OBJECT
public:
    explicit QVPhotoViewWindow(QWidget* parent = nullptr);
    QVPhotoViewWindowDelegate* photoDelegate() const { return m_photoDelegate; }
    void setPhotoDelegate(QVPhotoViewWindowDelegate* delegate) { m_photoDelegate = delegate; }
    // A picture from outside: passed to the photo delegate when it is one.
    bool readSelection(const QImage& image);
    static constexpr int kAnimationResizeMilliseconds = 200;

private:
    QVPhotoViewWindowDelegate* m_photoDelegate = nullptr;
};

// The photo browser's window: a toolbar of the browser's commands, the shown photo's name
// ("TitleID", where renaming happens) and a search field. Its frame is kept under
// "QVMediaWindow". Set the properties before `showWindow`: the window reads them once.
class QVMediaWindowController : public QVWindowController, public QVPhotoViewWindowDelegate
{
    Q_OBJECT
public:
    explicit QVMediaWindowController(QObject* parent = nullptr);
    ~QVMediaWindowController() override;

    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    void setRecord(const std::shared_ptr<QVFormEntry>& record) { m_record = record; }
    std::shared_ptr<QVField> field() const { return m_field; }
    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }
    QVariantList imageItems() const { return m_imageItems; }
    void setImageItems(const QVariantList& items) { m_imageItems = items; }
    qint64 initialIndex() const { return m_initialIndex; }
    void setInitialIndex(qint64 index) { m_initialIndex = index; }
    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_document.lock(); }
    void setDatabaseDocument(const std::weak_ptr<QVDatabaseDocument>& document) { m_document = document; }

    QVMediaViewController* mediaViewController() const { return m_browser; }
    QToolBar* toolBar() const { return m_toolBar; }
    QLineEdit* searchField() const { return m_searchField; }
    QLineEdit* titleField() const { return m_titleField; }
    // The toolbar's action of `name` ("zoomIn", "deletePhoto", "share", "takePhoto", …).
    QAction* action(const QString& name) const;

    void makeKeyAndOrderFront();
    // A camera picture: becomes the first photo (through a temporary JPEG file).
    void photoViewWindowUserAddedContinuityImage(QVPhotoViewWindow* window, const QImage& image) override;
    void takePhoto();

    // Called once when the window is about to close.
    void setClosedHandler(std::function<void()> handler) { m_closed = std::move(handler); }

    static inline const QString kFrameKey = QStringLiteral("QVMediaWindow");

protected:
    QVWindow* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    QAction* addTool(const QString& name, const QString& title, const QString& tip,
                     const QKeySequence& shortcut, std::function<void()> run);

    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_field;
    QVariantList m_imageItems;
    qint64 m_initialIndex = 0;
    std::weak_ptr<QVDatabaseDocument> m_document;
    QVMediaViewController* m_browser = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLineEdit* m_titleField = nullptr;
    QHash<QString, QAction*> m_actions;
    std::function<void()> m_closed;
};

// Opens photo browsers: a request for the record and field already shown raises that window,
// any other opens a new one, which becomes the one remembered. A window forgets itself only
// when it closes and is still the one remembered.
class MediaWindowOpener
{
public:
    QVMediaWindowController* open(const std::shared_ptr<QVDatabaseDocument>& document,
                                  const std::shared_ptr<QVFormEntry>& record,
                                  const std::shared_ptr<QVField>& field, const QVariantList& imageItems,
                                  qint64 initialIndex);
    QVMediaWindowController* current() const { return m_current; }

    // The open document whose store holds `record`.
    static std::shared_ptr<QVDatabaseDocument> documentForRecord(const std::shared_ptr<QVFormEntry>& record);
    // Makes and shows a browser window that deletes itself once closed.
    static QVMediaWindowController* makeWindow(const std::shared_ptr<QVDatabaseDocument>& document,
                                               const std::shared_ptr<QVFormEntry>& record,
                                               const std::shared_ptr<QVField>& field,
                                               const QVariantList& imageItems, qint64 initialIndex);
    // The record list's viewer: a new browser each time (each list keeps one); `closed` runs
    // when that browser closes while the list still holds it.
    static std::shared_ptr<FormEntryMediaViewer>
    openForRecordList(const std::shared_ptr<QVFormEntry>& record,
                      const std::shared_ptr<QVField>& field, const QVariantList& imageItems,
                      const std::function<void()>& closed);

private:
    QPointer<QVMediaWindowController> m_current;
};
