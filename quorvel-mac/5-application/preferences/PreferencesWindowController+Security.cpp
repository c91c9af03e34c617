// The security pane: the document's password (kept in the keychain) and the encryption of its
// store with it.
#include "preferences/PreferencesWindowController.h"

#include "base/AlertPresenter.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/MGPreferencePanel.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainWindowController.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

Q_LOGGING_CATEGORY(lcPreferences, "quorvel.preferences")

namespace {

// A password field and its label come and go together: a label without its field asks for
// something the sheet gives no room to type.
void showSheetField(QDialog* sheet, const QString& which, bool shown)
{
    auto* form = sheet ? sheet->findChild<QFormLayout*>(QStringLiteral("fields")) : nullptr;
    auto* field = sheet ? sheet->findChild<QLineEdit*>(which) : nullptr;
    if (form && field)
        form->setRowVisible(field, shown);
}

// One hook shared by all controllers. As a local static it is built on first use, so it can be set
// at any point of start-up.
PreferencesWindowController::PreviousVersionRekey& previousVersionRekey()
{
    static PreferencesWindowController::PreviousVersionRekey rekey;
    return rekey;
}

// Readable on light and dark window colours alike.
QColor warningTextColour(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 118, 110)
                                                             : QColor(190, 20, 20);
}

// The document default that unlockAction writes after each successful change, true for encrypted
// and false for decrypted.
const QString kEncryptedKey = QStringLiteral("encrypted");

} // namespace

void PreferencesWindowController::setPreviousVersionRekey(PreviousVersionRekey rekey)
{
    previousVersionRekey() = std::move(rekey);
}

// Tells whether a hook was set. saveUpdatedKeyAction works without one and then skips that part.
bool PreferencesWindowController::hasPreviousVersionRekey()
{
    return bool(previousVersionRekey());
}

// Builds the pane and its three sheets once, and reads the document's state at that moment to
// label and enable the buttons. The entry sheet encrypts, the edit sheet changes a password, and
// the set sheet serves both a first password and decrypting, so it gets every field and hides the
// ones not needed when it opens.
void PreferencesWindowController::buildSecurityPane()
{
    QWidget* pane = m_preferencePanel->securitySettingsView();
    auto* layout = new QVBoxLayout(pane);
    auto* text = new QLabel(
        qv::localized("A password locks this document's window. Encrypting the document protects "
                      "its data on disk with the same password: without it nobody can open the "
                      "document, and a forgotten password cannot be recovered."),
        pane);
    text->setWordWrap(true);
    text->setMinimumWidth(420);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    m_setEncryptionKeyButton = new QPushButton(pane);
    m_encryptDatabaseButton = new QPushButton(qv::localized("Encrypt Document..."), pane);
    connect(m_setEncryptionKeyButton, &QPushButton::clicked, this, &PreferencesWindowController::setEncryptionKey);
    connect(m_encryptDatabaseButton, &QPushButton::clicked, this, &PreferencesWindowController::encryptDatabase);
    buttons->addWidget(m_setEncryptionKeyButton);
    buttons->addWidget(m_encryptDatabaseButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_enableTouchIDButton = new QCheckBox(qv::localized("Unlock with Touch ID"), pane);
    m_enableTouchIDButton->setVisible(false);
    layout->addWidget(m_enableTouchIDButton);
    layout->addStretch(1);

    auto document = m_databaseDocument.lock();
    // A null string means the keychain holds no password. The test is for null and not for empty,
    // as in setEncryptionKey and saveUpdatedKeyAction, so the three agree on whether a password
    // exists.
    const bool hasPassword = document && !document->masterKeyFromKeychain().isNull();
    const bool encrypted = document && document->isDatabaseEncrypted();
    m_setEncryptionKeyButton->setText(hasPassword || encrypted ? qv::localized("Change Password")
                                                               : qv::localized("Set Password..."));
    // A document without a password can't be encrypted from here yet; saveUpdatedKeyAction turns
    // the button on once the first password is set.
    m_encryptDatabaseButton->setEnabled(hasPassword || encrypted);

    m_masterKeyEntrySheet = makePasswordSheet(
        QStringLiteral("masterKeyEntrySheet"), qv::localized("Choose the password that encrypts this document."),
        {QStringLiteral("new"), QStringLiteral("retype")}, qv::localized("Encrypt"));
    m_masterKeySetSheet = makePasswordSheet(
        QStringLiteral("masterKeySetSheet"), qv::localized("Set a password for this document."),
        {QStringLiteral("current"), QStringLiteral("new"), QStringLiteral("retype")}, qv::localized("Save"));
    m_masterKeyEditSheet = makePasswordSheet(
        QStringLiteral("masterKeyEditSheet"), qv::localized("Change the password of this document."),
        {QStringLiteral("current"), QStringLiteral("new"), QStringLiteral("retype")}, qv::localized("Change"));
    connect(sheetConfirmButton(m_masterKeyEntrySheet), &QPushButton::clicked, this, &PreferencesWindowController::unlockAction);
    // The choice is made at the click and not when connecting, because the same sheet and button
    // serve both tasks in turn. m_setSheetDecrypts is set by the pane button that opened the
    // sheet.
    connect(sheetConfirmButton(m_masterKeySetSheet), &QPushButton::clicked, this, [this] {
        if (m_setSheetDecrypts)
            unlockAction();
        else
            saveUpdatedKeyAction();
    });
    connect(sheetConfirmButton(m_masterKeyEditSheet), &QPushButton::clicked, this, &PreferencesWindowController::saveUpdatedKeyAction);
    // The rejected signal covers the Cancel button as well as the Escape key, so each way out runs
    // the same clean-up.
    connect(m_masterKeyEntrySheet, &QDialog::rejected, this, &PreferencesWindowController::cancelUnlockAction);
    connect(m_masterKeySetSheet, &QDialog::rejected, this, &PreferencesWindowController::cancelSetKeyAction);
    connect(m_masterKeyEditSheet, &QDialog::rejected, this, &PreferencesWindowController::cancelUpdateKeyAction);
}

// Builds a sheet whose parts are found again by object name: "heading", "fields", "hint",
// "cancel", "confirm" and the names in the field list. Renaming one here breaks the look-ups
// elsewhere without a compile error. The window owns the sheet.
QDialog* PreferencesWindowController::makePasswordSheet(const QString& name, const QString& title,
                                                        const QStringList& fields,
                                                        const QString& confirmTitle)
{
    auto* sheet = new QDialog(m_window, Qt::Sheet);
    sheet->setObjectName(name);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    auto* heading = new QLabel(title, sheet);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* form = new QFormLayout;
    // showSheetField looks the form layout up by this name to hide or show whole rows.
    form->setObjectName(QStringLiteral("fields"));
    const QHash<QString, QString> labels{{QStringLiteral("current"), qv::localized("Current password:")},
                                         {QStringLiteral("new"), qv::localized("New password:")},
                                         {QStringLiteral("retype"), qv::localized("Retype password:")}};
    for (const QString& which : fields) {
        auto* field = new QLineEdit(sheet);
        field->setObjectName(which);
        field->setEchoMode(QLineEdit::Password);
        field->setMinimumWidth(220);
        // Each field feeds one of the three password members as it is typed. The same members
        // serve all sheets, which works because clearPasswords empties them before a sheet opens
        // and when it ends.
        if (which == QLatin1String("current"))
            connect(field, &QLineEdit::textChanged, this, &PreferencesWindowController::setEncryptionKeyCurrent);
        else if (which == QLatin1String("new"))
            connect(field, &QLineEdit::textChanged, this, &PreferencesWindowController::setEncryptionKeyNew);
        else
            connect(field, &QLineEdit::textChanged, this, &PreferencesWindowController::setEncryptionKeyRetype);
        form->addRow(labels.value(which), field);
    }
    layout->addLayout(form);
    auto* hint = new QLabel(sheet);
    hint->setObjectName(QStringLiteral("hint"));
    QPalette palette = hint->palette();
    // The hint starts empty; updateSheetHints fills it when the two new passwords differ.
    palette.setColor(QPalette::WindowText, warningTextColour(hint->palette()));
    hint->setPalette(palette);
    layout->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qv::localized("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    auto* confirm = new QPushButton(confirmTitle, sheet);
    confirm->setObjectName(QStringLiteral("confirm"));
    // Return confirms the sheet, but only while the button is enabled. It starts disabled and
    // updateSheetHints decides from then on.
    confirm->setDefault(true);
    confirm->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    return sheet;
}

// Finds a field by the name makePasswordSheet gave it. The result is null for a missing sheet or
// for a field that sheet was built without.
QLineEdit* PreferencesWindowController::sheetField(QDialog* sheet, const QString& which) const
{
    return sheet ? sheet->findChild<QLineEdit*>(which) : nullptr;
}

QPushButton* PreferencesWindowController::sheetConfirmButton(QDialog* sheet) const
{
    return sheet ? sheet->findChild<QPushButton*>(QStringLiteral("confirm")) : nullptr;
}

// --- Flags ---

void PreferencesWindowController::setEncryptionKeyCurrent(const QString& key)
{
    m_encryptionKeyCurrent = key;
    updateEncryptionKeyCurrentEqualToStored();
}

void PreferencesWindowController::setEncryptionKeyNew(const QString& key)
{
    m_encryptionKeyNew = key;
    updateEncryptionKeyEquality();
}

void PreferencesWindowController::setEncryptionKeyRetype(const QString& key)
{
    m_encryptionKeyRetype = key;
    updateEncryptionKeyEquality();
}

// Works out whether the new password may be used, then refreshes the sheets. Blanks are trimmed
// for the emptiness test alone: three spaces typed twice are refused, while " a " typed twice is
// accepted and kept with its spaces.
void PreferencesWindowController::updateEncryptionKeyEquality()
{
    // A blank password would remove the key while the document counts as encrypted.
    m_areEncryptionKeysEqual = !m_encryptionKeyNew.trimmed().isEmpty() &&
                               !m_encryptionKeyRetype.isEmpty() &&
                               m_encryptionKeyNew == m_encryptionKeyRetype;
    updateSheetHints();
}

// Compares with the key the document holds in memory, not with the keychain. A missing document or
// an empty stored key gives false, so an empty entry can never match a store without a key.
void PreferencesWindowController::updateEncryptionKeyCurrentEqualToStored()
{
    auto document = m_databaseDocument.lock();
    const QString stored = document ? document->encryptionKey() : QString();
    m_isCurrentEncryptionKeyEqualToStored =
        !m_encryptionKeyCurrent.isEmpty() && !stored.isEmpty() && m_encryptionKeyCurrent == stored;
    updateSheetHints();
}

// Brings the hint and the confirm button of all three sheets in line with the flags. It must run
// after any change to the passwords, the flags or m_setSheetDecrypts, as nothing else enables the
// buttons.
void PreferencesWindowController::updateSheetHints()
{
    // An empty retype field isn't a mismatch yet, so no warning shows before the user gets there.
    // With "abc" typed above, "ab" below shows the hint and "abc" removes it.
    const bool mismatch = !m_encryptionKeyRetype.isEmpty() && m_encryptionKeyNew != m_encryptionKeyRetype;
    const QString hint = mismatch ? qv::localized("The passwords don’t match.") : QString();
    for (QDialog* sheet : {m_masterKeyEntrySheet.data(), m_masterKeySetSheet.data(), m_masterKeyEditSheet.data()}) {
        if (!sheet)
            continue;
        // Decrypting hides the new and retype fields, so a hint about them would make no sense
        // there.
        if (auto* label = sheet->findChild<QLabel*>(QStringLiteral("hint")))
            label->setText(sheet == m_masterKeySetSheet && m_setSheetDecrypts ? QString() : hint);
    }
    if (auto* confirm = sheetConfirmButton(m_masterKeyEntrySheet))
        confirm->setEnabled(m_areEncryptionKeysEqual);
    // The set sheet has two rules: decrypting needs the current password to match, a first
    // password needs the two new ones to be equal.
    if (auto* confirm = sheetConfirmButton(m_masterKeySetSheet))
        confirm->setEnabled(m_setSheetDecrypts ? m_isCurrentEncryptionKeyEqualToStored : m_areEncryptionKeysEqual);
    if (auto* confirm = sheetConfirmButton(m_masterKeyEditSheet))
        confirm->setEnabled(m_areEncryptionKeysEqual); // the current one is checked on confirm
}

// Empties the fields and the members of all sheets together and drops both flags, which leaves
// every confirm button disabled.
void PreferencesWindowController::clearPasswords()
{
    for (QDialog* sheet : {m_masterKeyEntrySheet.data(), m_masterKeySetSheet.data(), m_masterKeyEditSheet.data()}) {
        if (!sheet)
            continue;
        for (QLineEdit* field : sheet->findChildren<QLineEdit*>()) {
            // Without the blocker each clear() would send textChanged and run the setters and the
            // hint update again for half-cleared values. As the setters don't run, the flags are
            // reset by hand below.
            const QSignalBlocker blocker(field);
            field->clear();
        }
    }
    m_encryptionKeyCurrent.fill(QChar(0));
    m_encryptionKeyNew.fill(QChar(0));
    m_encryptionKeyRetype.fill(QChar(0));
    m_encryptionKeyCurrent.clear();
    m_encryptionKeyNew.clear();
    m_encryptionKeyRetype.clear();
    m_areEncryptionKeysEqual = false;
    m_isCurrentEncryptionKeyEqualToStored = false;
    updateSheetHints();
}

// The common way out for all sheets. Anything still needed from the typed passwords must be copied
// before this call, because it clears them.
void PreferencesWindowController::endSheet(QDialog* sheet, int code)
{
    if (!sheet)
        return;
    // The typed passwords leave memory with the sheet, whichever way it ends.
    clearPasswords();
    // done(0) sends rejected, which leads back here through the cancel action; the sheet is hidden
    // by then, so this test ends the loop. It also covers a sheet the user cancelled, which Qt has
    // already hidden. Code 1 means accepted and triggers no cancel action.
    if (sheet->isVisible())
        sheet->done(code);
}

// --- Buttons of the pane ---

void PreferencesWindowController::setEncryptionKey()
{
    clearPasswords();
    auto document = m_databaseDocument.lock();
    if (!document)
        return;
    if (!document->masterKeyFromKeychain().isNull() || document->isDatabaseEncrypted()) {
        m_masterKeyEditSheet->open();
        return;
    }
    // Set before updateSheetHints and before the sheet opens: the confirm rule, the hint and the
    // click handler all read it.
    m_setSheetDecrypts = false;
    // There is no earlier password to ask for, so that row goes. All three rows are set each time
    // because an earlier decrypt may have left them the other way round.
    showSheetField(m_masterKeySetSheet, QStringLiteral("current"), false);
    showSheetField(m_masterKeySetSheet, QStringLiteral("new"), true);
    showSheetField(m_masterKeySetSheet, QStringLiteral("retype"), true);
    // The heading and button text are set again as well, since encryptDatabase changes them on
    // this same sheet.
    if (auto* heading = m_masterKeySetSheet->findChild<QLabel*>(QStringLiteral("heading")))
        heading->setText(qv::localized("Set a password for this document."));
    sheetConfirmButton(m_masterKeySetSheet)->setText(qv::localized("Save"));
    updateSheetHints();
    m_masterKeySetSheet->open();
}

// Opens the sheet for the opposite of the present state: the entry sheet to encrypt, the set sheet
// with only the current password to decrypt. The work itself waits for the confirm button and
// happens in unlockAction.
void PreferencesWindowController::encryptDatabase()
{
    clearPasswords();
    auto document = m_databaseDocument.lock();
    if (!document)
        return;
    if (!document->isDatabaseEncrypted()) {
        m_masterKeyEntrySheet->open();
        return;
    }
    // Decrypting removes the protection for good: only who knows the password may.
    m_setSheetDecrypts = true;
    showSheetField(m_masterKeySetSheet, QStringLiteral("current"), true);
    showSheetField(m_masterKeySetSheet, QStringLiteral("new"), false);
    showSheetField(m_masterKeySetSheet, QStringLiteral("retype"), false);
    if (auto* heading = m_masterKeySetSheet->findChild<QLabel*>(QStringLiteral("heading")))
        heading->setText(qv::localized("Enter the current password to decrypt this document."));
    sheetConfirmButton(m_masterKeySetSheet)->setText(qv::localized("Decrypt"));
    updateSheetHints();
    m_masterKeySetSheet->open();
}

// Reached after the sheet was rejected, so what is left for endSheet to do is clear the passwords.
void PreferencesWindowController::cancelUnlockAction()
{
    endSheet(m_masterKeyEntrySheet, 0);
}

void PreferencesWindowController::cancelSetKeyAction()
{
    endSheet(m_masterKeySetSheet, 0);
}

void PreferencesWindowController::cancelUpdateKeyAction()
{
    endSheet(m_masterKeyEditSheet, 0);
}

// Shows a warning without waiting for an answer. With a sheetParent the alert is tied to that
// widget, as when the edit sheet stays open after a wrong password.
void PreferencesWindowController::showWarning(const QString& message, const QString& informative,
                                              QWidget* sheetParent)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = {qv::localized("OK")};
    request.sheetParent = sheetParent;
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

void PreferencesWindowController::showInformation(const QString& message, const QString& informative)
{
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = {qv::localized("OK")};
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// Changes the key of the open store; an empty key removes the encryption. Callers stop
// synchronising first. On failure the background connection is opened again, but on success it
// stays closed and the caller must either open it with the new key or reopen the document.
bool PreferencesWindowController::rekeyMainConnection(const QString& newKey, QVError* error)
{
    auto document = m_databaseDocument.lock();
    auto database = document ? document->couchDatabase() : nullptr;
    if (!database) {
        // No document and no open store end the same way, with an error the caller can log.
        QVError::set(error, QStringLiteral("Preferences"), 1, QStringLiteral("The store is not open"));
        return false;
    }
    // The store refuses a new key while another connection is open.
    document->closeBackgroundDatabase();
    if (database->changeEncryptionKey(newKey, error))
        return true;
    document->createBackgroundManager(document->fileURL());
    return false;
}

// Closes the document and asks for it to be opened again through a notification. Callers must not
// touch members afterwards, as the controller may be gone.
void PreferencesWindowController::reopenDocument()
{
    auto document = m_databaseDocument.lock();
    if (!document)
        return;
    // Copied while the document is still open, because the posted task has nothing else to go by.
    const QUrl url = document->fileURL();
    // Closing the window closes the document and, with it, this sheet and its controller.
    if (DocumentWindow* main = document->mainWindowController())
        main->close();
    else
        document->close();
    // Posted to the queue so that the opening starts after the present call has returned. The task
    // captures the URL and not this, so it still works once the controller has been destroyed.
    qv::DispatchQueue::main().async([url] {
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::openDocument, nullptr,
                                                     {{QVAppNotifications::docURLKey, url}});
    });
}

// --- Encrypt and decrypt ---

void PreferencesWindowController::unlockAction()
{
    auto document = m_databaseDocument.lock();
    if (!document)
        return;
    auto defaults = document->documentDefaults();
    const bool decrypt = document->isDatabaseEncrypted();
    // The same conditions that enable the buttons, tested again so that no key change starts
    // without them: the right current password to decrypt, two equal new ones to encrypt.
    if (decrypt ? !m_isCurrentEncryptionKeyEqualToStored : !m_areEncryptionKeysEqual)
        return;
    QDialog* sheet = decrypt ? m_masterKeySetSheet.data() : m_masterKeyEntrySheet.data();
    // Taken before endSheet, which clears m_encryptionKeyNew. Decrypting passes an empty key.
    const QString newKey = decrypt ? QString() : m_encryptionKeyNew;
    m_progress->progressIndicator()->setRange(0, 0);
    m_progress->progressLabel()->setText(decrypt ? qv::localized("Decrypting...")
                                                 : qv::localized("Encrypting..."));
    m_progress->beginSheet();
    // Synchronising is stopped before the key changes, if a hook for it was set.
    if (const auto& stop = QVDatabaseDocument::hooks().stopSync)
        stop(*document);
    QVError error;
    const bool ok = rekeyMainConnection(newKey, &error);
    m_progress->endSheet();
    // The sheet ends on success and failure alike, so the alerts below belong to no sheet.
    endSheet(sheet, 1);
    if (!ok) {
        qCWarning(lcPreferences).noquote() << "The key change failed:" << error.description();
        if (decrypt)
            showWarning(qv::localized("Decryption Failed"),
                        qv::localized("Your document was not decrypted. Please close and reopen this "
                                      "document and try again."),
                        nullptr);
        else
            showWarning(qv::localized("Encryption Failed"),
                        qv::localized("Your document was not encrypted."), nullptr);
        return;
    }
    // From here the store already has the new key, so the document's own record has to follow
    // before anything else reads it.
    document->setEncryptionKey(newKey);
    document->setIsDatabaseEncrypted(!decrypt);
    if (decrypt) {
        qCInfo(lcPreferences) << "decryption succeeded!";
        document->setDocumentIsLocked(false);
        if (defaults)
            defaults->setBool(false, kEncryptedKey);
        m_encryptDatabaseButton->setText(qv::localized("Encrypt Document..."));
        // The keychain entry goes last, after the store can be opened without it. Had the key
        // change failed, the method would have returned with the entry still in place.
        document->deleteMasterKey();
    } else {
        qCInfo(lcPreferences) << "encryption succeeded!";
        if (defaults)
            defaults->setBool(true, kEncryptedKey);
        m_encryptDatabaseButton->setText(qv::localized("Decrypt Document..."));
        // A failure here is logged and doesn't stop the rest: the store is encrypted by now, and
        // the password the user typed is what opens it.
        if (!document->setMasterKey(newKey))
            qCWarning(lcPreferences) << "The password could not be kept in the keychain";
    }
    showInformation(decrypt ? qv::localized("Decryption Succeeded") : qv::localized("Encryption Succeeded"),
                    qv::localized("This document will now close and reopen."));
    reopenDocument();
}

// --- First and changed passwords ---

void PreferencesWindowController::saveUpdatedKeyAction()
{
    auto document = m_databaseDocument.lock();
    if (!document || !m_areEncryptionKeysEqual)
        return;
    const bool encrypted = document->isDatabaseEncrypted();
    QString old = document->masterKeyFromKeychain();
    // A keychain that lost the item still has a store opened with a password.
    if (old.isNull() && encrypted)
        old = document->encryptionKey();
    // Copied because endSheet clears the member, and the background task further down still needs
    // the value.
    const QString newKey = m_encryptionKeyNew;
    // No password in the keychain and no encrypted store: this is the first one, so there is no
    // current password to check. The pane's buttons change at once, since the document isn't
    // reopened here.
    if (old.isNull()) {
        document->setMasterKey(newKey);
        endSheet(m_masterKeySetSheet, 1);
        m_setEncryptionKeyButton->setText(qv::localized("Change Password"));
        m_encryptDatabaseButton->setEnabled(true);
        return;
    }
    // The edit sheet enables its button without looking at the current password, so the check
    // falls here. The sheet stays open with the typed text for another try.
    if (m_encryptionKeyCurrent != old) {
        showWarning(qv::localized("Current Password Incorrect"),
                    qv::localized("Please ensure you enter the current password correctly."),
                    m_masterKeyEditSheet);
        return;
    }
    // An unencrypted store holds no key to change. With "a" in the keychain, "a" typed as current
    // and "b" as new, only the keychain entry becomes "b".
    if (old.isEmpty() || !encrypted) {
        document->setMasterKey(newKey);
        endSheet(m_masterKeyEditSheet, 1);
        return;
    }
    // The store takes the new key first; the keychain follows only once the store opens with it.
    m_progress->progressIndicator()->setRange(0, 0);
    m_progress->progressLabel()->setText(qv::localized("Re-encrypting Document"));
    m_progress->beginSheet();
    const auto& hooks = QVDatabaseDocument::hooks();
    if (hooks.stopSync)
        hooks.stopSync(*document);
    QVError error;
    const bool ok = rekeyMainConnection(newKey, &error);
    if (ok) {
        // The document gets the new key before its background connection is opened again, so that
        // anything reading the key from it finds the one the store now has. On failure
        // rekeyMainConnection has already opened that connection again.
        document->setEncryptionKey(newKey);
        document->createBackgroundManager(document->fileURL());
        if (!document->setMasterKey(newKey))
            qCWarning(lcPreferences) << "The new password could not be kept in the keychain";
    }
    // The stop latched the providers; a set-up clears it and serves the store again.
    if (hooks.setupSync)
        hooks.setupSync(*document);
    if (!ok) {
        qCWarning(lcPreferences).noquote() << "The key change failed:" << error.description();
        m_progress->endSheet();
        endSheet(m_masterKeyEditSheet, 1);
        showWarning(qv::localized("Password Not Changed"),
                    qv::localized("The document could not be re-encrypted with the new password. "
                                  "Its current password still opens it."),
                    nullptr);
        return;
    }
    // The sheet closes now, but the progress panel stays up until the background task below has
    // finished.
    endSheet(m_masterKeyEditSheet, 1);
    // The previous version's store, when encrypted, follows on a background queue.
    QPointer<PreferencesWindowController> self(this);
    // A copy, so the task doesn't depend on the shared hook while it runs on another thread.
    auto rekey = previousVersionRekey();
    qv::DispatchQueue::global().async([self, rekey, newKey] {
        if (rekey)
            rekey(newKey);
        // Back to the main queue because the panel is a widget. The pointer is tested there, as
        // the window may have closed while the hook was running; without a hook the panel ends by
        // this same path.
        qv::DispatchQueue::main().async([self] {
            if (self)
                self->m_progress->endSheet();
        });
    });
}
