/*
 * Shows a running synchronization in the toolbar as a turning icon with a text beside it, and
 * reports failures in an alert. buildSyncStatus makes the widgets, hidden at first, and has to run
 * before the notification handlers, which use them directly. Sending and receiving reveal the
 * status and set its text; ending or failing hides it again. The text of the last failure told is
 * kept, so that the same failure is not told twice in a row, until syncEnded forgets it.
 */
#include "mainwindow/MainWindowController.h"

#include "base/AlertPresenter.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "base/MainWindowImages.h"
#include "widgets/QVRotatingImageView.h"

#include <QtWidgets/QHBoxLayout>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>

void MainWindowController::buildSyncStatus(QToolBar* toolbar)
{
    m_syncSpinnerContainer = new QWidget;
    m_syncSpinnerContainer->setObjectName(QStringLiteral("syncSpinnerContainer"));
    auto* layout = new QHBoxLayout(m_syncSpinnerContainer);
    layout->setContentsMargins(4, 0, 8, 0);
    layout->setSpacing(4);
    m_syncSpinner = new QVRotatingImageView;
    m_syncSpinner->setFixedSize(16, 16);
    m_syncSpinner->setPixmap(MainWindowImages::pixmap(
        QStringLiteral("sync-spinner"), 16, toolbar->palette().color(QPalette::ButtonText)));
    m_syncMessages = new QLabel;
    m_syncMessages->setObjectName(QStringLiteral("syncMessages"));
    m_syncMessages->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_syncSpinner);
    layout->addWidget(m_syncMessages);
    // A widget in a QToolBar is shown and hidden through the action addWidget returns, not through
    // the widget itself, so that action is kept.
    m_syncSpinnerAction = toolbar->addWidget(m_syncSpinnerContainer);
    m_syncSpinnerAction->setVisible(false);
}

void MainWindowController::showSyncActivity()
{
    // The spin starts only on the change from hidden to shown; later progress notes leave the
    // running animation alone.
    if (!m_syncSpinnerAction->isVisible()) {
        m_syncSpinnerAction->setVisible(true);
        m_syncSpinner->spinClockwise(1.0);
    }
    m_syncMessages->setVisible(true);
}

void MainWindowController::syncSending(const qv::Notification& note)
{
    showSyncActivity();
    const qint64 completed = note.userInfo.value(QStringLiteral("completedCount")).toLongLong();
    const qint64 changes = note.userInfo.value(QStringLiteral("changesCount")).toLongLong();
    // Both counts must be positive: 3 of 10 gives "(3/10)", while 0 of 10, or missing counts,
    // which read as 0, give the plain text.
    if (completed > 0 && changes > 0)
        m_syncMessages->setText(qv::localized("Sync sending (%1/%2) ").arg(completed).arg(changes));
    else
        m_syncMessages->setText(qv::localized("Sync sending "));
}

void MainWindowController::syncReceiving(const qv::Notification& note)
{
    showSyncActivity();
    const qint64 completed = note.userInfo.value(QStringLiteral("completedCount")).toLongLong();
    if (completed > 0)
        m_syncMessages->setText(qv::localized("Sync receiving ") + QStringLiteral("(%1)").arg(completed));
    else
        m_syncMessages->setText(qv::localized("Sync fetching"));
}

// Changes the text only; it does not reveal a hidden status.
void MainWindowController::syncRecordsProcessing(const qv::Notification&)
{
    m_syncMessages->setText(qv::localized("Saving changes..."));
}

void MainWindowController::resetSyncStatus()
{
    m_syncSpinnerAction->setVisible(false);
    m_syncSpinner->stopAnimations();
    m_syncMessages->setVisible(false);
}

void MainWindowController::syncEnded(const qv::Notification&)
{
    resetSyncStatus();
    m_lastToldSyncFailure.clear();
}

void MainWindowController::syncFailed(const qv::Notification& note)
{
    resetSyncStatus();
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = qv::localized("Synchronization has failed");
    const QVariant error = note.userInfo.value(QStringLiteral("error"));
    if (error.canConvert<QVError>())
        request.informativeText = error.value<QVError>().description();
    else if (error.isValid())
        request.informativeText = error.toString();
    // QString treats null and empty as equal, so isNull tells "nothing told yet" from "told
    // without a reason". That is why a missing reason is stored as non-null below: the first such
    // failure is shown, the second is not.
    if (request.informativeText == m_lastToldSyncFailure && !m_lastToldSyncFailure.isNull())
        return;
    m_lastToldSyncFailure = request.informativeText.isNull() ? QStringLiteral("") : request.informativeText;
    request.buttons = {qv::localized("OK")};
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

QString MainWindowController::syncMessage() const
{
    return m_syncMessages ? m_syncMessages->text() : QString();
}

bool MainWindowController::isSyncStatusVisible() const
{
    return m_syncSpinnerAction && m_syncSpinnerAction->isVisible();
}

bool MainWindowController::isSyncSpinnerTurning() const
{
    return m_syncSpinner && m_syncSpinner->isTurning();
}
