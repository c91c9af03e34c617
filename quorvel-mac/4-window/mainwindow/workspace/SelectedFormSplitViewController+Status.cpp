/*
 * Shows the state of syncing in the workspace's bottom bar and opens or closes the script console
 * window. The sync handlers switch that bar between two looks: a spinner with a message while work
 * runs or has failed, and a label with a pop-up of the last sync dates when idle. Those dates come
 * from the document's defaults, so a new date shows once updateSyncStatusPopup runs again. The
 * console is made by one factory shared by all controllers, and m_consoleWindow being set is what
 * counts as the console being open.
 */
#include "mainwindow/workspace/SelectedFormSplitViewController.h"

#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/UnavailableCommands.h"
#include "base/WorkspaceNotifications.h"
#include "utilities/DateUtilities.h"
#include "widgets/QVRotatingImageView.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>

namespace WSN = QVWorkspaceNotifications;

namespace {

// One factory for the whole process, kept in a function-local static so that it exists on first
// use whatever the start-up order. Until one is set it is an empty std::function, which tests
// false.
SelectedFormSplitViewController::ConsoleFactory& consoleFactory()
{
    static SelectedFormSplitViewController::ConsoleFactory factory;
    return factory;
}

// Tells the workspace when the console window closes by its own close button.
class CloseWatcher : public QObject
{
public:
    // The watcher is a child of the object it is given, so it needs no owner of its own and dies
    // with the window it watches.
    CloseWatcher(QObject* parent, std::function<void()> closed)
        : QObject(parent), m_closed(std::move(closed))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The callback runs before the window handles the event itself. The base filter then
        // returns false, so the close goes on as usual.
        if (event->type() == QEvent::Close)
            m_closed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_closed;
};

// Accepts a date stored either as a QDateTime or as ISO text with milliseconds. No defaults, a
// missing key or another type gives an invalid QDateTime, which callers test with isValid().
QDateTime storedDate(const std::shared_ptr<QVUserDefaults>& d, const QString& key)
{
    const QVariant value = d ? d->objectForKey(key) : QVariant();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString)
        return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return {};
}

} // namespace

// --- Sync status ---

void SelectedFormSplitViewController::updateSyncStatusPopup()
{
    const auto d = defaults();
    const QDateTime uploaded = storedDate(d, QStringLiteral("LastSyncUploadDate"));
    const QDateTime downloaded = storedDate(d, QStringLiteral("LastSyncDate"));
    m_syncMessagesAltTextField->show();
    m_syncDoneMessagesPopup->show();
    // Cleared first, since this runs at load and again after each finished sync and would
    // otherwise add the same lines twice. With both dates known, upload is index 0 and download
    // index 1; with one date, that line is index 0.
    m_syncDoneMessagesPopup->clear();
    if (uploaded.isValid())
        m_syncDoneMessagesPopup->addItem(qv::localized("Last Uploaded: ")
                                         + DateUtilities::formatShortDateTime(uploaded));
    if (downloaded.isValid())
        m_syncDoneMessagesPopup->addItem(qv::localized("Last Downloaded: ")
                                         + DateUtilities::formatShortDateTime(downloaded));
    if (m_syncDoneMessagesPopup->count() == 0)
        m_syncDoneMessagesPopup->hide();
}

void SelectedFormSplitViewController::selectSyncMessage(int index)
{
    if (const auto d = defaults())
        d->setInteger(index, QStringLiteral("last-selected-sync-message-index"));
}

// Missing counts read as 0, so the plain text is the fallback. With 3 completed of 10 changes the
// message is "Sync sending (3/10) "; if either number is 0 it stays "Sync sending ".
void SelectedFormSplitViewController::syncSending(const qv::Notification& note)
{
    m_syncSpinnerContainerView->show();
    m_syncSpinner->spinClockwise(1.0);
    m_syncMessagesAltTextField->hide();
    m_syncDoneMessagesPopup->hide();
    m_syncMessagesTextField->show();
    m_syncProgressIndicator->show();
    const qint64 completed = note.userInfo.value(WSN::completedCountKey).toLongLong();
    const qint64 changes = note.userInfo.value(WSN::changesCountKey).toLongLong();
    if (completed > 0 && changes > 0)
        m_syncMessagesTextField->setText(
            qv::localized("Sync sending (%1/%2) ").arg(completed).arg(changes));
    else
        m_syncMessagesTextField->setText(qv::localized("Sync sending "));
}

void SelectedFormSplitViewController::syncReceiving(const qv::Notification& note)
{
    m_syncSpinnerContainerView->show();
    m_syncSpinner->spinClockwise(1.0);
    m_syncMessagesAltTextField->hide();
    m_syncDoneMessagesPopup->hide();
    // Receiving reports a running count without a total, so there is no percentage to show and the
    // bar is hidden.
    m_syncProgressIndicator->hide();
    m_syncMessagesTextField->show();
    const qint64 completed = note.userInfo.value(WSN::completedCountKey).toLongLong();
    if (completed > 0)
        m_syncMessagesTextField->setText(qv::localized("Sync receiving ")
                                         + QStringLiteral("(%1)").arg(completed));
    else
        m_syncMessagesTextField->setText(qv::localized("Sync fetching"));
}

void SelectedFormSplitViewController::syncProgress(const qv::Notification& note)
{
    // The fraction becomes a whole percentage for the bar's 0 to 100 range, cut rather than
    // rounded: 0.5 gives 50 and 0.999 gives 99.
    m_syncProgressIndicator->setValue(int(note.userInfo.value(WSN::progressKey).toDouble() * 100));
}

void SelectedFormSplitViewController::syncRecordsProcessing(const qv::Notification& note)
{
    Q_UNUSED(note);
    m_syncMessagesTextField->setText(qv::localized("Saving changes..."));
}

void SelectedFormSplitViewController::syncEnded(const qv::Notification& note)
{
    Q_UNUSED(note);
    m_syncSpinnerContainerView->hide();
    m_syncSpinner->stopAnimations();
    m_syncMessagesAltTextField->show();
    m_syncDoneMessagesPopup->show();
    m_syncMessagesTextField->hide();
    m_syncProgressIndicator->hide();
    // Has to come last: it hides the pop-up shown above again when neither date is stored.
    updateSyncStatusPopup();
}

// The container stays visible with its spinner stopped, so the failure message remains in place of
// the idle widgets until another sync notification changes it.
void SelectedFormSplitViewController::syncFailed(const qv::Notification& note)
{
    m_syncSpinnerContainerView->show();
    m_syncSpinner->stopAnimations();
    m_syncProgressIndicator->hide();
    m_syncMessagesAltTextField->hide();
    m_syncDoneMessagesPopup->hide();
    m_syncMessagesTextField->show();
    m_syncMessagesTextField->setText(qv::localized("Sync failed"));
    const QVariant error = note.userInfo.value(QStringLiteral("error"));
    m_syncMessagesTextField->setToolTip(error.canConvert<QVError>() ? error.value<QVError>().message()
                                                                    : error.toString());
}

QString SelectedFormSplitViewController::syncMessage() const
{
    return m_syncMessagesTextField->text();
}

// Asks for the bar's own hidden flag, not isVisible(), so the answer holds even while the window
// itself is not on screen.
bool SelectedFormSplitViewController::isSyncProgressVisible() const
{
    return !m_syncProgressIndicator->isHidden();
}

// --- Script console ---

void SelectedFormSplitViewController::setConsoleFactory(ConsoleFactory factory)
{
    consoleFactory() = std::move(factory);
}

bool SelectedFormSplitViewController::hasConsoleFactory()
{
    return bool(consoleFactory());
}

void SelectedFormSplitViewController::showConsoleLog()
{
    if (m_consoleWindow) {
        QWidget* window = m_consoleWindow.data();
        // Cleared before close() because the close event reaches CloseWatcher at once;
        // handleCloseConsole then finds no window and returns, and the deletion is left to this
        // branch.
        m_consoleWindow.clear();
        m_consoleLogButton->setChecked(false);
        window->close();
        window->deleteLater();
        return;
    }
    // The application installs the console window at launch.
    QWidget* console = consoleFactory() ? consoleFactory()(databaseDocument()) : nullptr;
    if (!console)
        return;
    m_consoleLogButton->setChecked(true);
    QWidget* parentWindow = alertParent();
    // A tool window of this document's window: it stays above it and goes with it.
    console->setParent(parentWindow, Qt::Tool);
    // Deletion is done by hand with deleteLater, so Qt must not also delete the window when it
    // closes.
    console->setAttribute(Qt::WA_DeleteOnClose, false);
    console->installEventFilter(new CloseWatcher(console, [this] { handleCloseConsole(); }));
    m_consoleWindow = console;
    // Changing a widget's parent hides it, so it has to be shown again here.
    console->show();
    console->raise();
    console->activateWindow();
}

// Reached when the window closes on its own. It runs inside that window's close event, so the
// window is deleted later, from the event loop, and not under its own event handler.
void SelectedFormSplitViewController::handleCloseConsole()
{
    if (!m_consoleWindow)
        return;
    QWidget* window = m_consoleWindow.data();
    m_consoleWindow.clear();
    m_consoleLogButton->setChecked(false);
    window->deleteLater();
}
