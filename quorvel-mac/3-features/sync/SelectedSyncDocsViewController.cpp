/*
 * Shows the devices a document pulls from, lets the user add or remove them, and sets, changes or
 * clears the document's sync password. The peer manager and the document hold the lasting state;
 * m_peers is a copy whose order matches the table rows, and reloadPeers() rebuilds both together.
 * Adding runs in a second controller inside a modal sheet, which reports back through sheetEnded.
 * Both password sheets write what is typed into the same three strings, and Save, Clear and Cancel
 * finish in endPasswordSheets(), which wipes them. The widgets come from loadView(), so it has to
 * run before viewDidLoad() and reloadPeers().
 */
#include "sync/SelectedSyncDocsViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "sync/DeviceInfoViewController.h"
#include "sync/PeerManager.h"
#include "utilities/AppKitUtilities.h"
#include "sync/QVPeer.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// The theme's "available" and "offline" status icons, or a drawn dot where the theme has none.
QIcon nearbyStatusIcon(bool online)
{
    const QIcon themed = QIcon::fromTheme(online ? QStringLiteral("user-available") : QStringLiteral("user-offline"));
    if (!themed.isNull())
        return themed;
    QPixmap dot(14, 14);
    // A new pixmap starts with undefined pixels, so it is cleared to transparent before the dot is
    // drawn; otherwise the corners round the dot could show leftovers.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(online ? QColor(52, 199, 89) : QColor(160, 160, 160));
    // The 1 pixel outline is centred on the ellipse's edge, so a circle spanning 1.5 to 12.5
    // paints from 1 to 13 and is not clipped by the 14 pixel square.
    painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return QIcon(dot);
}

// Builds the empty list used by both screens. The titles decide the columns: with two, both
// stretch; with three, the third (index 2) shrinks to its contents. Selection is one whole row and
// cells cannot be edited, so the callers can turn the current row straight into an index of their
// peer list.
QTableWidget* nearbyPeerTable(const QStringList& titles, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(titles.size()), parent);
    table->setHorizontalHeaderLabels(titles);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(false);
    // Device and user share the width; the status icon takes what it needs.
    for (int column = 0; column < titles.size(); ++column)
        table->horizontalHeader()->setSectionResizeMode(column, column < 2 ? QHeaderView::Stretch
                                                                           : QHeaderView::ResizeToContents);
    return table;
}

QTableWidgetItem* nearbyTextItem(const QString& text)
{
    return new QTableWidgetItem(text);
}

} // namespace

// --- The nearby screen ---

SelectedSyncDocsViewController::SelectedSyncDocsViewController(QObject* parent) : QVBaseViewController(parent) {}

// The sheets are children of the window and not of this controller, so they would outlive it
// unless deleted here. The QPointers turn null when the window has already destroyed a sheet, and
// deleting null does nothing.
SelectedSyncDocsViewController::~SelectedSyncDocsViewController()
{
    delete m_passwordCreateSheet.data();
    delete m_passwordEditSheet.data();
    delete m_browserSheet.data();
}

// Builds the widgets and connects the buttons, but leaves the table empty. The password button's
// caption here is only a start value: viewDidLoad() corrects it once the document can be asked for
// a stored password.
QWidget* SelectedSyncDocsViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    auto* intro = new QLabel(qv::localized("Devices on your local network that this document syncs with:"), view);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // The column order is relied on by reloadPeers(), which fills device, user and status as
    // columns 0, 1 and 2.
    m_peersTableView = nearbyPeerTable({qv::localized("Device"), qv::localized("User"), qv::localized("Available")}, view);
    m_peersTableView->setAccessibleName(qv::localized("Nearby devices"));
    layout->addWidget(m_peersTableView, 1);
    m_helpBoxLabel = new QLabel(
        qv::localized("No devices yet. Open this document on another computer on the same network, give it "
                      "the same sync password, then press + to choose it."),
        view);
    m_helpBoxLabel->setWordWrap(true);
    m_helpBoxLabel->setFrameShape(QFrame::StyledPanel);
    m_helpBoxLabel->setMargin(8);
    layout->addWidget(m_helpBoxLabel);
    auto* buttons = new QHBoxLayout;
    m_addButton = new QPushButton(QStringLiteral("+"), view);
    m_addButton->setToolTip(qv::localized("Choose a nearby device"));
    m_addButton->setAccessibleName(qv::localized("Add Device"));
    m_removeButton = new QPushButton(QStringLiteral("−"), view);
    m_removeButton->setToolTip(qv::localized("Stop syncing with the selected device"));
    m_removeButton->setAccessibleName(qv::localized("Remove Device"));
    for (QPushButton* button : {m_addButton.data(), m_removeButton.data()})
        button->setFixedWidth(32);
    m_setPasswordButton = new QPushButton(qv::localized("Set Sync Password"), view);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    buttons->addWidget(m_setPasswordButton);
    layout->addLayout(buttons);
    m_servingLabel = new QLabel(view);
    m_servingLabel->setWordWrap(true);
    layout->addWidget(m_servingLabel);
    // Other devices list this one by the computer name it advertises, cut as it is there.
    m_thisDeviceInfo = new DeviceInfoViewController(this);
    m_thisDeviceInfo->setDeviceNameLabel(qv::localized("Other devices list this computer as:"));
    m_thisDeviceInfo->setDeviceName(AppKitUtilities::computerName().left(25));
    layout->addWidget(m_thisDeviceInfo->view());

    connect(m_addButton, &QPushButton::clicked, this, &SelectedSyncDocsViewController::showSharedDocuments);
    connect(m_removeButton, &QPushButton::clicked, this, &SelectedSyncDocsViewController::removePeerAction);
    connect(m_setPasswordButton, &QPushButton::clicked, this, &SelectedSyncDocsViewController::setPasswordAction);
    return view;
}

// Fills the page for the first time and then listens for changes of a peer's online state. A
// missing document counts as one without a password, so the button then offers to set one.
void SelectedSyncDocsViewController::viewDidLoad()
{
    const auto document = databaseDocument();
    reloadPeers();
    m_setPasswordButton->setText(document && !document->syncPasswordFromKeychain().isEmpty()
                                     ? qv::localized("Change Sync Password")
                                     : qv::localized("Set Sync Password"));
    qv::NotificationCenter::defaultCenter().addObserver(
        static_cast<const QObject*>(this), QVPeerNotifications::peerOnlineStatusUpdated, nullptr,
        [this](const qv::Notification&) { handlePeerOnlineStatusUpdated(); });
}

// Takes the chosen peers afresh from the manager and rewrites each row. Without a document or
// manager the list becomes empty, which also brings up the help box. Table row n has to show
// m_peers[n], because removePeerAction() uses the row number as the index; change the two only
// together.
void SelectedSyncDocsViewController::reloadPeers()
{
    const auto document = databaseDocument();
    const auto manager = document ? document->peerManager() : nullptr;
    m_peers = manager ? manager->selectedPeers().values() : QList<std::shared_ptr<QVPeer>>();
    m_peersTableView->setRowCount(int(m_peers.size()));
    for (int row = 0; row < m_peers.size(); ++row) {
        const auto& peer = m_peers.at(row);
        // setItem() hands the item to the table and deletes the one that was in the cell, so
        // refilling the rows leaks nothing.
        m_peersTableView->setItem(row, 0, nearbyTextItem(peer->deviceName()));
        m_peersTableView->setItem(row, 1, nearbyTextItem(peer->userName()));
        auto* status = new QTableWidgetItem(nearbyStatusIcon(peer->isOnline()), QString());
        status->setToolTip(peer->isOnline() ? qv::localized("Available") : qv::localized("Not available"));
        // The icon carries no text, so the state is also kept as a string in the item's user data,
        // where it can be read without comparing pictures.
        status->setData(Qt::UserRole, peer->isOnline() ? QStringLiteral("user-available")
                                                       : QStringLiteral("user-offline"));
        m_peersTableView->setItem(row, 2, status);
    }
    m_helpBoxLabel->setVisible(m_peers.isEmpty());
    refreshServingNote();
}

// The label takes room only while the document reports a problem with its listener: an empty text
// hides it, and so does a missing document.
void SelectedSyncDocsViewController::refreshServingNote()
{
    const auto document = databaseDocument();
    const QString problem = document ? document->syncListenerProblem() : QString();
    m_servingLabel->setText(problem);
    m_servingLabel->setVisible(!problem.isEmpty());
}

void SelectedSyncDocsViewController::handlePeerOnlineStatusUpdated()
{
    reloadPeers();
}

// --- Adding and removing ---

void SelectedSyncDocsViewController::showSharedDocuments()
{
    // A sheet left from an earlier call is still a child of the window, so it is deleted before a
    // new one is made. Its browser controller is a child of the sheet and goes with it.
    delete m_browserSheet.data();
    m_browser = new SyncDocsBrowserViewController;
    // The document is set before the view is asked for, because the browser's viewDidLoad() reads
    // the peer manager from it to fill the list and connect to its signals.
    m_browser->setDatabaseDocument(databaseDocument());
    m_browserSheet = new QDialog(view()->window());
    m_browserSheet->setWindowTitle(qv::localized("Nearby Devices"));
    m_browserSheet->setWindowModality(Qt::WindowModal);
    m_browser->setParent(m_browserSheet);
    auto* layout = new QVBoxLayout(m_browserSheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser->view());
    m_browserSheet->resize(440, 300);
    QPointer<SelectedSyncDocsViewController> weak(this);
    QPointer<QDialog> sheet = m_browserSheet;
    // The sheet is the connection's context, so the handler is dropped when the sheet is
    // destroyed. Both pointers are weak because the page may go while the sheet is open. The list
    // is reloaded after Cancel as well, which costs little and needs no test of the response.
    connect(m_browser, &SyncDocsBrowserViewController::sheetEnded, m_browserSheet, [weak, sheet](int response) {
        if (sheet)
            sheet->done(response);
        if (weak)
            weak->reloadPeers();
    });
    m_browserSheet->open();
}

void SelectedSyncDocsViewController::removePeerAction()
{
    AlertRequest request;
    request.messageText = qv::localized("Are you sure you want to stop syncing with this device?");
    request.buttons = {qv::localized("Stop Syncing"), qv::localized("No")};
    request.sheetParent = view()->window();
    // The answer comes back through a callback, by which time this page may have been destroyed,
    // so the callback holds only a weak pointer and gives up when it is null.
    QPointer<SelectedSyncDocsViewController> weak(this);
    AlertPresenter::shared()->present(request, [weak](const AlertResponse& response) {
        if (!weak || response.response != kAlertFirstButtonReturn)
            return;
        const int row = weak->m_peersTableView->currentRow();
        // A current row may remain when nothing is selected, and it is -1 when there is none, so
        // both the selection and the range are checked before indexing m_peers.
        if (row < 0 || row >= weak->m_peers.size() || weak->m_peersTableView->selectedItems().isEmpty())
            return;
        // This copy of the shared pointer keeps the peer alive through the calls below, even when
        // the manager drops its own reference.
        const auto peer = weak->m_peers.at(row);
        const auto document = weak->databaseDocument();
        const auto manager = document ? document->peerManager() : nullptr;
        if (manager) {
            // Syncing is stopped while the peer is still among the chosen ones; only then is its
            // entry removed.
            manager->stopSyncing(peer);
            // The entry is removed by the "service" text of the TXT record. A peer without that
            // text, such as one with an empty record, gives an empty string here, and the name
            // kept in the peer is used instead.
            const QString name = peer->txtRecord().value(QStringLiteral("service")).toString();
            manager->removeSelectedPeer(name.isEmpty() ? peer->serviceName() : name);
        }
        weak->reloadPeers();
    });
}

// --- The sync password ---

void SelectedSyncDocsViewController::setPasswordCurrent(const QString& value)
{
    // Like the other two setters, this one stores the text and recomputes both flags, so they
    // agree with the strings after each keystroke. The fields' textChanged signals lead here, and
    // setPasswordAction() calls it directly.
    m_passwordCurrent = value;
    updateEncryptionKeyCurrentEqualToStored();
    updateEncryptionKeyEquality();
}

void SelectedSyncDocsViewController::setPasswordNew(const QString& value)
{
    m_passwordNew = value;
    updateEncryptionKeyCurrentEqualToStored();
    updateEncryptionKeyEquality();
}

void SelectedSyncDocsViewController::setPasswordRetype(const QString& value)
{
    m_passwordRetype = value;
    updateEncryptionKeyCurrentEqualToStored();
    updateEncryptionKeyEquality();
}

void SelectedSyncDocsViewController::updateEncryptionKeyCurrentEqualToStored()
{
    const auto document = databaseDocument();
    const QString stored = document ? document->syncPasswordFromKeychain() : QString();
    // With no stored password this is false even when the current field is empty too: two empty
    // strings do not count as a match. checkCurrentPassword() makes its own comparison and lets
    // that case pass.
    m_isCurrentPasswordEqualToStored = !stored.isEmpty() && m_passwordCurrent == stored;
}

void SelectedSyncDocsViewController::updateEncryptionKeyEquality()
{
    // Two empty fields are not a match, so "" and "" leave Save disabled, as do "abc" and "ab",
    // while "abc" and "abc" enable it. savePassword() relies on this to hand only a non-empty
    // password to the document.
    m_arePasswordsEqual = !m_passwordNew.isEmpty() && !m_passwordRetype.isEmpty() && m_passwordNew == m_passwordRetype;
    // The list holds the Save buttons of both sheets, which share the typed strings, so they are
    // switched together whichever sheet is open.
    for (const auto& button : m_saveButtons)
        if (button)
            button->setEnabled(m_arePasswordsEqual);
}

// Builds one of the two password sheets without showing it. The edit form adds the current
// password field and the Clear button. Its fields and Save button are appended to the lists that
// updateEncryptionKeyEquality(), setPasswordAction() and endPasswordSheets() walk through, so a
// sheet should be made once and then reused.
QDialog* SelectedSyncDocsViewController::makePasswordSheet(bool edit)
{
    auto* sheet = new QDialog(view()->window());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(edit ? qv::localized("Change Sync Password") : qv::localized("Set Sync Password"));
    auto* layout = new QVBoxLayout(sheet);
    auto* note = new QLabel(edit ? qv::localized("Enter the current sync password, then the new one twice. "
                                                 "Clearing it stops serving this document to nearby devices.")
                                 : qv::localized("Every device that syncs this document needs the same sync "
                                                 "password."),
                            sheet);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    // The lambda captures by reference and is called only while this method runs. The signal
    // connection receives the member pointer by value, so nothing refers to these locals
    // afterwards.
    auto addField = [&](const QString& label, void (SelectedSyncDocsViewController::*setter)(const QString&)) {
        auto* field = new QLineEdit(sheet);
        field->setEchoMode(QLineEdit::Password);
        form->addRow(label, field);
        connect(field, &QLineEdit::textChanged, this, setter);
        m_passwordFields.append(field);
        return field;
    };
    if (edit)
        addField(qv::localized("Current password:"), &SelectedSyncDocsViewController::setPasswordCurrent);
    addField(qv::localized("New password:"), &SelectedSyncDocsViewController::setPasswordNew);
    addField(qv::localized("Retype password:"), &SelectedSyncDocsViewController::setPasswordRetype);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    if (edit) {
        auto* clear = new QPushButton(qv::localized("Clear Password"), sheet);
        // Dialog buttons are auto-default unless told otherwise and take over Return when focused.
        // Turning that off here and on Cancel leaves Return to Save, so it cannot clear the
        // password by accident.
        clear->setAutoDefault(false);
        connect(clear, &QPushButton::clicked, this, &SelectedSyncDocsViewController::clearPassword);
        buttons->addWidget(clear);
    }
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qv::localized("Cancel"), sheet);
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(qv::localized("Save"), sheet);
    save->setDefault(true);
    save->setEnabled(false);
    m_saveButtons.append(save);
    connect(cancel, &QPushButton::clicked, this, &SelectedSyncDocsViewController::cancelPasswordSheet);
    connect(save, &QPushButton::clicked, this, &SelectedSyncDocsViewController::savePassword);
    // Escape and the window's close button reject the dialog without a click on Cancel, so they
    // are sent the same way and the typed text is wiped then too.
    connect(sheet, &QDialog::rejected, this, &SelectedSyncDocsViewController::cancelPasswordSheet);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    sheet->resize(420, sheet->sizeHint().height());
    return sheet;
}

// Opens the sheet that fits the stored state: the edit sheet when a password exists, the create
// sheet when none does. Both are made on first use and kept for later calls.
void SelectedSyncDocsViewController::setPasswordAction()
{
    const auto document = databaseDocument();
    if (!document)
        return;
    if (!m_passwordCreateSheet)
        m_passwordCreateSheet = makePasswordSheet(false);
    if (!m_passwordEditSheet)
        m_passwordEditSheet = makePasswordSheet(true);
    for (const auto& field : m_passwordFields)
        if (field)
            field->clear();
    // Clearing a field emits textChanged only if it held text, so the three strings are also reset
    // directly. This recomputes the flags and leaves Save disabled when the sheet opens.
    setPasswordCurrent(QString());
    setPasswordNew(QString());
    setPasswordRetype(QString());
    if (!document->syncPasswordFromKeychain().isEmpty())
        m_passwordEditSheet->open();
    else
        m_passwordCreateSheet->open();
}

// Guards both saving and clearing. With nothing stored there is nothing to compare, so the create
// sheet passes. On a mismatch it shows an alert over the edit sheet and returns false; the callers
// then stop, leaving the sheet open with its text for another try.
bool SelectedSyncDocsViewController::checkCurrentPassword()
{
    const auto document = databaseDocument();
    const QString stored = document ? document->syncPasswordFromKeychain() : QString();
    if (stored.isEmpty() || m_passwordCurrent == stored)
        return true;
    AlertRequest request;
    request.messageText = qv::localized("Current Password Incorrect");
    request.informativeText = qv::localized("Please ensure you enter the current password correctly.");
    request.buttons = {qv::localized("OK")};
    request.sheetParent = m_passwordEditSheet.data();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
    return false;
}

void SelectedSyncDocsViewController::savePassword()
{
    const auto document = databaseDocument();
    if (!document || !m_arePasswordsEqual || !checkCurrentPassword())
        return;
    // The password is handed over before endPasswordSheets(), which empties m_passwordNew.
    document->setSyncPassword(m_passwordNew);
    // Served from now on (again, when it was not for want of a password).
    document->restartPeerSyncListener();
    m_setPasswordButton->setText(qv::localized("Change Sync Password"));
    endPasswordSheets();
}

// Needs only the current password; whatever stands in the two new password fields is ignored.
void SelectedSyncDocsViewController::clearPassword()
{
    const auto document = databaseDocument();
    if (!document || !checkCurrentPassword())
        return;
    document->deleteSyncPassword();
    // Without a password the document is not served at all, from this moment.
    document->restartPeerSyncListener();
    m_setPasswordButton->setText(qv::localized("Set Sync Password"));
    endPasswordSheets();
}

void SelectedSyncDocsViewController::cancelPasswordSheet()
{
    endPasswordSheets();
}

void SelectedSyncDocsViewController::endPasswordSheets()
{
    // Typed passwords are not kept past the sheet.
    for (const auto& field : m_passwordFields)
        if (field) {
            // Without the blocker each cleared field would run its setter and recompute the flags
            // again; they are brought up to date once, after the strings are emptied.
            const QSignalBlocker blocker(field);
            field->clear();
        }
    m_passwordCurrent.clear();
    m_passwordNew.clear();
    m_passwordRetype.clear();
    updateEncryptionKeyCurrentEqualToStored();
    updateEncryptionKeyEquality();
    for (QDialog* sheet : {m_passwordCreateSheet.data(), m_passwordEditSheet.data()})
        if (sheet && sheet->isVisible()) {
            // After Escape the dialog is already hidden and is skipped here. For a sheet still
            // open, done() would emit its closing signals, and blocking them keeps the close from
            // calling back into this page.
            const QSignalBlocker blocker(sheet);
            sheet->done(QDialog::Accepted);
        }
    // Saving or clearing has just restarted the listener, so the note about serving may have
    // changed; reloadPeers() refreshes it along with the list.
    reloadPeers();
}

// --- The browser sheet ---

SyncDocsBrowserViewController::SyncDocsBrowserViewController(QObject* parent) : QVBaseViewController(parent) {}

// Select starts disabled and is governed by tableViewSelectionDidChange() from then on. The
// problem label starts hidden, and its text can be selected so that the user can copy it.
QWidget* SyncDocsBrowserViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    auto* intro = new QLabel(qv::localized("Devices on your network that serve this document:"), view);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_peersTableView = nearbyPeerTable({qv::localized("Device"), qv::localized("User")}, view);
    layout->addWidget(m_peersTableView, 1);
    m_problemLabel = new QLabel(view);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problemLabel->hide();
    layout->addWidget(m_problemLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qv::localized("Cancel"), view);
    m_selectButton = new QPushButton(qv::localized("Select"), view);
    m_selectButton->setDefault(true);
    m_selectButton->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_selectButton);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &SyncDocsBrowserViewController::cancelAction);
    connect(m_selectButton, &QPushButton::clicked, this, &SyncDocsBrowserViewController::selectAction);
    connect(m_peersTableView, &QTableWidget::itemSelectionChanged, this,
            &SyncDocsBrowserViewController::tableViewSelectionDidChange);
    return view;
}

void SyncDocsBrowserViewController::viewDidLoad()
{
    reloadPeers();
    const auto document = databaseDocument();
    if (const auto manager = document ? document->peerManager() : nullptr) {
        // The list and the problem text depend on each other, since the problem is shown only
        // while the list is empty, so either signal reloads both. The connections end when this
        // controller is destroyed.
        connect(manager.get(), &PeerManager::availablePeersChanged, this, &SyncDocsBrowserViewController::reloadPeers);
        connect(manager.get(), &PeerManager::browsingProblemChanged, this, &SyncDocsBrowserViewController::reloadPeers);
    }
}

void SyncDocsBrowserViewController::reloadPeers()
{
    const auto document = databaseDocument();
    const auto manager = document ? document->peerManager() : nullptr;
    m_peers = manager ? manager->availablePeers().values() : QList<std::shared_ptr<QVPeer>>();
    m_peersTableView->setRowCount(int(m_peers.size()));
    for (int row = 0; row < m_peers.size(); ++row) {
        const auto& peer = m_peers.at(row);
        const QString service = peer->txtRecord().value(QStringLiteral("service"), peer->serviceName()).toString();
        // The device is what follows the first "@": "user@Studio" has it at index 4 and shows
        // "Studio". A name without "@" is shown whole, whereas QVPeer::deviceName() would give
        // "Unspecified".
        const qsizetype at = service.indexOf(QLatin1Char('@'));
        m_peersTableView->setItem(row, 0, nearbyTextItem(at >= 0 ? service.mid(at + 1) : service));
        m_peersTableView->setItem(row, 1, nearbyTextItem(peer->txtRecord().value(QStringLiteral("user")).toString()));
    }
    const QString problem = manager ? manager->browsingProblem() : QString();
    m_problemLabel->setText(problem.isEmpty() ? QString()
                                              : qv::localized("Nearby devices cannot be searched: %1").arg(problem));
    // A search problem is kept from view while devices are listed, as the user can still choose
    // one of them.
    m_problemLabel->setVisible(!problem.isEmpty() && m_peers.isEmpty());
    // Refilling can take away the selected row, so the flag and the Select button are recomputed
    // here without waiting for a selection signal.
    tableViewSelectionDidChange();
}

void SyncDocsBrowserViewController::tableViewSelectionDidChange()
{
    m_hasSelectedRows = !m_peersTableView->selectedItems().isEmpty();
    m_selectButton->setEnabled(m_hasSelectedRows);
}

void SyncDocsBrowserViewController::selectAction()
{
    const int row = m_peersTableView->currentRow();
    const auto document = databaseDocument();
    const auto manager = document ? document->peerManager() : nullptr;
    if (manager && m_hasSelectedRows && row >= 0 && row < m_peers.size()) {
        // A copy: choosing the peer changes the available ones, which refills m_peers.
        const std::shared_ptr<QVPeer> peer = m_peers.at(row);
        manager->selectPeer(peer); // saves the choice and pulls at once
    }
    // The response is passed on to QDialog::done(), where 1 is Accepted; Cancel's 0 is Rejected.
    emit sheetEnded(1);
}

void SyncDocsBrowserViewController::cancelAction()
{
    emit sheetEnded(0);
}
