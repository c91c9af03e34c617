/*
 * Drives the workspace controller of one form and checks what its record area shows: position
 * label, empty-pane texts, favourite mark, zoom, colours, sync messages, back button and console.
 * The fixture builds a form and its selection, puts a workspace over them and announces the
 * selection. From there a test calls the controller directly or posts a notification with the
 * document as its object, then reads texts and states back. The order of log.records gives a
 * record its position. Observers and the console factory are held outside the test object, so a
 * test that sets them takes them away again.
 */
#include "WorkspaceFixture.h"

#include "base/MainWindowNotifications.h"
#include "foundation/QVError.h"
#include "utilities/AppKitUtilities.h"
#include "widgets/CWColorGridView.h"
#include "widgets/CWColorWell.h"
#include "Screenshots.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QToolButton>

namespace WSN = QVWorkspaceNotifications;
using WS = SelectedFormSplitViewController;

namespace {

class WorkspaceRecordTest : public WorkspaceFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the document and window used below are inherited
        // from it. The selection exists before the workspace is made, and announce() follows,
        // since a workspace can hear an announcement just once it is built.
        WorkspaceFixture::SetUp();
        form = newForm(QStringLiteral("Books"));
        selection = select(form);
        ws = makeWorkspace(WS::sideBySideInterfaceFile);
        announce();
    }
    void noRecord(const QVariantMap& info)
    {
        // With the document as the object, the message concerns this document; info decides which
        // text the empty pane shows.
        qv::NotificationCenter::defaultCenter().post(WSN::noRecordSelected,
                                                     static_cast<QObject*>(document.get()), info);
    }
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVSelection> selection;
    WS* ws = nullptr;
};

TEST_F(WorkspaceRecordTest, NavigatorLabelShowsThePositionInTheListOrNothing)
{
    // The fourth record belongs to the form too but stays out of log.records, so it can be
    // selected without being in the list.
    const auto a = newRecord(form), b = newRecord(form), c = newRecord(form), stray = newRecord(form);
    log.records = {a, b, c};
    selection->setSelectedFormEntry(b);
    selection->setRecordCount(3);
    drainEvents();
    EXPECT_EQ(ws->navigatorLabel(), QStringLiteral("2 of 3"));

    // A record the list does not show has no position (rather than a made-up one).
    selection->setSelectedFormEntry(stray);
    ws->updateRecordNavigator();
    drainEvents();
    EXPECT_EQ(ws->navigatorLabel(), QString());

    // After a delete that leaves no record selected, "2 of 3" would name a list that is gone.
    selection->setSelectedFormEntry(b);
    // Selects a listed record again while the count is still 3, so the label has a position to
    // lose when the selection goes in the next step.
    ws->updateRecordNavigator();
    drainEvents();
    selection->setSelectedFormEntry(nullptr);
    selection->setRecordCount(2);
    drainEvents();
    EXPECT_EQ(ws->navigatorLabel(), QString());

    // The mirror case: c is in the list, but a count of 0 leaves no total to put after "of", so
    // the label stays empty.
    selection->setSelectedFormEntry(c);
    selection->setRecordCount(0);
    drainEvents();
    EXPECT_EQ(ws->navigatorLabel(), QString());
}

TEST_F(WorkspaceRecordTest, NavigatorButtonsPostToThisWindow)
{
    QStringList posted;
    for (const QString& name : {WSN::previousRecord, WSN::nextRecord})
        qv::NotificationCenter::defaultCenter().addObserver(
            &window, name, &window, [&](const qv::Notification& n) { posted << n.name; });
    ws->recordNavigatorAction(0);
    ws->recordNavigatorAction(1);
    // Index 2 has no button. The list compared below holds exactly two names, which shows that
    // this call posted neither of them.
    ws->recordNavigatorAction(2);
    EXPECT_EQ(posted, (QStringList{WSN::previousRecord, WSN::nextRecord}));
    qv::NotificationCenter::defaultCenter().removeObserver(&window);
}

TEST_F(WorkspaceRecordTest, EmptyRecordPaneTextsByCase)
{
    struct Case
    {
        // Empty for the plain case; otherwise a single key decides, either the number of selected
        // records or the key of a special list.
        QVariantMap info;
        QString count;
        QString subtitle;
        bool colourWell;
    };
    const Case cases[] = {
        {{}, "no records selected", "", false},
        {{{WSN::selectedRecordCountKey, 3}}, "3 records selected", "select a background colour for your records", true},
        {{{WSN::primaryKeyKey, "-favourites-"}}, "no favorite records",
         "Click on the star button on any record to add it to your favorites list.", false},
        {{{WSN::primaryKeyKey, "-alerts-"}}, "no records with alerts",
         "To create an alert, add a Date & Time field to your form. Then set the alert by editing the field's value.",
         false},
    };
    for (const Case& c : cases) {
        // A new record is selected before each case, so the check that the selection is empty
        // shows that the notification cleared it.
        selection->setSelectedFormEntry(newRecord(form));
        noRecord(c.info);
        SCOPED_TRACE(c.count.toStdString());
        EXPECT_TRUE(ws->isShowingNoRecordsView());
        EXPECT_FALSE(selection->selectedFormEntry());
        EXPECT_EQ(ws->recordCountText(), c.count);
        EXPECT_EQ(ws->noSelectionSubtitleText(), c.subtitle);
        EXPECT_EQ(ws->isColorWellVisible(), c.colourWell);
        if (c.colourWell) {
            ws->view()->resize(700, 500);
            qvtest::saveScreenshot(ws->view()->grab().toImage(), QStringLiteral("workspace-colour-well"));
        }
    }
}

TEST_F(WorkspaceRecordTest, AFavouriteIsSavedAndAnnouncedAndAFailedSaveIsUndoneAndReported)
{
    const auto record = newRecord(form);
    // The record starts unmarked. The first favouriteAction() marks it and posts one update; the
    // second would unmark it, which is why a failed save must bring the mark back to true and
    // leave the update count at 1.
    selection->setSelectedFormEntry(record);
    recordSelected();
    int updates = 0;
    qv::NotificationCenter::defaultCenter().addObserver(&window, WSN::favouriteUpdated, &window,
                                                        [&](const qv::Notification&) { ++updates; });
    ws->favouriteAction();
    EXPECT_TRUE(record->isFavourite());
    EXPECT_EQ(ws->favouriteButton()->objectName(), QStringLiteral("favourite-on"));
    EXPECT_EQ(updates, 1);

    // With the store closed the save fails: the mark goes back and the user is told.
    document->close();
    alerts->clear();
    ws->favouriteAction();
    EXPECT_TRUE(record->isFavourite());
    EXPECT_EQ(ws->favouriteButton()->objectName(), QStringLiteral("favourite-on"));
    EXPECT_EQ(updates, 1);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().sheetParent, ws->view()->window());
    qv::NotificationCenter::defaultCenter().removeObserver(&window);
}

TEST_F(WorkspaceRecordTest, ZoomIsStoredPerLayoutAndNotWithoutOne)
{
    // With no layout selected there is no document ID to build a "zoomlevel-" key from, so no such
    // key may appear.
    ws->zoomView(6); // 200 %
    EXPECT_TRUE(defaults()->defaults()->keys().filter(QStringLiteral("zoomlevel-")).isEmpty());

    const auto layout = newLayout(form, QStringLiteral("Card"), 1);
    selection->setSelectedLayout(layout);
    // The argument is an index into the zoom menu, and what is stored is the factor: index 6 is
    // 200 %, kept as 2.0 under the layout's own ID.
    ws->zoomView(6);
    EXPECT_EQ(defaults()->floatForKey("zoomlevel-" + layout->documentID()), 2.0);
    EXPECT_EQ(ws->zoomLevelsButton()->itemText(0), QStringLiteral(" 25%"));
    EXPECT_EQ(ws->zoomLevelsButton()->itemText(8), QStringLiteral("400%"));
}

TEST_F(WorkspaceRecordTest, RecordColourPostsClearOrHexToThisDocument)
{
    QStringList colours;
    qv::NotificationCenter::defaultCenter().addObserver(
        &window, WSN::recordColourChanged, static_cast<QObject*>(document.get()),
        [&](const qv::Notification& n) { colours << n.userInfo.value(WSN::colourKey).toString(); });
    // Three calls give two posts: full transparency is sent as "clear", red as its hex text, and
    // an invalid colour is not sent.
    ws->colorWellAction(QColor(0, 0, 0, 0));
    ws->colorWellAction(QColor(255, 0, 0));
    ws->colorWellAction(QColor());
    EXPECT_EQ(colours, (QStringList{"clear", AppKitUtilities::hexFromColor(QColor(255, 0, 0))}));
    // The palette is the shared 6 × 6 one, keyed by "(column,row)".
    EXPECT_TRUE(ws->colorAtColumnRow(0, 0).isValid() || ws->colorAtColumnRow(5, 5).isValid());

    // The well's grid shows that palette; a pick from it is posted like any other.
    qvtest::ExpectWarning noRaise{QStringLiteral("This plugin does not support")};
    // Emptied so that the last comparison sees just the colour picked in the grid.
    colours.clear();
    CWColorWell* well = ws->colorWell();
    ASSERT_TRUE(well);
    EXPECT_EQ(well->delegate(), static_cast<CWColorWellDelegate*>(ws));
    well->show();
    // A click in the middle of the swatch part of the well is what opens the grid.
    const QPoint swatch = CWColorWell::controlColorSwatchFrame.center().toPoint();
    QTest::mouseClick(well, Qt::LeftButton, {}, swatch);
    ASSERT_TRUE(well->isGridShown());
    CWColorGridView* grid = well->colorGridView();
    EXPECT_EQ(grid->intrinsicContentSize(), QSizeF(286, 160));
    EXPECT_EQ(grid->colorAtCell(2, 3), ws->colorAtColumnRow(2, 3));
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->frameForCell(2, 3).center().toPoint());
    EXPECT_EQ(colours, QStringList{AppKitUtilities::hexFromColor(ws->colorAtColumnRow(2, 3))});
    qv::NotificationCenter::defaultCenter().removeObserver(&window);
}

TEST_F(WorkspaceRecordTest, SyncStatusTexts)
{
    // The default argument stands for a message without counts, where the text must drop its
    // bracketed part instead of showing zeros.
    auto post = [&](const QString& name, const QVariantMap& info = {}) {
        qv::NotificationCenter::defaultCenter().post(name, static_cast<QObject*>(document.get()), info);
    };
    post(WSN::syncPushing, {{WSN::completedCountKey, 5}, {WSN::changesCountKey, 20}});
    EXPECT_EQ(ws->syncMessage(), QStringLiteral("Sync sending (5/20) "));
    EXPECT_TRUE(ws->isSyncProgressVisible());
    post(WSN::syncPushing);
    EXPECT_EQ(ws->syncMessage(), QStringLiteral("Sync sending "));
    post(WSN::syncPulling);
    EXPECT_EQ(ws->syncMessage(), QStringLiteral("Sync fetching"));
    EXPECT_FALSE(ws->isSyncProgressVisible());
    // A count changes the wording as well: "fetching" while nothing has been counted, "receiving
    // (7)" once seven have come in.
    post(WSN::syncPulling, {{WSN::completedCountKey, 7}});
    EXPECT_EQ(ws->syncMessage(), QStringLiteral("Sync receiving (7)"));
    post(WSN::cloudKitProcessingRecords);
    EXPECT_EQ(ws->syncMessage(), QStringLiteral("Saving changes..."));

    // A cycle that fails while fetching does not stay "Sync fetching".
    post(WSN::syncPulling);
    // The status line says just "Sync failed"; the text carried by the error is not repeated in
    // it.
    post(QVMainWindowNotifications::syncFailed,
         {{QStringLiteral("error"), QVariant::fromValue(QVError(QStringLiteral("test"), 1, QStringLiteral("The server went away")))}});
    EXPECT_EQ(ws->syncMessage(), QStringLiteral("Sync failed"));
    EXPECT_FALSE(ws->isSyncProgressVisible());

    // The popup depends on the stored LastSyncDate, not on the message alone: the same
    // notification leaves it hidden without a date and fills it with one entry when a date is
    // there.
    post(WSN::syncComplete);
    EXPECT_TRUE(ws->syncDoneMessagesPopup()->isHidden()); // never synced
    defaults()->setObject(QDateTime(QDate(2026, 1, 2), QTime(3, 4)), QStringLiteral("LastSyncDate"));
    post(WSN::syncComplete);
    ASSERT_EQ(ws->syncDoneMessagesPopup()->count(), 1);
    EXPECT_TRUE(ws->syncDoneMessagesPopup()->itemText(0).startsWith(QStringLiteral("Last Downloaded: ")));
}

TEST_F(WorkspaceRecordTest, TheBackButtonFollowsTheDepthOfTheSelectionStack)
{
    EXPECT_FALSE(ws->isFormBackButtonVisible());
    // A second selection on the stack gives the back button something to return to. The pop below
    // takes it off again, and each change is announced so that the workspace looks at the depth
    // anew.
    select(newForm(QStringLiteral("Authors")));
    announce();
    EXPECT_TRUE(ws->isFormBackButtonVisible());
    document->selectionStack()->pop();
    announce();
    EXPECT_FALSE(ws->isFormBackButtonVisible());
}

TEST_F(WorkspaceRecordTest, TheConsoleTogglesAsAToolWindowAndItsCloseButtonTurnsTheButtonOff)
{
    // Without the script editing's console, nothing opens.
    ws->showConsoleLog();
    EXPECT_FALSE(ws->consoleWindow());

    // The factory is set on the class, not on ws, so it would reach later tests if the last line
    // did not clear it.
    SelectedFormSplitViewController::setConsoleFactory(
        [](const std::shared_ptr<QVDatabaseDocument>&) { return new QWidget; });
    ws->showConsoleLog();
    ASSERT_TRUE(ws->consoleWindow());
    EXPECT_EQ(ws->consoleWindow()->windowType(), Qt::Tool);
    ws->showConsoleLog();
    EXPECT_FALSE(ws->consoleWindow());

    ws->showConsoleLog();
    // Closing the window by its own button must have the same result as a second showConsoleLog():
    // the controller no longer reports a console.
    ws->consoleWindow()->close();
    EXPECT_FALSE(ws->consoleWindow());
    drainEvents();
    SelectedFormSplitViewController::setConsoleFactory({});
}

} // namespace

namespace {

// The photo grid selects its first record while the workspace is still building its panes,
// before the workspace listens: the workspace must show that record, not "no records selected".
TEST_F(WorkspaceRecordTest, ARecordChosenWhileTheWorkspaceIsBuiltIsShown)
{
    const auto a = newRecord(form), b = newRecord(form);
    log.records = {a, b};
    // Selection and count are set before makeWorkspace(), and no announce() follows, so the new
    // workspace has to pick up the state by itself. b is second in a list of two, hence "2 of 2".
    selection->setSelectedFormEntry(b);
    selection->setRecordCount(2);
    auto* photo = makeWorkspace(WS::sideBySideInterfaceFile, QVViewMode::PhotoGrid);
    drainEvents();
    EXPECT_FALSE(photo->isShowingNoRecordsView());
    EXPECT_EQ(photo->navigatorLabel(), QStringLiteral("2 of 2"));
}

} // namespace
