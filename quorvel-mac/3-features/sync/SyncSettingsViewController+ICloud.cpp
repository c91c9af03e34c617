/*
 * Checks whether cloud sync can be used, switches it on or off for the document, and clears up
 * after its cloud copy is deleted. The slow steps end in callbacks that hold only a weak pointer
 * to the controller, since the pane may be closed meanwhile. The state lives in three places that
 * have to agree: the stored provider and enabled flag, the member m_syncEnabled, and the buttons.
 * The paths that switch sync off therefore write the flag, remove the provider, reset the button's
 * title and call reloadServices().
 */
#include "sync/SyncSettingsViewController.h"
#include "sync/SyncSettingsViewController+Internal.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/MainWindowNotifications.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "cloud/CloudDatabase.h"
#include "cloud/LocalCloudService.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "sync/BTCloudKitSync.h"
#include "sync/CloudKitSyncWiring.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

// iCloud: the account (or shared folder) check, switching its sync on and off, and deleting
// the document's copy.

void SyncSettingsViewController::checkCloudAccount(const QString& currentProvider, bool syncOnAtLoad)
{
    // Asking for the account status may take time, so it runs on a background queue and only the
    // result returns to the main one. The weak pointer is tested there and not in the background.
    // Provider and sync state are captured by value, so the answer is judged by how things stood
    // when the check began.
    QPointer<SyncSettingsViewController> weak(this);
    qv::DispatchQueue::global().async([weak, currentProvider, syncOnAtLoad] {
        qv::CloudError error;
        const auto container = CloudKitSyncWiring::makeContainer();
        // No container counts as no account. That leaves the reason empty, which
        // accountStatusDidChange() takes as a cause to switch cloud sync off.
        const auto status = container ? container->accountStatus(&error) : qv::CloudContainer::NoAccount;
        const bool available = status == qv::CloudContainer::Available;
        // A chosen folder out of reach: its reason, and not a missing account.
        const QString reason = status == qv::CloudContainer::CouldNotDetermine
                                   ? (error.message().isEmpty() ? qv::localized("The shared folder cannot be reached.")
                                                                : error.message())
                                   : QString();
        qv::DispatchQueue::main().async([weak, available, currentProvider, syncOnAtLoad, reason] {
            if (weak)
                weak->accountStatusDidChange(available, currentProvider, syncOnAtLoad, reason);
        });
    });
}

void SyncSettingsViewController::chooseCloudFolder()
{
    FileChooserRequest request;
    request.message = qv::localized("Choose the folder your computers share for sync:");
    request.prompt = qv::localized("Choose");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    // The panel opens at the folder in use, or at the home directory when none has been chosen.
    const QString current = qv::LocalCloudService::configuredFolder();
    request.directoryURL = QUrl::fromLocalFile(current.isEmpty() ? QDir::homePath() : current);
    request.parent = view() ? view()->window() : nullptr;
    QPointer<SyncSettingsViewController> weak(this);
    FileChooser::shared()->beginOpenPanel(request, [weak](const QList<QUrl>& urls) {
        if (!weak || urls.isEmpty() || !urls.first().isLocalFile())
            return;
        // The new folder is stored before the notification and the account check, so that whoever
        // reads the setting in response finds the new value. An empty choice has already returned
        // above and leaves the old folder in place.
        qv::ApplicationDefaults::standardUserDefaults().setObject(urls.first().toLocalFile(),
                                                                 qv::LocalCloudService::folderDefaultsKey);
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::cloudFolderChanged);
        weak->checkCloudAccount(weak->provider(), weak->m_syncEnabled);
    });
}

void SyncSettingsViewController::accountStatusDidChange(bool available, const QString& providerAtLoad,
                                                        bool syncOnAtLoad, const QString& unavailableReason)
{
    m_isCloudKitAvailable = available;
    m_accountStatusKnown = true;
    // Page 0 holds the controls for an available account and page 1 the explanation for an
    // unavailable one.
    m_cloudKitAvailableTabView->setCurrentIndex(available ? 0 : 1);
    const QString folder = qv::LocalCloudService::configuredFolder();
    m_cloudFolderLabel->setText(folder.isEmpty() ? QString()
                                                 : qv::localized("Shared folder: %1").arg(QDir::toNativeSeparators(folder)));
    m_cloudUnavailableReasonLabel->setText(unavailableReason);
    m_cloudUnavailableReasonLabel->setVisible(!available && !unavailableReason.isEmpty());
    // A share that is only unmounted keeps the document's sync on: its changes wait and go out
    // when the folder is back.
    if (!available && unavailableReason.isEmpty() && providerAtLoad == QLatin1String("cloudkit") && syncOnAtLoad) {
        // An empty reason means there is no usable account, as opposed to a folder out of reach.
        // For example, provider "cloudkit" with sync on and no reason is switched off here, while
        // the same document with a reason text keeps its sync, and one on "cloudant" is left
        // alone.
        m_syncEnabled = false;
        writeSyncEnabled(false);
        removeProvider();
        setPlainTitle(m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
        reloadServices();
    }
}

void SyncSettingsViewController::enableCloudKitSync()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    // The button is a toggle, decided by provider and sync state read before anything changes.
    // Sync off, or on with "cloudant", leads to enabling cloud sync. Sync on with "cloudkit", or
    // with a provider other than those two, leads to switching off.
    const QString current = provider();
    const bool on = document->syncEnabled();
    QPointer<SyncSettingsViewController> weak(this);
    if (!on || current == QLatin1String("cloudant")) {
        m_switchedOffByCloudButton.clear();
        // The other sync is stopped before the provider is overwritten, so the two do not run side
        // by side while the cloud setup is under way.
        document->stopCloudantSync();
        setProvider(QStringLiteral("cloudkit"));
        SyncSettingsPane::run(m_cloudKitActivityIndicator, true);
        document->setupCloudKitManagerCompletionHandler([weak](bool ok, const QVError&) {
            // The handler hops to the main queue before it touches widgets, so it does not matter
            // on which thread the setup reports. The enabled flag is written only now, from the
            // result: a failed setup leaves sync off and puts the button titles back.
            qv::DispatchQueue::main().async([weak, ok] {
                if (!weak)
                    return;
                weak->writeSyncEnabled(ok);
                SyncSettingsPane::run(weak->m_cloudKitActivityIndicator, false);
                if (ok) {
                    weak->updateCloudKitEnableButtonStyle(qv::localized("Disable iCloud Sync"));
                } else {
                    setPlainTitle(weak->m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
                    setPlainTitle(weak->m_cloudLoginButton, qv::localized("Sign In"));
                }
                weak->m_syncEnabled = ok;
                weak->reloadServices();
                weak->selectRow(ICloudRow);
            });
        });
        return;
    }
    // The button stays disabled until the callback below enables it again, so a second click
    // cannot start another switch while this one is running.
    m_cloudKitEnableSyncButton->setEnabled(false);
    SyncSettingsPane::run(m_cloudKitActivityIndicator, true);
    // Sync with a server or nearby peers goes off with the switch, not only in name.
    if (current != QLatin1String("cloudkit")) {
        // The provider is remembered because the callback below removes it from the settings.
        // Enabling cloud sync clears this memory again.
        m_switchedOffByCloudButton = current;
        document->stopCloudantSync();
    }
    // Both results are ignored, so the stored state, the member and the button end up off whether
    // or not the call reports success.
    document->disableCloudKitSyncWithCompletionBlock([weak](bool, const QVError&) {
        qv::DispatchQueue::main().async([weak] {
            if (!weak)
                return;
            setPlainTitle(weak->m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
            setPlainTitle(weak->m_cloudLoginButton, qv::localized("Sign In"));
            weak->m_cloudKitEnableSyncButton->setEnabled(true);
            weak->writeSyncEnabled(false);
            weak->removeProvider();
            if (const auto document = weak->databaseDocument())
                document->stopCloudKitSync();
            weak->m_syncEnabled = false;
            SyncSettingsPane::run(weak->m_cloudKitActivityIndicator, false);
            weak->reloadServices();
            weak->selectRow(ICloudRow);
        });
    });
}

// Asks first, then deletes the cloud copy. Only a deletion without error goes on to
// cloudCopyDeleted(); after a failure the provider, the enabled flag and the sync marks stay as
// they were, because the copy may still exist.
void SyncSettingsViewController::deleteFromCloudKit()
{
    AlertRequest request;
    request.messageText = qv::localized("Delete document from iCloud?");
    request.informativeText = qv::localized("Are you sure you would like to delete this document from your iCloud account?");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = view()->window();
    QPointer<SyncSettingsViewController> weak(this);
    AlertPresenter::shared()->present(request, [weak](const AlertResponse& response) {
        if (!weak || response.response != kAlertFirstButtonReturn)
            return;
        const auto document = weak->databaseDocument();
        if (!document)
            return;
        SyncSettingsPane::run(weak->m_cloudKitActivityIndicator, true);
        weak->m_deleteFromCloudKitButton->setEnabled(false);
        document->deleteFromCloudKitWithCompletionHandler([weak](const QVError& error) {
            if (!weak)
                return;
            SyncSettingsPane::run(weak->m_cloudKitActivityIndicator, false);
            if (error.isSet()) {
                // The alert is shown from the main queue, with the error carried along by value.
                // The controller is tested again because it may have gone before the block runs.
                qv::DispatchQueue::main().async([weak, error] {
                    if (!weak)
                        return;
                    AlertRequest failed;
                    failed.style = AlertRequest::Warning;
                    failed.messageText = qv::localized("Delete from iCloud Failed");
                    failed.informativeText = error.description();
                    AlertPresenter::shared()->present(failed, [](const AlertResponse&) {});
                });
                return;
            }
            weak->cloudCopyDeleted();
        });
    });
}

// The zone is gone: syncing on against it would only fail, so cloud sync goes off, and this
// document forgets how far it had sent and fetched. Otherwise enabling again would send only
// what changed after the deletion, and a computer that downloads the document would get it
// nearly empty.
void SyncSettingsViewController::cloudCopyDeleted()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    QPointer<SyncSettingsViewController> weak(this);
    // The clearing up waits for this callback, so the marks are removed after cloud sync has been
    // told to go off. Controller and document are both looked up again, as either may be gone by
    // then.
    document->disableCloudKitSyncWithCompletionBlock([weak](bool, const QVError&) {
        const auto doc = weak ? weak->databaseDocument() : nullptr;
        if (!doc)
            return;
        // Also when the engine was not running (sync already off): the stored marks alone
        // would hold the next upload back.
        if (const auto defaults = doc->documentDefaults())
            for (const QString& key : {BTCloudKitSync::lastSyncSequenceKey, BTCloudKitSync::serverChangeTokenKey,
                                       BTCloudKitSync::lastSyncDateKey, BTCloudKitSync::lastSyncUploadDateKey})
                defaults->removeObjectForKey(key);
        // The window's sync status reads its dates again: they are gone with the cloud copy.
        qv::NotificationCenter::defaultCenter().post(QVMainWindowNotifications::syncComplete, doc.get());
        // With another provider in use only the cloud marks are dropped. Its sync was not aimed at
        // the deleted copy, so the enabled flag, the provider and the button are left alone.
        if (weak->provider() != QLatin1String("cloudkit"))
            return;
        doc->stopCloudKitSync();
        // Sync may have been off before the deletion; the settings are then left untouched, and
        // only the member and the display are brought into line.
        if (doc->syncEnabled()) {
            weak->writeSyncEnabled(false);
            weak->removeProvider();
        }
        weak->m_syncEnabled = false;
        setPlainTitle(weak->m_cloudKitEnableSyncButton, qv::localized("Enable iCloud Sync"));
        weak->reloadServices();
    });
}
