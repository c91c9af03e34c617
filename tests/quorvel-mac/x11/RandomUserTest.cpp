// A random user on the real display: seeded walks of looking and editing steps over a document
// of every kind of field, each step held to what it may change in the store (RandomUser.h).
#include "RandomUser.h"

#include <iostream>

namespace {

struct Walk
{
    quint32 seed;
    int steps;
};

RandomUserFixture::Made madeFromEnvironment()
{
    return qEnvironmentVariable("QV_RANDOM_USER_MADE") == u"written"
               ? RandomUserFixture::Made::Written
               : RandomUserFixture::Made::ByUser;
}

} // namespace

class RandomUser : public RandomUserFixture
{
protected:
    // Walks `steps`; on a broken invariant prints it, shrinks it and fails.
    void expectWalkSound(const QList<WalkStep>& steps, const std::string& what)
    {
        const Outcome outcome = walk(steps);
        if (!outcome.failed())
            return;
        std::cout << failureLine(outcome).toStdString() << std::endl;
        ADD_FAILURE() << what << ": " << outcome.message.toStdString();
        // A walk of a few steps is a shrunk one already.
        if (steps.size() > 5 && !qEnvironmentVariableIsSet("QV_RANDOM_USER_REPLAY") &&
            !qEnvironmentVariableIsSet("QV_RANDOM_USER_NO_SHRINK"))
            shrink(steps, outcome);
    }

    // A fixed row: the printed `steps` walked on a fresh document `made`.
    void expectRowSound(Made made, const char* steps, const std::string& what)
    {
        openFixture(made);
        if (!HasFatalFailure())
            expectWalkSound(parse(QString::fromLatin1(steps)), what);
    }
};

// The fixed walks of every test run, on both screen sizes, each on a fresh copy of the
// written document.
TEST_F(RandomUser, FixedSeedsChangeNothingButTheUsersEdits)
{
    const QList<Walk> walks{{1, 50}, {2, 40}, {3, 40}, {4, 40}, {6, 40}, {8, 40}, {16, 30}};
    for (const Walk& w : walks) {
        SCOPED_TRACE("seed " + std::to_string(w.seed));
        if (w.seed != walks.first().seed)
            closeFixture();
        openFixture(Made::Written);
        if (HasFatalFailure())
            return;
        expectWalkSound(stepsForSeed(w.seed, w.steps), "seed " + std::to_string(w.seed));
    }
}

// One step of every kind on the user-made document, the layout's steps on its dropped layout.
TEST_F(RandomUser, EveryKindOfStepOnTheUserMadeDocument)
{
    const QList<WalkStep> steps = parse(QStringLiteral(
        "wheel:1 scroll-keys:1 click-record:1 view-mode:1 layout-tab:1 design-mode:1 "
        "inspector:1 menu-escape:1 inspector:1 hover:1 quick-search:1 type-grid-cell:5 sort:2 "
        "undo:1 redo:1 edit-again:1 type-editor-row:5 type-layout-item:1 choose-popup:1 "
        "tick-box:1 set-rating:1 new-record-type:1 category-click:1 chosen-form-new-record:1 "
        "category-click:2 duplicate-record:1 delete-record:1 "
        "new-layout-type:1 burst-editor:21 group:2 sort-delete:5 burst-layout:4 "
        "sidebar:462381904 other-view:1 drop-layout:11 tab-layout:12"));
    ASSERT_EQ(steps.size(), 36);
    QSet<int> kinds;
    for (const WalkStep& step : steps)
        kinds.insert(step.kind);
    EXPECT_EQ(kinds.size(), stepKinds().size()) << "a kind of step is missing";
    openFixture(Made::ByUser);
    expectWalkSound(steps, "every kind on the user-made document");
}

// A walk of its own seed and length, from scripts/random-user.sh; or, with QV_RANDOM_USER_WALK,
// a printed walk of steps, to be shrunk when it fails.
TEST_F(RandomUser, Walk)
{
    if (const QString printed = qEnvironmentVariable("QV_RANDOM_USER_WALK"); !printed.isEmpty()) {
        const QList<WalkStep> steps = parse(printed);
        ASSERT_FALSE(steps.isEmpty()) << "not a list of steps: " << printed.toStdString();
        openFixture(madeFromEnvironment());
        expectWalkSound(steps, "the printed walk");
        return;
    }
    if (!qEnvironmentVariableIsSet("QV_RANDOM_USER_SEED"))
        GTEST_SKIP() << "QV_RANDOM_USER_SEED and QV_RANDOM_USER_STEPS choose the walk";
    const quint32 seed = qEnvironmentVariable("QV_RANDOM_USER_SEED").toUInt();
    const int count = std::max(1, qEnvironmentVariableIntValue("QV_RANDOM_USER_STEPS"));
    openFixture(madeFromEnvironment());
    std::cout << "[ WALK     ] seed " << seed << ", " << count << " steps" << std::endl;
    expectWalkSound(stepsForSeed(seed, count), "seed " + std::to_string(seed));
}

// One list of steps in a fresh start of the program: what the shrinker replays.
TEST_F(RandomUser, Replay)
{
    const QString text = qEnvironmentVariable("QV_RANDOM_USER_REPLAY");
    if (text.isEmpty())
        GTEST_SKIP() << "QV_RANDOM_USER_REPLAY names the steps";
    const QList<WalkStep> steps = parse(text);
    ASSERT_FALSE(steps.isEmpty()) << "not a list of steps: " << text.toStdString();
    openFixture(madeFromEnvironment());
    expectWalkSound(steps, "replay");
}

// Seed 5's first 26 steps without New Record, Undo and Redo. The last step's text, typed into
// the Name cell of one grid row after an earlier step renamed another record, is stored in the
// record of the row it was typed into and nowhere else.
TEST_F(RandomUser, ATypedGridCellKeepsToItsRecordWhileTheListReorders)
{
    QList<WalkStep> steps;
    for (const WalkStep& step : stepsForSeed(5, 26)) {
        const QString kind = QLatin1String(stepKinds()[step.kind].name);
        if (kind != u"new-record-type" && kind != u"undo" && kind != u"redo")
            steps.append(step);
    }
    openFixture(Made::Written);
    expectWalkSound(steps, "seed 5 without New Record, Undo and Redo");
}

// Shrunk from seed 6: Projects chosen in the sidebar, then a title typed into the record editor's
// only row and Return or Tab pressed: the text is stored in the record shown.
TEST_F(RandomUser, TextTypedIntoTheEditorsOnlyRowIsStoredInItsRecord)
{
    expectRowSound(Made::Written, "sidebar:462381904 type-editor-row:3426637731",
                   "Projects, then typing its title");
}

// Shrunk from seed 33 at 1,366×768: a click on the grid's selected Name cell opens its editor; a
// box ticked on the check-box layout ends that edit, which used to push an undo step for the
// unchanged name, so the Undo that followed undid nothing the user did.
TEST_F(RandomUser, AGridEditLeftUnchangedLeavesUndoToTheUsersLastChange)
{
    expectRowSound(Made::Written,
                   "view-mode:1860908072 click-record:3748536854 "
                   "tick-box:3727743307 undo:4267077793",
                   "grid editor left, box ticked, Undo");
}

// Shrunk from seed 1: Projects chosen in the sidebar, then New Record and its title typed at
// once, then Tab. The title showed in the new record's only row but was not stored: Tab with no
// other row to go to was swallowed.
TEST_F(RandomUser, ATitleTypedStraightAfterNewRecordInProjectsIsStored)
{
    expectRowSound(Made::Written, "sidebar:2452463100 new-record-type:2964406140",
                   "Projects, then New Record and its title");
}

// Shrunk from seed 4 at 1,280×720: the form inspector opened, then a word typed into the record
// editor's City row and Return or Tab pressed. The word was never stored: the walk had asked the
// editor for every row's control, which makes the missing ones at the top of its view, and its
// click then landed on one of those instead of the row drawn there.
TEST_F(RandomUser, TextTypedIntoTheEditorBesideTheFormInspectorIsStored)
{
    expectRowSound(Made::Written, "inspector:3379079032 type-editor-row:2191479711",
                   "the form inspector, then typing into City");
}

// Shrunk from seed 53 at 1,280×720: a name typed straight after New Record in the grid, the view
// switched to the record editor, then Undo. The undo step, its grid gone with the view, took the
// name back from the store, but the editor kept showing it until the record was shown again.
TEST_F(RandomUser, UndoAfterTheViewChangedShowsTheValueItGaveBack)
{
    expectRowSound(Made::Written,
                   "type-editor-row:3453855287 type-grid-cell:3999708572 "
                   "new-record-type:3950290256 hover:1406237750 "
                   "view-mode:3023994146 undo:3208625271",
                   "New Record typed in the grid, the view switched, Undo");
}

// Faults the walks found, each shrunk to the steps that showed it with the check named.

// burst check on burst-layout: New Record on a layout made by the designer's drop loses every
// typed key.
TEST_F(RandomUser, TextTypedAfterNewRecordOnADroppedLayoutIsStored)
{
    expectRowSound(Made::ByUser, "burst-layout:1", "New Record bursts on the dropped layout");
}

// editing check on sort-delete: a record clicked in the grid, the column sorted by its sort
// button, Delete removes another record than the one shown and highlighted.
TEST_F(RandomUser, DeleteAfterASortDeletesTheShownRecord)
{
    expectRowSound(Made::ByUser, "sort-delete:4", "a sort, then Delete");
}

// undo check on undo: a name typed into a grid cell, the same name typed again in the record
// editor, then Undo, which must leave the editor's name in place.
TEST_F(RandomUser, UndoLeavesALaterEditorEditAlone)
{
    expectRowSound(Made::ByUser, "type-grid-cell:5 edit-again:1 undo:1",
                   "grid edit, editor edit of the same field, Undo");
}

// undo check on undo, shrunk by the shrinker from seed 302 at 1,366×768 on the written
// document: in the grid New Record and a name typed, the same name typed again in the record
// editor, then Undo, which must not empty the name the editor wrote.
TEST_F(RandomUser, UndoOfANewRecordsNameLeavesALaterEditorEditAlone)
{
    expectRowSound(Made::Written,
                   "view-mode:1443328837 new-record-type:1627612891 "
                   "type-editor-row:810943389 undo:183519686",
                   "New Record typed in the grid, the name typed in the editor, Undo");
}

// editing check on new-record-type, shrunk by the shrinker from seed 302 at 1,366×768 on the
// written document: a context menu opened with the right button and closed by a click on the
// window's title bar, then New Record and a name typed at once: no record is made.
TEST_F(RandomUser, NewRecordAfterAMenuClosedAgainMakesARecord)
{
    expectRowSound(Made::Written, "menu-escape:1732368252 new-record-type:1078575164",
                   "a menu closed again, then New Record");
}

// shown check on new-record-type, shrunk by the shrinker from seed 302 at 1,366×768 on the
// written document: a name typed into a grid cell, a word typed into a layout item, then on the
// layout New Record and a name typed: the store holds the name, the layout's Name item draws "".
TEST_F(RandomUser, TheLayoutDrawsTheNameTypedAfterNewRecord)
{
    expectRowSound(Made::Written,
                   "type-grid-cell:1452291849 type-layout-item:1355393758 "
                   "new-record-type:1178215753",
                   "a grid cell and a layout item typed, then New Record on the layout");
}

// burst check on burst-editor: at 0 ms between keys only the last of four new records keeps
// its typed name and city.
TEST_F(RandomUser, EveryRecordOfAQuickBurstGetsItsTypedValues)
{
    expectRowSound(Made::ByUser, "burst-editor:2", "a 0 ms burst in the record editor");
}

// highlighted check on group: the list's sections turned on leave the record editor's record
// without a highlighted row.
TEST_F(RandomUser, TurningSectionsOnKeepsTheShownRecordHighlighted)
{
    expectRowSound(Made::ByUser, "group:1", "sections turned on");
}

// burst check on burst-editor, shrunk from seed 8 at both sizes: a grid cell typed, a saved
// search ("Under 30") chosen in the sidebar, then a burst of New Records beside the grid. A new
// record has no age, so the list read again for its typed name left it out, marked its first
// record while the pane still showed the new one, and each city typed after Tab went into
// that first record.
TEST_F(RandomUser, AQuickBurstAfterAGridEditTypesOnlyIntoItsNewRecords)
{
    expectRowSound(Made::Written,
                   "type-grid-cell:91402589 sidebar:1241567795 burst-editor:63684990",
                   "a grid cell typed, a saved search chosen, then a burst beside the grid");
}

// highlighted check on new-record-type, shrunk from seed 71 (500 steps at 1,280x720) on the
// user-made document: in the saved search "Under 30", New Record and a name: read again for the
// name, the list left out the new record (it has no age) and marked another record than the
// one the record editor showed.
TEST_F(RandomUser, ANewRecordInASavedSearchStaysMarkedOnceItsNameIsTyped)
{
    expectRowSound(Made::ByUser, "sidebar:1643604488 new-record-type:3191689481",
                   "a saved search chosen, then New Record and a name");
}

// editing check on type-grid-cell, shrunk from seed 8 at 1,280x720 on a busy machine: after a
// duplicate, a sort and a layout's tab, a double click on one record's Age cell in the grid and
// digits typed: they went into another record's Name cell.
TEST_F(RandomUser, DigitsTypedIntoAClickedGridCellStayInThatCell)
{
    expectRowSound(Made::Written,
                   "wheel:4159850481 set-rating:1621423066 choose-popup:999560552 "
                   "wheel:2628663149 type-layout-item:1728085937 menu-escape:3745591963 "
                   "duplicate-record:2385237897 sort:3013039453 layout-tab:3059625490 "
                   "type-grid-cell:91402589",
                   "a duplicate, a sort, a layout's tab, then a grid cell typed");
}

// The walk's own parts: a printed walk reads back as itself, and one seed gives one walk.
TEST(RandomUserSteps, APrintedWalkReadsBackAndASeedGivesOneWalk)
{
    const QList<WalkStep> steps = RandomUserFixture::stepsForSeed(7, 40);
    const QList<WalkStep> again = RandomUserFixture::parse(RandomUserFixture::format(steps));
    ASSERT_EQ(again.size(), steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i)
        EXPECT_TRUE(again[i].kind == steps[i].kind && again[i].seed == steps[i].seed) << i;
    EXPECT_EQ(RandomUserFixture::format(RandomUserFixture::stepsForSeed(7, 40)),
              RandomUserFixture::format(steps));
    EXPECT_NE(RandomUserFixture::format(RandomUserFixture::stepsForSeed(8, 40)),
              RandomUserFixture::format(steps));
    EXPECT_TRUE(RandomUserFixture::parse(QStringLiteral("wheel:1 no-such-step:2")).isEmpty());
}
