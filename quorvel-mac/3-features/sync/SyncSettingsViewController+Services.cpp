/*
 * Keeps the services list, the visible page and the look of the sign-in buttons in step with the
 * sync state. Which rows can be chosen follows from m_syncEnabled and provider(), so both must be
 * current before reloadServices is called. Choosing a row switches the page and saves the choice
 * in the document's defaults, except while a selection is being restored.
 */
#include "sync/SyncSettingsViewController.h"


#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QPalette>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

// --- The services list ---

bool SyncSettingsViewController::serviceEnabledForRow(int row) const
{
    if (documentID().isEmpty() || row == ICloudRow)
        return true;
    const QString current = provider();
    if (!m_syncEnabled)
        return true;
    if (current == QLatin1String("cloudkit"))
        return false;
    if (row == CouchDBRow && current == QLatin1String("cloudant"))
        return false;
    if (row == CloudantRow && current == QLatin1String("couchdb"))
        return false;
    return true;
}

// Another service's sync is on: the iCloud button turns it off and does not yet turn iCloud on,
// which the page says before and after.
void SyncSettingsViewController::updateCloudKitSwitchNote()
{
    const QString current = provider();
    // Any name but nearby reads as Apache CouchDB, which fits the first branch below because it
    // lets in only those two.
    const auto serviceName = [](const QString& name) {
        return name == QLatin1String("nearby") ? qv::localized("Nearby") : QStringLiteral("Apache CouchDB");
    };
    QString note;
    if (m_syncEnabled && (current == QLatin1String("couchdb") || current == QLatin1String("nearby")))
        note = qv::localized("Sync with %1 is on. Enable iCloud Sync turns it off; press it once more to sync "
                             "through iCloud.")
                   .arg(serviceName(current));
    else if (!m_syncEnabled && !m_switchedOffByCloudButton.isEmpty())
        note = qv::localized("Sync with %1 was turned off. Press Enable iCloud Sync again to sync through iCloud.")
                   .arg(serviceName(m_switchedOffByCloudButton));
    m_cloudKitSwitchNoteLabel->setText(note);
    m_cloudKitSwitchNoteLabel->setVisible(!note.isEmpty());
}

void SyncSettingsViewController::reloadServices()
{
    updateCloudKitSwitchNote();
    for (int row = 0; row < m_syncServicesTable->count(); ++row) {
        QListWidgetItem* item = m_syncServicesTable->item(row);
        // A disabled item is drawn in the disabled text colour with a greyed image and can't
        // be chosen.
        item->setFlags(serviceEnabledForRow(row) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
    }
}

// Choosing the row that is already current emits no signal, so the slot is called directly to make
// sure the page is shown. When the row does change, it runs twice with the same result.
void SyncSettingsViewController::selectRow(int row)
{
    m_syncServicesTable->setCurrentRow(row);
    tableViewSelectionDidChange();
}

void SyncSettingsViewController::tableViewSelectionDidChange()
{
    const QList<QListWidgetItem*> selected = m_syncServicesTable->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_syncServicesTable->row(selected.first());
    // Everything but the first three rows maps to the CouchDB page, including -1 for an empty
    // selection. The mapped value, not the raw row, is saved below.
    const int tab = (row == ICloudRow || row == NearbyRow || row == CloudantRow) ? row : CouchDBRow;
    m_syncSettingsTabs->setCurrentIndex(tab);
    if (m_restoringSelection)
        return;
    const auto document = databaseDocument();
    if (const auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setInteger(tab, selectedServiceKey);
}

// --- Button titles ---

bool SyncSettingsViewController::hasSignOutStyle(const QPushButton* button)
{
    // A button that was never styled lacks the property, which reads as false, and so does a null
    // button.
    return button && button->property("signOutStyle").toBool();
}

// Undoes both red styles below: the mark that hasSignOutStyle reads and the colour have to go
// together with the title.
void SyncSettingsViewController::setPlainTitle(QPushButton* button, const QString& title)
{
    if (!button)
        return;
    button->setText(title);
    button->setProperty("signOutStyle", false);
    button->setPalette(QPalette());
    button->setStyleSheet(QString());
}

void SyncSettingsViewController::updateCloudantLoginButtonStyle(const QString& title)
{
    // The provider must already be set, since any value but cloudant picks the CouchDB button.
    QPushButton* button = provider() == QLatin1String("cloudant") ? m_cloudLoginButton : m_couchLoginButton;
    button->setText(title);
    button->setProperty("signOutStyle", true);
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(204, 0, 0); }"));
}

// Sets the same mark and colour on the iCloud button, so hasSignOutStyle and setPlainTitle work
// for it too.
void SyncSettingsViewController::updateCloudKitEnableButtonStyle(const QString& title)
{
    m_cloudKitEnableSyncButton->setText(title);
    m_cloudKitEnableSyncButton->setProperty("signOutStyle", true);
    m_cloudKitEnableSyncButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(204, 0, 0); }"));
}
