/*
 * Locks and unlocks the window of an encrypted document. setupLockView covers the content with the
 * password view, and a valid key leads to didEnterEncryptionKey, which builds the sidebar and
 * workspace and then takes the cover away. Locking again does not bring the cover back over a live
 * document: lockNow closes the document and opens it anew, so that its new window starts locked.
 * The idle timer ends in lockNow as well, and m_appIsLocked is the state that the window's
 * commands consult.
 */
#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "docstore/DocstoreError.h"
#include "foundation/DispatchQueue.h"
#include "foundation/IdleTime.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"
#include "mainwindow/lock/MasterKeyEntryViewController.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVSplitView.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace MWN = QVMainWindowNotifications;
using namespace std::chrono_literals;

namespace {

// Keeps the lock view over the whole content area as the window is resized.
class CoverFilter : public QObject
{
public:
    // The filter is a child of the cover, so it goes when the cover is deleted and needs no owner
    // of its own.
    CoverFilter(QWidget* cover, QWidget* area) : QObject(cover), m_cover(cover)
    {
        area->installEventFilter(this);
        // Sets the first geometry by hand, since the area may not be resized for a long time.
        cover->setGeometry(area->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && m_cover)
            m_cover->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is passed on, so the area still lays out its own content.
        return false;
    }

private:
    QPointer<QWidget> m_cover;
};

// Animates from the current opacity, as no start value is set. A new effect therefore starts at
// the opposite end: 0.0 when fading to 1.0, and 1.0 when fading to 0.0. A view that already has an
// effect goes on from where it stands.
void fade(QWidget* view, double to)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(to > 0.5 ? 0.0 : 1.0);
        view->setGraphicsEffect(effect);
    }
    auto* animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(250);
    animation->setEndValue(to);
    // The animation frees itself when it ends; as a child of the view it also goes if the view is
    // deleted earlier.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

MasterKeyEntryViewController* MainWindowController::masterKeyEntryViewController() const
{
    return m_masterKeyEntryViewController;
}

// Null while no auto-lock is running. The window keeps ownership, and a restart replaces the
// object, so the pointer should not be stored.
qv::IdleTimer* MainWindowController::idleTimer() const
{
    return m_idleTimer.get();
}

void MainWindowController::setupLockView(bool animate)
{
    // 1.–2.
    m_didRequestMasterKey = true;
    // A second call while the lock view is held only renews the request flag, so covers do not
    // pile up.
    if (m_masterKeyEntryViewController)
        return;
    // 3. Over the main view, above everything in it.
    auto* controller = new MasterKeyEntryViewController(this);
    controller->setDatabaseDocument(m_document);
    QPointer<MainWindowController> self(this);
    controller->onKeyEntered = [self](bool valid) {
        if (self)
            self->didEnterEncryptionKey(valid);
    };
    // Taken for damaged: the window closes and the browser offers Restore and Recover, as for
    // any damaged store; the file stays as it is.
    controller->onDamagedChosen = [self] {
        const auto document = self ? self->m_document.lock() : nullptr;
        if (!document)
            return;
        // The address is read before the window closes, because the block below runs when window
        // and document may both be gone. It captures nothing else.
        const QUrl url = document->fileURL();
        self->close();
        qv::DispatchQueue::main().async([url] {
            const QVError error(docstore::kErrorDomain, docstore::kDamaged,
                                QStringLiteral("The store's first page is not a database header"));
            qv::NotificationCenter::defaultCenter().post(
                QVAppNotifications::databaseDocumentDamaged, nullptr,
                {{QVAppNotifications::errorKey, QVariant::fromValue(error)},
                 {QVAppNotifications::docURLKey, url}});
        });
    };
    m_masterKeyEntryViewController = controller;
    // The lock view becomes a child of the stacked widget but not one of its pages, so it lies
    // over the current page instead of replacing it.
    m_content->setCurrentWidget(m_mainView);
    QWidget* view = controller->view();
    view->setParent(m_content);
    new CoverFilter(view, m_content);
    view->raise();
    view->show();
    // 4.–5.
    m_mainSplitView->hide();
    applyToolbarEvent(MainWindowToolbarEvent::LockViewShown);
    m_formsListButton->setEnabled(false);
    // 6.
    if (animate)
        fade(view, 1.0);
    // 7. The window counts as locked from the next turn on.
    qv::DispatchQueue::main().async([self] {
        if (self)
            qv::NotificationCenter::defaultCenter().post(MWN::appLocked, self.data(),
                                                         {{QStringLiteral("appLocked"), true}});
    });
}

void MainWindowController::handleAppIsLocked(const qv::Notification& note)
{
    // A notification without the key reads as false, which means unlocked.
    m_appIsLocked = note.userInfo.value(QStringLiteral("appLocked")).toBool();
}

// Called by the lock view with the result of each attempt. A wrong key leaves the view and its
// callback in place, so the user can try again. After a valid key the order counts: the model
// objects are loaded and the settings written before the sidebar and workspace that show them are
// built.
void MainWindowController::didEnterEncryptionKey(bool valid)
{
    // 1.–2.
    m_didRequestMasterKey = false;
    if (!valid)
        return;
    auto document = m_document.lock();
    if (!document)
        return;
    // A locked store opens only now: what the backup at quit compares with is taken here.
    noteDatabaseSequenceAtLoad();
    // 3.–4.
    document->preloadModelObjects();
    // Cleared here rather than by the notification two seconds later, so that forms can be chosen
    // from the menu in the meantime.
    m_appIsLocked = false;
    // The settings a window needs, left unwritten while the store could not be opened.
    setupDefaults();
    // 5.
    if (m_masterKeyEntryViewController)
        fade(m_masterKeyEntryViewController->view(), 0.0);
    // 6.–8. The sidebar, the split view and the toolbar.
    installSidebar();
    m_mainSplitView->show();
    // 11. The inspector tabs came with the sidebar; the workspace follows the selection.
    chooseRightControllerBasedOnSelection();
    // The widgets just installed could lie above the cover, which is still fading out, so it is
    // brought to the front again.
    if (m_masterKeyEntryViewController)
        m_masterKeyEntryViewController->view()->raise();
    // 9.
    m_lockButton->setIcon(MainWindowImages::icon(QStringLiteral("unlock-app"),
                                                 window()->palette().color(QPalette::ButtonText)));
    // 10.
    QPointer<MainWindowController> self(this);
    // Two seconds outlast the 250 ms fade, so the view is not removed in the middle of it. The
    // callback is cleared first, so a late entry cannot unlock a second time.
    qv::after(2000ms, this, [self] {
        if (!self)
            return;
        if (auto* controller = self->m_masterKeyEntryViewController.data()) {
            controller->onKeyEntered = nullptr;
            controller->setDatabaseDocument({});
            controller->view()->hide();
            controller->view()->deleteLater();
            controller->deleteLater();
        }
        // deleteLater leaves the pointer set until the event loop runs, so it is cleared by hand;
        // setupLockView builds a view only when it is null.
        self->m_masterKeyEntryViewController = nullptr;
        qv::NotificationCenter::defaultCenter().post(MWN::appLocked, self.data(),
                                                     {{QStringLiteral("appLocked"), false}});
    });
    // 12.
    auto defaults = document->documentDefaults();
    if (defaults && defaults->boolForKey(QStringLiteral("auto-lock")))
        startAutoLockTimer();
}

void MainWindowController::lockButtonAction()
{
    auto document = m_document.lock();
    if (!document)
        return;
    if (document->isDatabaseEncrypted()) {
        lockNow();
        return;
    }
    // A document without a password: its security settings, where it can get one.
    presentSheet(QStringLiteral("PreferencesWindow"), QStringLiteral("security"), m_prefsWindow);
}

// Does nothing for a document without a password, so an idle timer running there has no effect.
void MainWindowController::lockNow()
{
    auto document = m_document.lock();
    if (!document || !document->isDatabaseEncrypted())
        return;
    m_lockButton->setIcon(MainWindowImages::icon(QStringLiteral("lock-app"),
                                                 window()->palette().color(QPalette::ButtonText)));
    QPointer<MainWindowController> self(this);
    // The delay lets the event loop draw the changed icon before the window closes.
    qv::after(300ms, this, [self] {
        if (self)
            self->relockAfterClose();
    });
}

void MainWindowController::relockAfterClose()
{
    // Opened again, its store wants the password, so its window opens locked.
    closeAndReopenDocument();
}

// The edit has to end while the store is still open, or the typed text would be lost. The old
// document is closed and removed before the same address is opened again, and that happens on a
// later turn in a block that holds only the address, because this window may be deleted by then.
void MainWindowController::closeAndReopenDocument()
{
    auto document = m_document.lock();
    if (!document)
        return;
    endEditing();
    const QUrl url = document->fileURL();
    stopAutoLockTimer();
    document->close();
    QVDocumentController::shared().removeDocument(document);
    close();
    qv::DispatchQueue::main().async([url] {
        QVError error;
        auto reopened = QVDocumentController::shared().makeDocWithContentsOfURL(
            url, QVDatabaseDocument::documentType, &error);
        if (!reopened) {
            // Without a word the document would simply vanish from the screen.
            AlertRequest request;
            request.style = AlertRequest::Warning;
            request.messageText = qv::localized("The document “%1” could not be opened again.")
                                      .arg(QFileInfo(url.toLocalFile()).completeBaseName());
            request.informativeText = error.description();
            AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
            return;
        }
        QVDocumentController::shared().addDocument(reopened);
        reopened->makeWindowControllers();
        reopened->showWindows();
    });
}

// Reads the interval afresh and replaces a running timer. A setting of 5 gives 300 seconds; 0, a
// negative value or missing defaults give 120.
void MainWindowController::startAutoLockTimer()
{
    auto document = m_document.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    m_autoLockMinutes = defaults ? int(defaults->integerForKey(QStringLiteral("auto-lock-mins"))) : 0;
    stopAutoLockTimer();
    const std::chrono::seconds interval =
        m_autoLockMinutes > 0 ? std::chrono::seconds(m_autoLockMinutes * 60) : std::chrono::seconds(120);
    QPointer<MainWindowController> self(this);
    m_idleTimer = std::make_unique<qv::IdleTimer>(interval, [self] {
        if (self)
            self->lockNow();
    });
}

void MainWindowController::stopAutoLockTimer()
{
    m_idleTimer.reset();
}

// Brings the timer in line with the settings: starts it when auto-lock was turned on, stops it
// when turned off, and restarts it when the interval differs.
void MainWindowController::udateTimerFromAutoLockChanges()
{
    auto document = m_document.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const bool autoLock = defaults->boolForKey(QStringLiteral("auto-lock"));
    if (autoLock && !m_idleTimer)
        startAutoLockTimer();
    else if (!autoLock && m_idleTimer)
        stopAutoLockTimer();
    if (!autoLock || !m_idleTimer)
        return;
    // Whenever the interval in effect changes, 0 (two minutes) included.
    const qlonglong minutes = defaults->integerForKey(QStringLiteral("auto-lock-mins"));
    const std::chrono::seconds wanted =
        minutes > 0 ? std::chrono::seconds(minutes * 60) : std::chrono::seconds(120);
    // Compares durations, not settings: going from 0 to 2 minutes stays at 120 seconds and keeps
    // the timer, while going from 2 to 5 makes it 300 and restarts it. A timer started just above
    // already matches.
    if (wanted != m_idleTimer->interval())
        startAutoLockTimer();
}
