/*
 * Drives the password and encryption controls of the preferences window as a user would: click a
 * button, type into the sheet it opens, confirm. Each outcome is then checked where it has to
 * hold: the keychain entry, the flag in the package, the alerts shown, and the store itself,
 * opened through a separate connection. Encrypting and decrypting close the document, so the tests
 * drain events and open the package again before going on. Changing the password of an encrypted
 * store leaves the document open.
 */
#include "PreferencesFixture.h"

#include "base/ProgressPanelWindowController.h"
#include "base/QVAppNotifications.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/lock/MasterKeyEntryViewController.h"

#include "docstore/Manager.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

class SecurityTest : public PreferencesFixture
{
protected:
    QString keychainPassword() const
    {
        // A null result means no entry, an empty one means a stored empty password; the tests rely
        // on telling them apart.
        return QVKeychainUtils::passwordForService(documentID, QStringLiteral("masterKey"));
    }

    bool storedEncryptedFlag() const
    {
        // Reads the property list in the package through a fresh object, so it sees what was
        // written to disk and works while the document is closed.
        return QVUserDefaults(QUrl::fromLocalFile(packageURL(QStringLiteral("Prefs")).toLocalFile() +
                                                  QStringLiteral("/DocumentProperties.plist")))
            .boolForKey(QStringLiteral("encrypted"));
    }

    // Whether a connection of its own opens the store with `key`.
    bool storeOpensWith(const QString& key) const
    {
        docstore::Manager manager(packageURL(QStringLiteral("Prefs")).toLocalFile());
        QVError error;
        // The result is reduced to a bool and the manager closed before returning, because a
        // connection left open would make a later key change fail.
        const bool opened = bool(manager.databaseNamed(documentID, key, &error));
        manager.close();
        return opened;
    }

    // Types into the sheet's fields ("current", "new", "retype") and answers the confirm button's
    // enabled state.
    bool type(QDialog* sheet, const QStringList& whichAndText)
    {
        // Takes pairs of field name and text. Fields not named keep their text, so a test can
        // correct one field and confirm again. The lookup goes through prefs, which must be set
        // first.
        for (int i = 0; i + 1 < whichAndText.size(); i += 2)
            prefs->sheetField(sheet, whichAndText.at(i))->setText(whichAndText.at(i + 1));
        return prefs->sheetConfirmButton(sheet)->isEnabled();
    }

    // The window's lock view, given `key`.
    bool unlockWith(const QString& key)
    {
        auto* lock = qobject_cast<MainWindowController*>(document->mainWindowController())->masterKeyEntryViewController();
        // No lock view gives the same answer as a wrong key.
        if (!lock)
            return false;
        lock->view()->findChild<QLineEdit*>()->setText(key);
        lock->checkKey();
        return lock->isValid();
    }

    // Encrypts with `key` through the pane, then reopens and unlocks the document.
    void encryptAndReopen(const QString& key)
    {
        // Needs a password already stored, since the encrypt button is disabled without one, and a
        // store not yet encrypted. A failed assertion here leaves only this helper, so the caller
        // has to check HasFatalFailure() itself.
        auto* p = makePrefs();
        p->encryptDatabaseButton()->click();
        ASSERT_TRUE(type(p->masterKeyEntrySheet(), {"new", key, "retype", key}));
        p->sheetConfirmButton(p->masterKeyEntrySheet())->click();
        ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
        drain();
        document = open(QStringLiteral("Prefs"));
        ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Locked);
        ASSERT_TRUE(unlockWith(key));
    }

    void SetUp() override
    {
        PreferencesFixture::SetUp();
        documentID = document->documentID();
    }

    // Names both the keychain entry and the database in the store. Kept apart from the document so
    // the helpers still work once that is closed.
    QString documentID;
};

// Passwords on an unencrypted store live only in the keychain: none, then "alpha", then "beta"
// after one wrong attempt, then "gamma" over a stored empty one.
TEST_F(SecurityTest, AFirstPasswordThenAChangeThatNeedsTheCurrentOne)
{
    auto* p = makePrefs();
    // isVisibleTo() asks whether the widget would show if the window did, so the preferences
    // window need not be on screen.
    EXPECT_FALSE(p->enableTouchIDButton()->isVisibleTo(p->window()));
    EXPECT_FALSE(p->encryptDatabaseButton()->isEnabled());
    // Nothing typed matches the key of a store that has none.
    for (const char* typed : {"", "x"}) {
        p->setEncryptionKeyCurrent(QString::fromLatin1(typed));
        EXPECT_FALSE(p->isCurrentEncryptionKeyEqualToStored());
    }

    p->setEncryptionKeyButton()->click();
    QDialog* set = p->masterKeySetSheet();
    ASSERT_TRUE(set->isVisible());
    // Each label shows only with its field: no "Current password:" without a field to type in.
    const auto labelShown = [set](QLineEdit* field) {
        // The label is found through its buddy. A field without one counts as unlabelled, so a
        // visible field lacking its label fails as well.
        for (QLabel* label : set->findChildren<QLabel*>())
            if (label->buddy() == field)
                return label->isVisibleTo(set);
        return false;
    };
    for (const char* which : {"current", "new", "retype"}) {
        QLineEdit* field = p->sheetField(set, which);
        EXPECT_EQ(labelShown(field), field->isVisibleTo(set)) << which;
    }
    EXPECT_FALSE(p->sheetField(set, "current")->isVisibleTo(set));
    EXPECT_TRUE(p->sheetField(set, "new")->isVisibleTo(set));
    // Confirming takes two equal entries that are not blank: three spaces typed twice do match,
    // yet the button stays disabled.
    const struct
    {
        const char* typed;
        const char* retyped;
        bool confirm;
    } cases[] = {{"alpha", "", false}, {"alpha", "alph", false}, {"   ", "   ", false}, {"alpha", "alpha", true}};
    for (const auto& c : cases)
        EXPECT_EQ(type(set, {"new", c.typed, "retype", c.retyped}), c.confirm) << c.typed << "/" << c.retyped;
    p->sheetConfirmButton(set)->click();
    EXPECT_EQ(keychainPassword(), QStringLiteral("alpha"));
    EXPECT_FALSE(set->isVisible());
    EXPECT_EQ(p->setEncryptionKeyButton()->text(), QStringLiteral("Change Password"));
    EXPECT_TRUE(p->encryptDatabaseButton()->isEnabled());
    // The typed passwords went with the sheet.
    EXPECT_TRUE(p->encryptionKeyNew().isEmpty());
    EXPECT_TRUE(p->encryptionKeyRetype().isEmpty());
    EXPECT_TRUE(p->sheetField(set, "new")->text().isEmpty());

    // With a password stored, the same button opens the edit sheet, which also asks for the
    // current one.
    p->setEncryptionKeyButton()->click();
    QDialog* edit = p->masterKeyEditSheet();
    ASSERT_TRUE(edit->isVisible());
    // A wrong current password does not disable this button; it is refused only on confirming. The
    // sheet then stays open with "beta" still in both fields, so only the current password is
    // typed again below.
    ASSERT_TRUE(type(edit, {"current", "wrong", "new", "beta", "retype", "beta"}));
    p->sheetConfirmButton(edit)->click();
    EXPECT_EQ(alerts->messages(), QStringList{"Current Password Incorrect"});
    EXPECT_EQ(keychainPassword(), QStringLiteral("alpha"));
    EXPECT_TRUE(edit->isVisible());
    type(edit, {"current", "alpha"});
    p->sheetConfirmButton(edit)->click();
    EXPECT_EQ(keychainPassword(), QStringLiteral("beta"));
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(p->encryptionKeyCurrent().isEmpty());
    // Setting or changing a password does not encrypt anything by itself.
    EXPECT_FALSE(document->isDatabaseEncrypted());

    // A stored empty password is replaced with nothing typed as the current one.
    ASSERT_TRUE(document->setMasterKey(QString()));
    // Empty but not null: the entry exists, so this is still a change of password and the edit
    // sheet opens.
    ASSERT_TRUE(keychainPassword().isEmpty() && !keychainPassword().isNull());
    p->setEncryptionKeyButton()->click();
    ASSERT_TRUE(type(edit, {"new", "gamma", "retype", "gamma"}));
    p->sheetConfirmButton(edit)->click();
    EXPECT_EQ(keychainPassword(), QStringLiteral("gamma"));
    EXPECT_FALSE(p->encryptingProgressSheet()->window()->isVisible());
}

// A full round trip: "alpha" is stored, encrypting with "s3cret" replaces it, the reopened
// document is locked until given "s3cret", and decrypting removes the password altogether.
TEST_F(SecurityTest, EncryptingLocksTheReopenedDocumentAndDecryptingNeedsThePassword)
{
    ASSERT_TRUE(document->setMasterKey(QStringLiteral("alpha")));
    // Observing starts before the click, since the request to reopen is posted in the course of
    // encrypting.
    Recorder reopen(QVAppNotifications::openDocument);
    int syncStops = 0;
    QVDatabaseDocument::Hooks hooks;
    hooks.stopSync = [&](QVDatabaseDocument&) { ++syncStops; };
    QVDatabaseDocument::setHooks(hooks);
    // Opened as the program opens it: a sheet on the document window, which goes with it.
    PreferencesWindowController::registerSheet();
    auto* main = qobject_cast<MainWindowController*>(document->mainWindowController());
    ASSERT_TRUE(main->performCommand(MainWindowCommands::showPreferencesWindow));
    ASSERT_TRUE(main->prefsWindow());
    // The main window made this controller, not makePrefs(), so prefs is pointed at it for type()
    // to work.
    prefs = main->prefsWindow()->findChild<PreferencesWindowController*>();
    auto* p = prefs.data();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->encryptDatabaseButton()->text(), QStringLiteral("Encrypt Document..."));
    p->encryptDatabaseButton()->click();
    QDialog* entry = p->masterKeyEntrySheet();
    ASSERT_TRUE(entry->isVisible());
    // First the second field is empty, then it differs; "s3cret" stays in the first field
    // throughout, so correcting the second is enough later.
    EXPECT_FALSE(type(entry, {"new", "s3cret"}));
    EXPECT_FALSE(type(entry, {"retype", "other"}));
    // The confirm reads what was typed twice, never one field alone.
    p->unlockAction();
    EXPECT_FALSE(document->isDatabaseEncrypted());
    ASSERT_TRUE(type(entry, {"retype", "s3cret"}));
    // Taken before confirming, which closes the document.
    const QUrl url = document->fileURL();
    p->sheetConfirmButton(entry)->click();
    // The sheet factory is static, so it is removed here rather than left to later tests.
    MainWindowController::setSheetFactory(QStringLiteral("PreferencesWindow"), {});
    EXPECT_EQ(alerts->messages(), QStringList{"Encryption Succeeded"});
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().style, AlertRequest::Informational) << "a success, not a warning";
    EXPECT_GE(syncStops, 1);
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
    EXPECT_EQ(keychainPassword(), QStringLiteral("s3cret"));
    EXPECT_TRUE(storedEncryptedFlag());
    // Runs the deferred deletion of the document window; p dangles from here until it is set
    // again.
    drain();
    EXPECT_FALSE(prefs); // went with the document window
    ASSERT_EQ(reopen.posts.size(), 1);
    EXPECT_EQ(reopen.posts.first().userInfo.value(QVAppNotifications::docURLKey).toUrl(), url);

    document = open(QStringLiteral("Prefs"));
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Locked);
    EXPECT_TRUE(qobject_cast<MainWindowController*>(document->mainWindowController())->isShowingLockedView());
    // The password from before encryption must not open the store, only the one typed into the
    // sheet.
    EXPECT_FALSE(unlockWith(QStringLiteral("alpha")));
    ASSERT_TRUE(unlockWith(QStringLiteral("s3cret")));
    // Shows that the store itself is encrypted and not merely flagged so: it refuses a connection
    // without the key.
    EXPECT_FALSE(storeOpensWith(QString()));

    alerts->clear();
    p = makePrefs();
    EXPECT_EQ(p->encryptDatabaseButton()->text(), QStringLiteral("Decrypt Document..."));
    p->encryptDatabaseButton()->click();
    // Decrypting reuses the sheet for a first password, this time with only the current field
    // showing.
    QDialog* decrypt = p->masterKeySetSheet();
    ASSERT_TRUE(decrypt->isVisible());
    EXPECT_TRUE(p->sheetField(decrypt, "current")->isVisibleTo(decrypt));
    EXPECT_FALSE(p->sheetField(decrypt, "new")->isVisibleTo(decrypt));
    // Unlike in the edit sheet, a wrong password here keeps the button disabled. Calling the
    // action directly must be refused too.
    EXPECT_FALSE(type(decrypt, {"current", "wrong"}));
    p->unlockAction();
    EXPECT_TRUE(document->isDatabaseEncrypted());
    ASSERT_TRUE(type(decrypt, {"current", "s3cret"}));
    p->sheetConfirmButton(decrypt)->click();
    EXPECT_EQ(alerts->messages(), QStringList{"Decryption Succeeded"});
    EXPECT_EQ(alerts->requests().last().style, AlertRequest::Informational);
    // Null, not empty: the entry is gone, so the document reopens below without a lock.
    EXPECT_TRUE(keychainPassword().isNull());
    EXPECT_FALSE(storedEncryptedFlag());
    drain();
    document = open(QStringLiteral("Prefs"));
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    EXPECT_FALSE(document->documentIsLocked());
}

// Changing the password of an encrypted store has to move the store, the keychain and the open
// document to the new key together, or leave all three on the old one.
TEST_F(SecurityTest, AChangedPasswordReKeysTheStoreAndAFailedReKeyChangesNothing)
{
    ASSERT_TRUE(document->setMasterKey(QStringLiteral("alpha")));
    encryptAndReopen(QStringLiteral("s3cret"));
    if (HasFatalFailure())
        return;
    alerts->clear();

    // Another connection keeps the store from taking a new key.
    auto* p = makePrefs();
    {
        // The block limits both the expected warning and the second connection to the attempt that
        // has to fail.
        qvtest::ExpectWarning logged(QStringLiteral("The key change failed"));
        docstore::Manager other(document->fileURL().toLocalFile());
        ASSERT_TRUE(other.databaseNamed(documentID, QStringLiteral("s3cret")));
        p->setEncryptionKeyButton()->click();
        ASSERT_TRUE(type(p->masterKeyEditSheet(), {"current", "s3cret", "new", "n3w", "retype", "n3w"}));
        p->sheetConfirmButton(p->masterKeyEditSheet())->click();
        // Releases the store, so the checks and the second attempt below are not blocked.
        other.close();
    }
    EXPECT_EQ(alerts->messages(), QStringList{"Password Not Changed"});
    EXPECT_EQ(keychainPassword(), QStringLiteral("s3cret"));
    EXPECT_EQ(document->encryptionKey(), QStringLiteral("s3cret"));
    // The background connection must be there after a failed change as well as after a successful
    // one.
    EXPECT_TRUE(document->backgroundDatabase());
    EXPECT_TRUE(storeOpensWith(QStringLiteral("s3cret")));
    EXPECT_FALSE(storeOpensWith(QStringLiteral("n3w")));

    alerts->clear();
    p->setEncryptionKeyButton()->click();
    ASSERT_TRUE(type(p->masterKeyEditSheet(), {"current", "s3cret", "new", "n3w", "retype", "n3w"}));
    p->sheetConfirmButton(p->masterKeyEditSheet())->click();
    EXPECT_TRUE(alerts->messages().isEmpty());
    EXPECT_EQ(keychainPassword(), QStringLiteral("n3w"));
    EXPECT_EQ(document->encryptionKey(), QStringLiteral("n3w"));
    EXPECT_TRUE(document->backgroundDatabase());
    // The progress sheet may close only after more events have run, so its end is waited for
    // before separate connections try the keys.
    EXPECT_TRUE(waitFor([&] { return !p->encryptingProgressSheet()->window()->isVisible(); }));
    EXPECT_TRUE(storeOpensWith(QStringLiteral("n3w")));
    EXPECT_FALSE(storeOpensWith(QStringLiteral("s3cret")));
    // The document still works on the re-keyed store.
    put(newID(QStringLiteral("note-")), {{"type", "note"}});
}
