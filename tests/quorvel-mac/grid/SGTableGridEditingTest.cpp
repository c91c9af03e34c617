/*
 * Drives editing through simulated keys and direct calls on the grid, then checks what reached the
 * data source, the delegate and the undo stack. A test selects a cell and sends keys to the grid
 * to start an edit; from then on keys go to the field editor, which commits its text and moves the
 * selection, or passes keys to the completion list. Fill, clear, rating, check box and menu
 * changes write without the text editor, and each is one undo step. The last test uses the
 * completion window alone with a delegate that logs its reports.
 */
#include "EditingSupport.h"

#include <gtest/gtest.h>

using namespace gridtest;


TEST_F(EditingFixture, ReturnOnTheLastRowAsksForOneRowArrowsNever)
{
    // Row 9 is the last of ten. Down has nowhere to go and must not add a row, while Return asks
    // for exactly one.
    select(0, 9);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_TRUE(source->addRequests.isEmpty());
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(source->addRequests, QList<qsizetype>{1});

    // Above a final summary row is the last row too.
    source->addRequests.clear();
    // The first Return raised the count to 11, so it is set back. With a heading in row 0, row 9
    // then becomes the summary, and row 8 is the last one that can be edited.
    source->rows = 10;
    source->operations |= SGTableGridDataSource::IsGroupRow;
    source->headings = {0};
    grid->reloadData();
    select(0, 8);
    ASSERT_TRUE(grid->_isGroupSummaryRow(9));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(source->addRequests, QList<qsizetype>{1});
}

TEST_F(EditingFixture, KeypadEnterEditsTheCellAndAddsNoRow)
{
    select(0, 9);
    // Key_Enter on the keypad is a different key from Key_Return: it opens the editor even on the
    // last row, with the cursor behind the text, at 3 for "A10".
    QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(source->addRequests.isEmpty());
    ASSERT_TRUE(grid->contentView()->isEditingText());
    EXPECT_EQ(editor()->text(), "A10");
    EXPECT_EQ(editor()->cursorPosition(), 3);
    EXPECT_EQ(grid->contentView()->editedRow(), 9);
}

TEST_F(EditingFixture, AValueLongerThanALineEditsDefaultIsEditedWhole)
{
    // A line edit cuts what it is given at 32767 characters unless told otherwise; committing
    // the edit would then store the cut value.
    const QString longText = QString(40000, u'x') + QStringLiteral("end");
    source->values.insert({0, 2}, longText);
    select(0, 2);
    QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(grid->contentView()->isEditingText());
    EXPECT_EQ(editor()->text().size(), longText.size());
    // Moves the cursor to the end without selecting, so the typed character is appended and does
    // not replace the text.
    editor()->end(false);
    QTest::keyClicks(editor(), QStringLiteral("!"));
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(value(0, 2).toString(), longText + QStringLiteral("!"));
}

TEST_F(EditingFixture, TypingIntoImageOrReadOnlyCellsReportsTheAccessoryButton)
{
    // The two cells refuse text for different reasons: column 5 because of its image cell, column
    // 6 because the delegate says no. Both end in the same report, one for each key typed.
    select(5, 2);
    QTest::keyClicks(grid, "x");
    select(6, 3);
    QTest::keyClicks(grid, "y");
    const QList<std::pair<qsizetype, qsizetype>> expected{{5, 2}, {6, 3}};
    EXPECT_EQ(delegate->accessory, expected);
    EXPECT_FALSE(grid->contentView()->isEditingText());
    EXPECT_TRUE(source->writes.isEmpty());
}

TEST_F(EditingFixture, ShiftArrowsNotifyTheDelegate)
{
    select(0, 2);
    // Read after select, because selecting may notify the delegate too.
    const int before = delegate->rowChanges;
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    // withRange takes a first row and a count, so this is rows 2 and 3. The selection grows
    // downwards and its first row stays 2.
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet::withRange(2, 2));
    EXPECT_EQ(delegate->rowChanges, before + 1);
    EXPECT_EQ(grid->firstSelectedRow(), 2);
}

TEST_F(EditingFixture, ClearWritesOnlySelectedEditableCellsAsOneStep)
{
    // Columns 1 and 3 can be cleared, while 5 and 6 are selected but must be left alone. Column 2
    // lies between them unselected, which shows that the columns are not treated as one range.
    grid->setSelectedColumnIndexes(qv::IndexSet{1, 3, 5, 6});
    grid->setSelectedRowIndexes(qv::IndexSet{0, 1});
    QTest::keyClick(grid, Qt::Key_Backspace);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Clear");
    for (qsizetype row : {0, 1}) {
        // Clearing stores an invalid value, not an empty string.
        EXPECT_FALSE(value(1, row).isValid());
        EXPECT_FALSE(value(3, row).isValid());
        EXPECT_EQ(value(2, row), QStringLiteral("C%1").arg(row + 1)) << "unselected column";
        EXPECT_EQ(value(5, row), QStringLiteral("F%1").arg(row + 1)) << "image column";
        EXPECT_EQ(value(6, row), QStringLiteral("G%1").arg(row + 1)) << "read-only column";
    }
    stack.undo();
    EXPECT_EQ(value(1, 0), "B1");
    EXPECT_EQ(value(3, 1), "D2");
}

TEST_F(EditingFixture, FillThatAddedRowsUndoesAndRedoesInOneStep)
{
    grid->setIncludeGroupSummaryRows(false); // no final summary row among the filled ones
    source->rows = 12; // the fill handle was dragged past the last of 10 rows
    grid->reloadData();
    select(2, 3);
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(3, 9));
    // The arguments are the column, the row to copy from and the row count before the drag. Rows
    // 10 and 11 are therefore the new ones, and they are reported to the delegate as added.
    grid->_fillInColumn(2, 3, 10);
    EXPECT_EQ(delegate->added, QList<qv::IndexSet>{qv::IndexSet::withRange(10, 2)});
    for (qsizetype row = 3; row < 12; ++row)
        EXPECT_EQ(value(2, row).toString(), "C4") << row;
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Fill");

    stack.undo();
    // Undo has to take away the added rows as well as restore the old values, and it puts the
    // selection back to the single cell the fill started from.
    EXPECT_EQ(source->removed, QList<qv::IndexSet>{qv::IndexSet::withRange(10, 2)});
    EXPECT_EQ(grid->numberOfRows(), 10);
    EXPECT_EQ(value(2, 5), "C6");
    EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet(2));
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(3));

    stack.redo();
    // The test raised the count itself before the fill, so this one request for two rows comes
    // from redo alone.
    EXPECT_EQ(source->addRequests, QList<qsizetype>{2});
    EXPECT_EQ(grid->numberOfRows(), 12);
    EXPECT_EQ(value(2, 11).toString(), "C4");
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet::withRange(3, 9));
}

TEST_F(EditingFixture, RedoOfAFillAddsNoRowsItsUndoKept)
{
    // A source that cannot remove rows keeps the fill's new rows on undo; redo must not add
    // them a second time.
    source->operations &= ~SGTableGridDataSource::RemoveRows;
    grid->setIncludeGroupSummaryRows(false);
    source->rows = 12;
    grid->reloadData();
    grid->setSelectedColumnIndexes(qv::IndexSet(2));
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(3, 9));
    grid->_fillInColumn(2, 3, 10);
    stack.undo();
    EXPECT_EQ(grid->numberOfRows(), 12);
    // The new row is still there after undo but holds its earlier value again, the generated
    // "C12".
    EXPECT_EQ(value(2, 11).toString(), "C12");
    stack.redo();
    EXPECT_TRUE(source->addRequests.isEmpty());
    EXPECT_EQ(grid->numberOfRows(), 12);
    EXPECT_EQ(value(2, 11).toString(), "C4");
    // A second round behaves the same.
    stack.undo();
    stack.redo();
    EXPECT_TRUE(source->addRequests.isEmpty());
    EXPECT_EQ(grid->numberOfRows(), 12);
}

TEST_F(EditingFixture, FillDownOnlyFillsAFillableColumn)
{
    grid->setSelectedColumnIndexes(qv::IndexSet(5));
    grid->setSelectedRowIndexes(qv::IndexSet::withRange(1, 3));
    // The delegate refuses to fill column 5. That must leave no empty step on the undo stack
    // either.
    grid->fillDown();
    EXPECT_TRUE(source->writes.isEmpty());
    EXPECT_EQ(stack.count(), 0);

    // Only the column changes, so rows 1 to 3 stay selected. Filling up copies the lowest of them,
    // row 3 with "A4", into the two above.
    grid->setSelectedColumnIndexes(qv::IndexSet(0));
    grid->fillUp();
    EXPECT_EQ(value(0, 1), "A4");
    EXPECT_EQ(value(0, 2), "A4");
}

TEST_F(EditingFixture, CopyAndPasteHandTheSelectionToTheDelegate)
{
    grid->setSelectedColumnIndexes(qv::IndexSet{1, 2});
    grid->setSelectedRowIndexes(qv::IndexSet(4));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(delegate->copied.first, (qv::IndexSet{1, 2}));
    EXPECT_EQ(delegate->pasted.second, qv::IndexSet(4));
}

TEST_F(EditingFixture, RejectedTextIsReportedNotWrittenAndTheSelectionStillMoves)
{
    select(1, 2);
    source->values.insert({1, 2}, 7);
    // Opens the editor on the selected cell with its present value, whereas insertText starts an
    // edit with the given text.
    grid->insertNewlineIgnoringFieldEditor();
    EXPECT_EQ(editor()->text(), "#7") << "a number through the column's formatter";
    editor()->setText(QStringLiteral("x"));
    QTest::keyClick(editor(), Qt::Key_Return);
    // The formatter refuses "x", and its message arrives with column and row in front. The edit
    // still ends and the selection moves on to row 3, but the 7 stays and no undo step is made.
    EXPECT_EQ(delegate->invalid, QStringList{"1,2: Not a whole number"});
    EXPECT_EQ(value(1, 2), 7);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(3));
    EXPECT_FALSE(grid->contentView()->isEditingText());

    grid->insertText(QStringLiteral("42"));
    QTest::keyClick(editor(), Qt::Key_Return);
    // The text "42" is stored as the number the formatter made of it.
    EXPECT_EQ(value(1, 3), 42);
    EXPECT_EQ(stack.text(0), "Entry");
}

TEST_F(EditingFixture, TabShiftTabAndShiftReturnCommitAndMove)
{
    select(0, 4);
    grid->insertText(QStringLiteral("z"));
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(value(0, 4), "z");
    EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet(1));

    grid->insertText(QStringLiteral("5"));
    // Qt delivers Shift+Tab as Key_Backtab with the shift modifier, not as Key_Tab.
    QTest::keyClick(editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(value(1, 4), 5);
    EXPECT_EQ(grid->selectedColumnIndexes(), qv::IndexSet(0));

    grid->insertText(QStringLiteral("q"));
    QTest::keyClick(editor(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(value(0, 4), "q");
    // Shift+Return goes up, from row 4 to row 3.
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(3));
    EXPECT_EQ(stack.count(), 3);
}

TEST_F(EditingFixture, RatingKeys)
{
    select(3, 0);
    struct Step
    {
        int before;
        const char* typed;
        int after;
    };
    // A digit sets the rating, but one above the maximum of 5 changes nothing, so 2 stays 2 after
    // "9". Another letter sets 0. A space adds one and wraps from 5 to 0.
    for (const Step& s : {Step{1, "3", 3}, Step{2, "9", 2}, Step{4, "q", 0}, Step{5, " ", 0},
                          Step{2, " ", 3}}) {
        source->values.insert({3, 0}, s.before);
        grid->insertText(QString::fromLatin1(s.typed));
        EXPECT_EQ(value(3, 0).toInt(), s.after) << s.before << " + '" << s.typed << "'";
        // The key is handled at once and leaves no cell in the edited state.
        EXPECT_EQ(grid->contentView()->editedColumn(), kSGNotFound);
    }
    EXPECT_EQ(stack.text(0), "Change Rating");

    source->values.insert({3, 0}, 1);
    // Sets the rating of the selected cell to a given value instead of one typed as a key.
    grid->contentView()->updateLevelIndicator(4.0);
    EXPECT_EQ(value(3, 0).toDouble(), 4.0);
}

TEST_F(EditingFixture, EachCheckBoxToggleIsOneUndoStep)
{
    select(2, 1);
    // The generated text "C2" is no truth value, so the toggling starts from a real false.
    source->values.insert({2, 1}, false);
    grid->insertText(QStringLiteral(" "));
    EXPECT_EQ(value(2, 1).toInt(), 1);
    grid->insertText(QStringLiteral(" "));
    EXPECT_EQ(value(2, 1).toInt(), 0);
    ASSERT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.text(1), "Checkbox");
    stack.undo();
    // Undo takes back only the second toggle, so the box is checked again.
    EXPECT_EQ(value(2, 1).toInt(), 1);
}

TEST_F(EditingFixture, PickListMenuWritesOnlyAChoice)
{
    select(4, 0);
    source->values.insert({4, 0}, QStringLiteral("Green"));
    QString positioned;
    QPoint origin;
    // Stands in for showing the menu, which would wait for a user. It gets the menu, the point to
    // open at and the item to place there, and returns the chosen action, or null if the menu was
    // dismissed.
    SGTableGridContentView::setMenuRunner([&](QMenu*, const QPoint& at, QAction* item) {
        positioned = item ? item->text() : QString();
        origin = at;
        return static_cast<QAction*>(nullptr); // dismissed
    });
    grid->insertText(QStringLiteral("g"));
    EXPECT_EQ(positioned, "Green") << "the current item lies on the cell";
    // The frame is in content coordinates and must be mapped twice, first to the view and then to
    // the screen. The expected point is the top left corner of the cell.
    EXPECT_EQ(origin, grid->contentView()->mapToGlobal(
                          grid->contentView()
                              ->mapFromContent(grid->contentView()->frameOfCellAtColumn(4, 0))
                              .toAlignedRect()
                              .topLeft()));
    // Dismissing the menu must neither write nor leave the cell marked as edited.
    EXPECT_TRUE(source->writes.isEmpty());
    EXPECT_EQ(grid->contentView()->editedColumn(), kSGNotFound);

    SGTableGridContentView::setMenuRunner([](QMenu* menu, const QPoint&, QAction*) {
        // Index 2 is the third item, "Blue".
        return menu->actions().at(2);
    });
    grid->insertText(QStringLiteral("g"));
    EXPECT_EQ(value(4, 0), "Blue");
    EXPECT_EQ(stack.text(0), "Menu Choice");
}

TEST_F(EditingFixture, CompletionListFollowsTypingAndPutsCandidatesInTheEditor)
{
    select(0, 2);
    grid->insertText(QStringLiteral("A"));
    ASSERT_TRUE(list());
    EXPECT_TRUE(list()->isVisible());
    EXPECT_EQ(list()->completions(), (QStringList{"Apple", "Apricot"}));
    // The list is as high as its rows: two matches at 21 each make 42.
    EXPECT_EQ(list()->size(), QSize(250, 42));
    EXPECT_FALSE(list()->hasFocus());
    // The list must not take the focus, or the next letters would not reach the editor.
    EXPECT_EQ(QApplication::focusWidget(), editor());
    // 1 point inside the selection's bottom-left corner.
    const QRect cell = grid->contentView()
                           ->mapFromContent(grid->contentView()->frameOfCellAtColumn(0, 2))
                           .toAlignedRect();
    EXPECT_EQ(list()->pos(), grid->contentView()->mapTo(&window, cell.bottomLeft() +
                                                                     QPoint(1, 0)));

    QTest::keyClicks(editor(), "p");
    // This is the length of what the user typed. It divides the text when a candidate is put in:
    // "Apple" has "Ap" typed and "ple" selected, so further typing replaces the proposal.
    EXPECT_EQ(grid->contentView()->fieldEditorLength(), 2);
    QTest::keyClick(editor(), Qt::Key_Down);
    EXPECT_EQ(editor()->text(), "Apple");
    EXPECT_EQ(editor()->selectedText(), "ple");
    // The second Down still moves through the matches for "Ap", although the editor now reads
    // "Apple". A candidate put in by the list does not start a new search.
    QTest::keyClick(editor(), Qt::Key_Down);
    EXPECT_EQ(editor()->text(), "Apricot");
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_FALSE(list()) << "Return closes the list";
    EXPECT_TRUE(grid->contentView()->isEditingText()) << "and keeps editing";
    // The first Return was used up by the list, so it takes a second to commit and move down.
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(value(0, 2), "Apricot");
    EXPECT_EQ(grid->selectedRowIndexes(), qv::IndexSet(3));

    // Typing something nothing completes closes the list.
    grid->insertText(QStringLiteral("B"));
    EXPECT_TRUE(list());
    QTest::keyClicks(editor(), "x");
    EXPECT_FALSE(list());
}

TEST_F(EditingFixture, EscapeOffersCompletionsPreselectingAnExactMatch)
{
    select(0, 0);
    grid->insertNewlineIgnoringFieldEditor();
    editor()->setText(QStringLiteral("Banana"));
    // Starts at a value that is neither a row nor -1, so the check proves that the call sets it.
    int index = -2;
    EXPECT_EQ(grid->contentView()->completionsForPartialWord(&index), QStringList{"Banana"});
    EXPECT_EQ(index, 0);
    // No list is open for this text yet, so Escape opens one instead of ending the edit.
    QTest::keyClick(editor(), Qt::Key_Escape);
    ASSERT_TRUE(list());
    EXPECT_EQ(list()->selectedRow(), 0);
    editor()->setText(QStringLiteral("Ap"));
    grid->contentView()->completionsForPartialWord(&index);
    // Two words start with "Ap" but none equals it, so nothing is preselected.
    EXPECT_EQ(index, -1);
}

TEST_F(EditingFixture, EscapeClosesTheCompletionListThenEndsTheEdit)
{
    select(0, 4);
    grid->insertText(QStringLiteral("A"));
    ASSERT_TRUE(list());
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(list());
    EXPECT_TRUE(grid->contentView()->isEditingText());
    // The list is already closed, so this Escape ends the edit. It commits like Return and does
    // not restore the old value.
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(grid->contentView()->isEditingText());
    EXPECT_FALSE(list());
    EXPECT_EQ(value(0, 4), "A") << "what was typed is kept";
    EXPECT_EQ(stack.text(stack.count() - 1), "Entry");

    // Typing after the list closed offers it again, and Escape closes it again first.
    select(0, 5);
    grid->insertText(QStringLiteral("B"));
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(list());
    // "Ba" still matches "Banana", so the list that Escape closed comes back.
    QTest::keyClicks(editor(), "a");
    ASSERT_TRUE(list());
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_TRUE(grid->contentView()->isEditingText());
    // With nothing to complete Escape ends the edit at once.
    QTest::keyClicks(editor(), "x");
    EXPECT_FALSE(list());
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(grid->contentView()->isEditingText());
    // Three keys went into the editor, one through insertText and two typed, and all are kept.
    EXPECT_EQ(value(0, 5), "Bax");
}

TEST_F(EditingFixture, GrabOfACellBeingEditedWithItsCompletionList)
{
    select(0, 1);
    grid->insertText(QStringLiteral("Ap"));
    ASSERT_TRUE(list());
    QTest::keyClick(editor(), Qt::Key_Down);
    const QImage picture = window.grab().toImage();
    // The variable chooses where the pictures go, with a folder in the temporary directory as the
    // default. mkpath is needed because saving an image does not create directories.
    QString dir = qEnvironmentVariable("QV_TEST_PNG_DIR");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("quorvel-grid-tests"));
    QDir().mkpath(dir);
    ASSERT_TRUE(picture.save(QDir(dir).filePath(QStringLiteral("grid-editing.png"))));
    // The list is drawn over the cells below the edited one.
    const QPoint inList = list()->geometry().center() * picture.devicePixelRatio();
    EXPECT_NE(picture.pixelColor(inList), QColor(Qt::transparent));

    // Dark: the editor and the list follow the window's palette, light text on dark ground.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(40, 110, 220));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    window.setPalette(dark);
    const QImage darkPicture = window.grab().toImage();
    ASSERT_TRUE(darkPicture.save(QDir(dir).filePath(QStringLiteral("grid-editing-dark.png"))));
    const QImage field = editor()->grab().toImage();
    // The palette has text at 230 and ground at 30, so the limits 170 and 60 separate them and
    // leave blended edge pixels out of both counts. There must be some light text, and more dark
    // ground than text.
    int light = 0, darkGround = 0;
    for (int y = 0; y < field.height(); ++y)
        for (int x = 0; x < field.width(); ++x) {
            const int grey = qGray(field.pixel(x, y));
            light += grey > 170;
            darkGround += grey < 60;
        }
    EXPECT_GT(light, 5);
    EXPECT_GT(darkGround, light);
}

namespace {

// Logs each report in order and keeps repeated values, so the test can tell how often the list
// reported.
struct Reporter : SGAutoSelectDelegate
{
    void didSelectValue(const QString& value) override { reported.append(value); }
    QStringList reported;
};

} // namespace

TEST(AutoCompleteWindowTest, MovesAndReports)
{
    QWidget top;
    SGAutoCompleteWindow list(&top);
    Reporter reporter;
    list.setSelectionDelegate(&reporter);
    list.resize(250, 63);
    list.setCompletions({"one", "two", "three"});
    // New completions start with no row selected, so the first move down lands on row 0.
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(list.tableView()->size(), QSize(250, 63));
    EXPECT_EQ(list.focusPolicy(), Qt::NoFocus);

    list.moveRowDown();
    EXPECT_EQ(reporter.reported, QStringList{"one"});
    list.moveRowDown();
    list.moveRowDown();
    list.moveRowDown(); // at the last: nothing changes, nothing reported
    EXPECT_EQ(list.selectedRow(), 2);
    EXPECT_EQ(reporter.reported, (QStringList{"one", "two", "three"}));

    list.moveRowUp();
    // insert reports the current row again without moving, which is why "two" appears twice.
    list.insert();
    EXPECT_EQ(reporter.reported.mid(3, 2), (QStringList{"two", "two"}));
    list.moveRowUp();
    list.moveRowUp(); // row 0 stays: no change, no report
    // Three reports on the way down, two for "two" and one for "one" make six.
    EXPECT_EQ(reporter.reported.size(), 6);

    // New completions neither select nor report.
    list.setCompletions({"x"});
    EXPECT_EQ(list.selectedRow(), -1);
    list.setCompletions({});
    // In an empty list neither direction has a row to go to, so the count stays at six.
    list.moveRowDown();
    list.moveRowUp();
    EXPECT_EQ(reporter.reported.size(), 6);
}
