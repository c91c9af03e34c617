/*
 * Checks how the general controls read and write the document's settings, and how the window is
 * opened and closed. Most controls store their key as soon as they change, while the number of
 * backups to keep waits for Done or Escape, so the tests compare the settings before and after
 * each way of closing. Notifications and some pane work arrive on a later turn of the event loop,
 * which is why drain() or waitFor() stands before those checks. Factories set on the controller
 * classes are shared by every window, so the tests that install them put empty ones back.
 */
#include "PreferencesFixture.h"

#include "foundation/ApplicationDefaults.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"
#include "widgets/CWColorGridView.h"
#include "widgets/CWColorWell.h"

#include <QtTest/QTest>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>

namespace MWN = QVMainWindowNotifications;

class GeneralSettingsTest : public PreferencesFixture
{
};

TEST_F(GeneralSettingsTest, ANewDocumentShowsTheDefaults)
{
    // The optional keeps "no settings stored at all" apart from an empty map, so creating an empty
    // settings record would show up as a change as well.
    const std::optional<QVariantMap> before = settings()->defaults();
    auto* p = makePrefs();
    EXPECT_FALSE(p->backupOnQuitButton()->isChecked());
    EXPECT_EQ(p->keepLatestBackupsTextField()->value(), 30);
    EXPECT_EQ(p->backupsFolderPath(), QVConstants::backupsFolderPath());
    EXPECT_EQ(p->backupsPathControl()->text(), QVConstants::backupsFolderPath());
    EXPECT_EQ(p->rulerUnitsPopUp()->currentText(), QStringLiteral("Inches"));
    // Both forms put alpha first: 0xFFD71D00 is alpha FF, red D7, green 1D, blue 00, which Qt
    // writes in lower case as #ffd71d00.
    EXPECT_EQ(settings()->objectForKey("default-pin-colour").toString(), QStringLiteral("0xFFD71D00"));
    EXPECT_EQ(p->colourWell()->color().name(QColor::HexArgb), QStringLiteral("#ffd71d00"));
    EXPECT_EQ(p->themeSegmentedControl()->checkedId(), 0);
    // The window is not shown yet, so isVisible() would be false for every control; isVisibleTo()
    // tells whether this one would appear with the window.
    EXPECT_FALSE(p->enableTouchIDButton()->isVisibleTo(p->window()));
    EXPECT_FALSE(p->databaseSizeLabel().isEmpty());
    // Showing every pane stores nothing: cancelled, the window leaves the settings as they were.
    for (int tag = 0; tag < MGPreferencePanel::paneCount; ++tag)
        p->preferencePanel()->changePanes(tag);
    p->window()->show();
    // Lets work queued by the pane changes run, so that a late write would be caught by the
    // comparison.
    drain();
    EXPECT_EQ(settings()->defaults(), before);
    p->window()->reject();
    drain();
    EXPECT_EQ(settings()->defaults(), before);

    // Closed with Done, the folder shown is the one the backups go to, with its bookmark.
    p = makePrefs();
    p->doneAction();
    EXPECT_EQ(settings()->objectForKey("backups-folder").toString(), QVConstants::backupsFolderPath());
    EXPECT_EQ(Utilities::securityScopedUrlFromBookmark(settings()->dataForKey("backups-folder-bookmark")),
              QUrl::fromLocalFile(QVConstants::backupsFolderPath()));
    // Done stores the folder but not the other defaults: an untouched control leaves its key
    // absent.
    EXPECT_FALSE(settings()->objectForKey("sidebar-theme").isValid());
    EXPECT_FALSE(settings()->objectForKey("backup-on-quit").isValid());
}

TEST_F(GeneralSettingsTest, ControlsStoreTheirKeysAtOnceAndTheCountOnlyOnDoneOrEscape)
{
    // The recorders have to exist before the first control changes, or its post would be missed.
    Recorder theme(MWN::themeChanged);
    Recorder autoLock(MWN::autoLockChanged);
    auto* p = makePrefs();
    auto* main = document->mainWindowController();

    struct Case
    {
        const char* key;
        std::function<void()> change;
        QVariant expected;
    };
    // The lambdas capture p by reference and p is reassigned further down, so they have to run
    // while it still points to this first window.
    const Case cases[] = {
        {"backup-on-quit", [&] { p->backupOnQuitButton()->click(); }, true},
        {"ruler-units", [&] {
             // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so
             // the signal is sent by hand.
             p->rulerUnitsPopUp()->setCurrentIndex(0);
             emit p->rulerUnitsPopUp()->activated(0);
         }, QStringLiteral("Centimeters")},
        {"default-pin-colour", [&] { p->colourWell()->setColor(QColor(255, 0, 0)); },
         QStringLiteral("0xFFFF0000")},
        {"sidebar-theme", [&] { p->themeSegmentedControl()->button(1)->click(); }, QStringLiteral("dark")},
        {"auto-lock", [&] { p->autoLockButton()->click(); }, true},
        {"auto-lock-mins", [&] { p->autoLockMinutesTextField()->setValue(7); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        c.change();
        // Comparing as text makes the check independent of the stored type: true reads as "true"
        // and 7 as "7".
        EXPECT_EQ(settings()->objectForKey(QString::fromLatin1(c.key)).toString(), c.expected.toString());
    }
    // Backing up at quit goes to the stored folder: turning it on stores the one shown.
    EXPECT_EQ(Utilities::securityScopedUrlFromBookmark(settings()->dataForKey("backups-folder-bookmark")),
              QUrl::fromLocalFile(p->backupsFolderPath()));
    // Posts are delivered from the event loop; without this turn the recorders could still be
    // empty.
    drain();
    ASSERT_EQ(theme.posts.size(), 1);
    // The theme change is posted for the document, the auto-lock changes below for its main window
    // controller; an observer has to filter on the matching object.
    EXPECT_TRUE(theme.posts.first().object == qv::NotificationObject(document.get()));
    // The check box and the minutes each reach the main window, on a later turn.
    ASSERT_EQ(autoLock.posts.size(), 2);
    EXPECT_TRUE(autoLock.posts.first().object == qv::NotificationObject(main));

    // The count waits for Done or Escape; a window closed otherwise leaves it alone.
    p->keepLatestBackupsTextField()->setValue(12);
    // The spin box shows 12 while the setting still reads 30.
    EXPECT_EQ(settings()->integerForKey("recent-backups-count"), 30);
    p->window()->close();
    EXPECT_EQ(settings()->integerForKey("recent-backups-count"), 30);

    p = makePrefs();
    // The dark theme chosen in the first window was stored at once, so it outlives a close that
    // dropped the count.
    EXPECT_EQ(p->themeSegmentedControl()->checkedId(), 1);
    p->keepLatestBackupsTextField()->setValue(12);
    p->window()->show();
    // Escape stores the count, unlike close() above, which left 30 in place.
    QTest::keyClick(p->window(), Qt::Key_Escape);
    EXPECT_EQ(settings()->integerForKey("recent-backups-count"), 12);

    p = makePrefs();
    // Typed text is held to 1 … 999: a count below one would prune every backup at quit.
    auto* count = p->keepLatestBackupsTextField();
    for (const char* typed : {"-5", "0", "abc"}) {
        // Text goes straight into the spin box's inner editor, past its validator, and
        // interpretText() then commits it as leaving the field would.
        count->findChild<QLineEdit*>()->setText(QString::fromLatin1(typed));
        count->interpretText();
        EXPECT_GE(count->value(), 1) << typed;
    }
    // QSpinBox clamps values set from code to its range, so 5000 becomes 999, and that is what
    // Done stores.
    count->setValue(5000);
    EXPECT_EQ(count->value(), 999);
    p->doneButton()->click();
    EXPECT_EQ(settings()->integerForKey("recent-backups-count"), 999);
}

TEST_F(GeneralSettingsTest, ResetWarningsRemovesEverySuppression)
{
    const QStringList keys = PreferencesWindowController::alertSuppressionKeys();
    // Pins the size of the list: adding or dropping a suppression key means updating this number.
    ASSERT_EQ(keys.size(), 13);
    for (const QString& key : keys)
        settings()->setBool(true, key);
    // A setting that is no suppression, to show that the reset removes only the listed keys.
    settings()->setBool(true, QStringLiteral("show-empty-fields"));
    auto& app = qv::ApplicationDefaults::standardUserDefaults();
    // One suppression lives in the application's defaults rather than the document's, so the reset
    // has to reach both stores.
    app.setBool(true, QStringLiteral("RestoreAlertSuppress"));
    makePrefs()->resetWarningsButton()->click();
    for (const QString& key : keys)
        EXPECT_FALSE(settings()->objectForKey(key).isValid()) << key.toStdString();
    // The key has to be gone, not merely false; isValid() would still be true for a stored false.
    EXPECT_FALSE(app.objectForKey(QStringLiteral("RestoreAlertSuppress")).isValid());
    EXPECT_TRUE(settings()->boolForKey(QStringLiteral("show-empty-fields")));
}

TEST_F(GeneralSettingsTest, TheMainWindowsCommandOpensTheSheet)
{
    // Makes the preferences window available to the main window, which finds it by the name
    // "PreferencesWindow".
    PreferencesWindowController::registerSheet();
    auto* main = qobject_cast<MainWindowController*>(document->mainWindowController());
    ASSERT_TRUE(main->performCommand(MainWindowCommands::showPreferencesWindow));
    QDialog* sheet = main->prefsWindow();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    auto* controller = sheet->findChild<PreferencesWindowController*>();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->preferencePanel()->selectedPane(), MGPreferencePanel::GeneralPane);
    controller->doneAction();
    // The main window lets go of the closed sheet only after the event loop has run.
    drain();
    EXPECT_FALSE(main->prefsWindow());

    main->lockButtonAction(); // no password yet: the security pane
    ASSERT_TRUE(main->prefsWindow());
    EXPECT_EQ(main->prefsWindow()->findChild<PreferencesWindowController*>()->preferencePanel()->selectedPane(),
              MGPreferencePanel::SecurityPane);
    main->prefsWindow()->findChild<PreferencesWindowController*>()->doneAction();
    // The registration is static and would otherwise carry over into later tests.
    MainWindowController::setSheetFactory(QStringLiteral("PreferencesWindow"), {});
}

TEST_F(GeneralSettingsTest, EmbeddedPanesGetTheirRowAndTheirDone)
{
    QList<int> rows;
    int syncDone = 0;
    // Both factories are set before makePrefs() so the new window embeds these panes. They capture
    // locals by reference, so they are removed before the test returns.
    PreferencesWindowController::setListsPaneFactory([&](const std::shared_ptr<QVDatabaseDocument>&) {
        PreferencesPane pane;
        pane.view = new QLabel(QStringLiteral("lists"));
        pane.selectSourceRow = [&](int row) { rows << row; };
        return pane;
    });
    PreferencesWindowController::setSyncPaneFactory([&](const std::shared_ptr<QVDatabaseDocument>&) {
        PreferencesPane pane;
        pane.view = new QLabel(QStringLiteral("sync"));
        pane.doneAction = [&] { ++syncDone; };
        return pane;
    });
    auto* p = makePrefs();
    p->presentListsPanel();
    EXPECT_EQ(p->preferencePanel()->selectedPane(), MGPreferencePanel::ListsPane);
    EXPECT_TRUE(rows.isEmpty()); // a moment later, once the pane shows
    EXPECT_TRUE(waitFor([&] { return rows.size() == 1; }));
    p->presentCategoriesPanel();
    EXPECT_TRUE(waitFor([&] { return rows.size() == 2; }));
    // The lists panel asks for row 1 and the categories panel for row 0, both in the one embedded
    // pane.
    EXPECT_EQ(rows, (QList<int>{1, 0}));
    p->doneAction();
    // Done reaches the sync pane's handler although that pane was never brought to the front.
    EXPECT_EQ(syncDone, 1);
    PreferencesWindowController::setListsPaneFactory({});
    PreferencesWindowController::setSyncPaneFactory({});
}
