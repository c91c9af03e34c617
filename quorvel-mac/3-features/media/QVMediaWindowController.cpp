/*
 * Puts a window with a toolbar, a title field and a search field around the photo browser, and
 * opens such windows for a record's photo field. The opener fills a controller with document,
 * record, field and items; once its window loads, these are handed to the browser, and the
 * toolbar's actions call into it. Pictures from the window's selection service and from the camera
 * take one path, through the controller into the browser. Closing stores the window's geometry,
 * runs the closed handler and then deletes the controller from the event loop. The record list
 * holds a handle that does not own the controller and whose own lifetime decides whether a close
 * is reported back.
 */
#include "media/QVMediaWindowController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/ScreenFit.h"
#include "media/FormEntryMediaViewer.h"
#include "media/PictureTaker.h"
#include "media/QVMediaViewController.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "grid/SGTableGrid.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/Localization.h"

#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

// --- Photo window ---

QVPhotoViewWindow::QVPhotoViewWindow(QWidget* parent)
    : QVWindow(parent)
{
    setCursor(Qt::CrossCursor);
}

// True means only that the picture was handed to the delegate, not that it was stored: the
// delegate's call gives no result back. A null image, or one arriving before a delegate is set, is
// refused with false.
bool QVPhotoViewWindow::readSelection(const QImage& image)
{
    if (image.isNull() || !m_photoDelegate)
        return false;
    m_photoDelegate->photoViewWindowUserAddedContinuityImage(this, image);
    return true;
}

// --- Browser window ---

QVMediaWindowController::QVMediaWindowController(QObject* parent)
    : QVWindowController(parent)
{
}

QVMediaWindowController::~QVMediaWindowController() = default;

// windowDidLoad casts the window to QVPhotoViewWindow without a check, so the window made here has
// to stay of that type or one derived from it.
QVWindow* QVMediaWindowController::makeWindow()
{
    auto* window = new QVPhotoViewWindow;
    window->setObjectName(QStringLiteral("QVMediaBrowserWindow"));
    return window;
}

// An unknown name gives null, so check the result before using it.
QAction* QVMediaWindowController::action(const QString& name) const
{
    return m_actions.value(name);
}

// Needs m_toolBar to exist already. The action is a child of the window and goes away with it;
// `name` serves both as its object name and as the key for action(). An empty shortcut, passed as
// {}, leaves the action without one.
QAction* QVMediaWindowController::addTool(const QString& name, const QString& title, const QString& tip,
                                          const QKeySequence& shortcut, std::function<void()> run)
{
    auto* action = new QAction(title, window());
    action->setObjectName(name);
    action->setToolTip(tip);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_toolBar->addAction(action);
    // Qt lets a shortcut fire only through a visible widget that holds the action, so adding it to
    // the window too keeps the keys working while the toolbar is hidden.
    window()->addAction(action);
    m_actions.insert(name, action);
    return action;
}

// The order matters here: the browser gets its data first, the toolbar is made before any tool is
// added, the title field is wired before the browser's view is asked for, and the photo delegate
// is set last.
void QVMediaWindowController::windowDidLoad()
{
    QVWindow* win = window();
    auto* photoWindow = static_cast<QVPhotoViewWindow*>(win);
    m_browser = new QVMediaViewController(this);
    m_browser->setDatabaseDocument(m_document);
    m_browser->setRecord(m_record);
    m_browser->setField(m_field);
    m_browser->setImageItems(m_imageItems);
    m_browser->setInitialIndex(m_initialIndex);

    m_toolBar = new QToolBar(qv::localized("Photos"), win);
    m_toolBar->setObjectName(QStringLiteral("MediaToolbar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    win->addToolBar(Qt::TopToolBarArea, m_toolBar);

    // The tools' lambdas hold this plain pointer. That works because the browser is a child of
    // this controller, which is also the context of their connections, so both end together.
    QVMediaViewController* browser = m_browser;
    addTool(QStringLiteral("zoomOut"), qv::localized("Zoom Out"), qv::localized("Make the photo smaller"),
            QKeySequence::ZoomOut, [browser] { browser->zoomOut(); });
    addTool(QStringLiteral("zoomIn"), qv::localized("Zoom In"), qv::localized("Make the photo larger"),
            QKeySequence::ZoomIn, [browser] { browser->zoomIn(); });
    addTool(QStringLiteral("zoomToActual"), qv::localized("Actual Size"), qv::localized("Show the photo at its own size"),
            QKeySequence(Qt::CTRL | Qt::Key_0), [browser] { browser->zoomToActual(); });
    addTool(QStringLiteral("zoomToFit"), qv::localized("Zoom to Fit"), qv::localized("Fit the photo into the window"),
            QKeySequence(Qt::CTRL | Qt::Key_9), [browser] { browser->zoomToFit(); });
    m_toolBar->addSeparator();
    m_titleField = new QLineEdit;
    m_titleField->setObjectName(QStringLiteral("TitleID"));
    m_titleField->setReadOnly(true);
    m_titleField->setFrame(false);
    m_titleField->setMinimumWidth(140);
    m_titleField->setMaximumWidth(200);
    m_titleField->setToolTip(qv::localized("The photo's name"));
    m_toolBar->addWidget(m_titleField);
    // The browser shares this field with the toolbar, and pressing Return in it performs the
    // rename.
    m_browser->setTitleField(m_titleField);
    connect(m_titleField, &QLineEdit::returnPressed, this, [browser] { browser->performRename(); });
    connect(m_browser, &QVMediaViewController::titleChanged, this, [this](const QString& title) {
        window()->setWindowTitle(title);
        // The window's title always follows, but the field is filled only while read-only. When it
        // is open for editing, a title change would otherwise overwrite the name being typed.
        if (m_titleField->isReadOnly())
            m_titleField->setText(title);
    });
    addTool(QStringLiteral("renamePhoto"), qv::localized("Rename"), qv::localized("Rename the shown photo"), {},
            [browser] { browser->renamePhoto(); });
    m_toolBar->addSeparator();
    // Without a camera the action still exists and action("takePhoto") still finds it; it is only
    // hidden. Availability is asked once, while the window loads.
    addTool(QStringLiteral("takePhoto"), qv::localized("Take Photo…"), qv::localized("Take a photo with the camera"),
            {}, [this] { takePhoto(); })
        ->setVisible(PictureTaker::shared()->isCameraAvailable());
    addTool(QStringLiteral("deletePhoto"), qv::localized("Delete"), qv::localized("Delete the selected photos"),
            QKeySequence::Delete, [browser] { browser->deleteBackward(); });
    addTool(QStringLiteral("sortAscending"), qv::localized("Sort A–Z"), qv::localized("Sort the photos by name, ascending"),
            {}, [browser] { browser->sortImagesAscending(); });
    addTool(QStringLiteral("sortDescending"), qv::localized("Sort Z–A"),
            qv::localized("Sort the photos by name, descending"), {}, [browser] { browser->sortImagesDescending(); });
    m_toolBar->addSeparator();
    addTool(QStringLiteral("exportPhoto"), qv::localized("Export…"), qv::localized("Save the shown photo to a file"),
            {}, [browser] { browser->exportPhoto(); });
    const auto document = m_document.lock();
    // Enabled only when the document is still alive and its database is not encrypted. This is
    // decided once at load and not updated here afterwards.
    addTool(QStringLiteral("showInFinder"), qv::localized("Show in Folder"),
            qv::localized("Show the photo's stored file in the file manager"), {}, [browser] { browser->showInFinder(); })
        ->setEnabled(document && !document->isDatabaseEncrypted());
    // The share menu has to open at its own button, and that button can be looked up only from the
    // finished action. So the tool is added with an empty handler, which is then disconnected and
    // replaced by one that captures the action.
    QAction* share = addTool(QStringLiteral("share"), qv::localized("Share"), qv::localized("Copy or open the shown photo"),
                             {}, [] {});
    disconnect(share, &QAction::triggered, this, nullptr);
    connect(share, &QAction::triggered, this, [this, share] {
        m_browser->sharePhotoMenu(m_toolBar->widgetForAction(share));
    });
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("SearchField"));
    m_searchField->setPlaceholderText(qv::localized("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMaximumWidth(160);
    m_searchField->setMinimumWidth(100);
    m_toolBar->addWidget(m_searchField);
    // Runs on every change of the text, so each keystroke narrows the search anew, and the clear
    // button passes an empty string.
    connect(m_searchField, &QLineEdit::textChanged, this,
            [browser](const QString& text) { browser->searchFieldDidStartSearching(text); });

    // Asked for only now, because the browser's set-up has to be done before its view is shown.
    win->setCentralWidget(m_browser->view());
    // Set before the restore so that a window without a stored frame opens at 1100 by 700.
    win->resize(1100, 700);
    ScreenFit::restoreGeometry(
        win, qv::ApplicationDefaults::standardUserDefaults().objectForKey(kFrameKey).toByteArray());
    // Until this line readSelection refuses every picture; from here on pictures reach
    // photoViewWindowUserAddedContinuityImage below.
    photoWindow->setPhotoDelegate(this);
}

void QVMediaWindowController::windowWillClose()
{
    if (isWindowLoaded())
        qv::ApplicationDefaults::standardUserDefaults().setObject(window()->saveGeometry(), kFrameKey);
    // The handler is moved out of the member before it is called, so it runs at most once, even if
    // it leads back into this method.
    if (auto closed = std::exchange(m_closed, {}))
        closed();
}

void QVMediaWindowController::makeKeyAndOrderFront()
{
    showWindow();
    window()->raise();
    window()->activateWindow();
}

// The window argument is not used, which is why takePhoto can pass null. The browser exists only
// after windowDidLoad; a picture arriving earlier is dropped.
void QVMediaWindowController::photoViewWindowUserAddedContinuityImage(QVPhotoViewWindow*, const QImage& image)
{
    if (m_browser)
        m_browser->addPictureImage(image);
}

void QVMediaWindowController::takePhoto()
{
    // The sheet's answer may come after this controller was deleted, so the callback holds a
    // guarded pointer and does nothing once that is null. Only code 1 adds the picture.
    QPointer<QVMediaWindowController> self(this);
    PictureTaker::shared()->beginSheet(window(), [self](int code, const QImage& image) {
        if (self && code == 1)
            self->photoViewWindowUserAddedContinuityImage(nullptr, image);
    });
}

// --- Opening ---

std::shared_ptr<QVDatabaseDocument> MediaWindowOpener::documentForRecord(const std::shared_ptr<QVFormEntry>& record)
{
    if (!record)
        return nullptr;
    // Documents are matched by the identity of their open database, not by name or path; the first
    // match wins, and null is returned when none fits.
    for (const auto& document : QVDocumentController::shared().documents())
        if (document && document->currentDatabase() == record->database())
            return document;
    return nullptr;
}

QVMediaWindowController* MediaWindowOpener::makeWindow(const std::shared_ptr<QVDatabaseDocument>& document,
                                                       const std::shared_ptr<QVFormEntry>& record,
                                                       const std::shared_ptr<QVField>& field,
                                                       const QVariantList& imageItems, qint64 initialIndex)
{
    // The controller has no parent and deletes itself after its window closes, so callers should
    // hold it through a guarded pointer. The setters come before the first call of window(), since
    // windowDidLoad copies their values into the browser.
    auto* controller = new QVMediaWindowController;
    controller->setRecord(record);
    controller->setField(field);
    controller->setInitialIndex(initialIndex);
    controller->setImageItems(imageItems);
    controller->setDatabaseDocument(document);
    controller->window()->setAttribute(Qt::WA_DeleteOnClose, false);
    // Queued, so that deletion waits for the event loop and the controller outlives the close
    // handling that is still running. Qt's own delete-on-close is switched off above, leaving the
    // window's end to the controller.
    QObject::connect(controller->window(), &QVWindow::windowWillClose, controller,
                     [controller] { controller->deleteLater(); }, Qt::QueuedConnection);
    controller->showWindow();
    return controller;
}

QVMediaWindowController* MediaWindowOpener::open(const std::shared_ptr<QVDatabaseDocument>& document,
                                                 const std::shared_ptr<QVFormEntry>& record,
                                                 const std::shared_ptr<QVField>& field,
                                                 const QVariantList& imageItems, qint64 initialIndex)
{
    // Asking again for the same record and field objects brings the current window forward; the
    // new items and initial index are then ignored. For another record or field a new window
    // becomes current, and the earlier one stays open.
    if (m_current && m_current->record() == record && m_current->field() == field) {
        m_current->makeKeyAndOrderFront();
        return m_current;
    }
    QVMediaWindowController* controller = makeWindow(document, record, field, imageItems, initialIndex);
    m_current = controller;
    return controller;
}

namespace {

// The record list's handle on its browser: the list forgets it when a newer one replaces it,
// so only the handle still held reports its window's closing.
class MediaListViewer : public FormEntryMediaViewer
{
public:
    explicit MediaListViewer(QVMediaWindowController* controller) : m_controller(controller) {}
    std::shared_ptr<QVFormEntry> record() const override
    {
        return m_controller ? m_controller->record() : nullptr;
    }
    std::shared_ptr<QVField> field() const override { return m_controller ? m_controller->field() : nullptr; }
    void makeKeyAndOrderFront() override
    {
        if (m_controller)
            m_controller->makeKeyAndOrderFront();
    }

private:
    // Does not keep the controller alive: after it is deleted, record() and field() give null and
    // makeKeyAndOrderFront does nothing.
    QPointer<QVMediaWindowController> m_controller;
};

} // namespace

// Always makes a new window starting at index 0 and leaves m_current alone, so open() will not
// reuse it. The caller must keep the returned handle, or the closing is never reported.
std::shared_ptr<FormEntryMediaViewer> MediaWindowOpener::openForRecordList(
    const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field,
    const QVariantList& imageItems, const std::function<void()>& closed)
{
    const auto document = documentForRecord(record);
    QVMediaWindowController* controller = makeWindow(document, record, field, imageItems, 0);
    auto viewer = std::make_shared<MediaListViewer>(controller);
    // A shared pointer in the handler would keep the viewer alive and make the check below always
    // pass. With a weak one, if the list opens A and then replaces its handle with B's, closing A
    // calls nothing, while closing B calls `closed`.
    const std::weak_ptr<MediaListViewer> weak = viewer;
    controller->setClosedHandler([weak, closed] {
        // An older window closing must not make the list forget the newer one.
        if (weak.lock() && closed)
            closed();
    });
    return viewer;
}
