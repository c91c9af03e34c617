/*
 * Checks the field selector, which lets the user reorder fields and choose which ones a list
 * shows, and how the record list opens it in a popup or a panel. The selector works on its own
 * copy of the order: moves, drops and clicks stay there until saveAction writes a "sort" and
 * "show" pair into the view settings of the fields. The pair is filed under the list's name, which
 * is "columns" or a saved search's document ID, so one field can hold settings for several lists.
 * Calling setForm again discards unsaved changes and reloads the stored order.
 */
#include "RecordListFixture.h"

#include "recordlist/FieldSelectorViewController.h"
#include "widgets/QVDraggingTableView.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

namespace RLN = RecordListNotifications;

// Keeps the fields it is told about, in order. A null field is recorded too, since that is what
// the selector passes when the selection changes as a whole.
class RecordingDelegate : public FieldSelectorDelegate
{
public:
    void didSelectField(const std::shared_ptr<QVField>& field) override { calls.append(field); }
    QList<std::shared_ptr<QVField>> calls;
};

class FieldSelectorTest : public RecordListFixture
{
protected:
    // Numbering starts at F0 on each call, so calling it twice in one test gives two fields of the
    // same name.
    QList<std::shared_ptr<QVField>> fields(int n)
    {
        QList<std::shared_ptr<QVField>> made;
        for (int i = 0; i < n; ++i)
            made.append(field(QStringLiteral("text"), QStringLiteral("F%1").arg(i)));
        return made;
    }

    // setForm comes last because it loads the fields and sizes the popup. The search, which
    // decides the list's name, and the popup have to be in place by then. The popup is passed as a
    // plain pointer, so the caller declares it before the selector and it is destroyed after it.
    std::unique_ptr<FieldSelectorViewController> selector(const std::shared_ptr<QVSearch>& search = nullptr,
                                                          QWidget* popup = nullptr)
    {
        auto made = std::make_unique<FieldSelectorViewController>();
        made->setDatabaseDocument(document);
        made->setDelegate(delegate);
        made->setSelectedSearch(search);
        made->setPopover(popup);
        made->setForm(form);
        return made;
    }

    QStringList names(const FieldSelectorViewController& s) const
    {
        QStringList out;
        for (const auto& f : s.multiColumnFields())
            out.append(f->name());
        return out;
    }

    // A field without settings for this list gives an empty map, from which a missing "sort" reads
    // as 0 and a missing "show" as false.
    QVariantMap entry(const std::shared_ptr<QVField>& f, const QString& list)
    {
        return f->viewSettingsInfo().value(list).toMap();
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// The height is 24 per field plus 150, up to 480. Ten fields give 10 * 24 + 150 = 390. Twenty
// would give 630 and are cut to 480.
TEST_F(FieldSelectorTest, PopupHeightFollowsTheFields)
{
    fields(10);
    field(QStringLiteral("section"), QStringLiteral("Part"));
    QWidget popup;
    auto s = selector(nullptr, &popup);
    EXPECT_EQ(s->multiColumnFields().size(), 10); // no section
    EXPECT_EQ(popup.height(), 390);
    fields(10);
    // The selector does not notice the ten added fields by itself; setting the form again reloads
    // them and resizes the popup.
    s->setForm(form);
    EXPECT_EQ(popup.height(), 480);
    EXPECT_EQ(s->listName(), QStringLiteral("columns"));
}

// Moves by keyboard and by direct call shift the selected rows one place as a block. An
// announcement text tells what happened, and it is also set when the block is at the edge and
// nothing can move.
TEST_F(FieldSelectorTest, KeyboardMovesAndAnnouncements)
{
    fields(6);
    auto s = selector();
    auto* table = s->fieldsTableView();
    s->selectRows(qv::IndexSet{2, 3});
    // Qt reports the Command key as ControlModifier on macOS. sendEvent delivers at once and does
    // not take ownership, so the event can live on the stack and the result can be checked right
    // after.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    QApplication::sendEvent(table, &down);
    // Rows 2 and 3 move down by one, so F4 slides up above them, and the selection follows the
    // moved fields to rows 3 and 4.
    EXPECT_EQ(names(*s), (QStringList{"F0", "F1", "F4", "F2", "F3", "F5"}));
    EXPECT_EQ(s->selectedRows(), (qv::IndexSet{3, 4}));
    EXPECT_EQ(s->lastAnnouncement(), QStringLiteral("Moved down"));

    s->selectRows(qv::IndexSet{0});
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    QApplication::sendEvent(table, &up);
    EXPECT_EQ(s->lastAnnouncement(), QStringLiteral("Top of list"));
    EXPECT_EQ(names(*s).first(), QStringLiteral("F0"));
    // Undoes the move made with the key: F2 and F3 go back above F4.
    s->didMoveRowsUp(qv::IndexSet{3, 4});
    EXPECT_EQ(names(*s), (QStringList{"F0", "F1", "F2", "F3", "F4", "F5"}));
    EXPECT_EQ(s->lastAnnouncement(), QStringLiteral("Moved up"));
    s->didMoveRowsDown(qv::IndexSet{5});
    EXPECT_EQ(s->lastAnnouncement(), QStringLiteral("Bottom of list"));
}

// A drop row is given in terms of the list before the move and means "insert in front of this
// row". Dragged rows above it leave gaps, so the place of insertion shifts up by their number.
TEST_F(FieldSelectorTest, DraggingRows)
{
    fields(8);
    auto s = selector();
    struct Case
    {
        const char* name;
        qv::IndexSet rows;
        qsizetype drop;
        QStringList expected;
    };
    // In the first case both rows are above 6, so they go in at 6 - 2 = 4, after F0, F3, F4 and
    // F5. In the second just row 1 is above 3, so both go in at 3 - 1 = 2, after F0 and F2. In the
    // third, 8 is one past the last row and means the end.
    const Case cases[] = {
        {"rows 1-2 to 6", qv::IndexSet{1, 2}, 6, {"F0", "F3", "F4", "F5", "F1", "F2", "F6", "F7"}},
        // A split selection around the target: only rows above it shift it.
        {"rows 1 and 5 to 3", qv::IndexSet{1, 5}, 3, {"F0", "F2", "F1", "F5", "F3", "F4", "F6", "F7"}},
        {"to the end", qv::IndexSet{0}, 8, {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->setForm(form); // the stored order again
        std::unique_ptr<QMimeData> data(s->mimeDataForRows(c.rows));
        EXPECT_TRUE(data->hasFormat(QStringLiteral("QVTableViewFieldDataType")));
        EXPECT_TRUE(s->acceptDrop(data.get(), c.drop));
        EXPECT_EQ(names(*s), c.expected);
    }
    // A payload naming rows outside the list is refused and moves nothing.
    s->setForm(form);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Written in the form the drop handler reads. Row 1 exists and row 42 does not, and the whole
    // payload is refused, not just the bad row.
    out << QList<qint64>{1, 42};
    QMimeData forged;
    forged.setData(QStringLiteral("QVTableViewFieldDataType"), bytes);
    EXPECT_FALSE(s->acceptDrop(&forged, 3));
    // Plain text lacks the selector's own data format, so it is refused even though it names a
    // field.
    QMimeData other;
    other.setText(QStringLiteral("F1"));
    EXPECT_FALSE(s->acceptDrop(&other, 3));
    EXPECT_EQ(names(*s).first(), QStringLiteral("F0"));
    EXPECT_EQ(names(*s).at(1), QStringLiteral("F1"));
}

// Covers both ends of the selector's life: closing it leaves the fields untouched, and confirming
// writes all of them without disturbing what they hold for other lists.
TEST_F(FieldSelectorTest, OnlyTheConfirmationStores)
{
    const auto made = fields(4);
    // A stored entry of another list.
    QVariantMap info = made[0]->viewSettingsInfo();
    info.insert(QStringLiteral("sea-other"), QVariantMap{{"sort", 7}, {"show", true}});
    made[0]->setViewSettingsInfo(info);
    ASSERT_TRUE(made[0]->save());
    const QVariantMap before = entry(made[2], QStringLiteral("columns"));

    // Reordered and toggled, then closed without confirming: nothing stored, nothing in memory.
    {
        // The inner block destroys this selector without a call to saveAction, which is the same
        // as closing it.
        auto s = selector();
        s->moveRows(qv::IndexSet{0}, 4);
        s->tableRowClicked(1);
        s->selectNoFields();
    }
    EXPECT_EQ(entry(made[2], QStringLiteral("columns")), before);
    EXPECT_EQ(entry(made[0], QStringLiteral("columns")).value("sort").toInt(), 0);

    // Select None, confirm: every field stored hidden, in the selector's order; the other
    // list's entry stays; the lists hear of it on the next turn.
    auto s = selector();
    // The first selector reported to the same delegate, so its calls are cleared before counting.
    delegate->calls.clear();
    s->moveRows(qv::IndexSet{3}, 0);
    s->selectNoFields();
    // Clearing the whole selection is reported once with a null field, not once per field.
    ASSERT_EQ(delegate->calls.size(), 1);
    EXPECT_FALSE(delegate->calls.first());
    int updates = 0;
    center.addObserver(&observer, RLN::fieldUpdated, document.get(), [&](const qv::Notification&) { ++updates; });
    s->saveAction();
    // The notification must not arrive inside saveAction. It comes once for the whole save, after
    // events are drained, although four fields were stored.
    EXPECT_EQ(updates, 0);
    drainEvents();
    EXPECT_EQ(updates, 1);
    for (const auto& f : made)
        EXPECT_FALSE(entry(f, QStringLiteral("columns")).value("show").toBool()) << f->name().toStdString();
    // Moving row 3 to the front gives the order F3, F0, F1, F2, so F3 is stored with 0 and F0 with
    // 1.
    EXPECT_EQ(entry(made[3], QStringLiteral("columns")).value("sort").toInt(), 0);
    EXPECT_EQ(entry(made[0], QStringLiteral("columns")).value("sort").toInt(), 1);
    EXPECT_EQ(entry(made[0], QStringLiteral("sea-other")).value("sort").toInt(), 7);
    // Stored, not only in memory.
    for (const auto& f : made)
        EXPECT_FALSE(f->needsSave());
    // A list with no shown field shows all.
    EXPECT_EQ(form->fieldsForList(QStringLiteral("columns"), false, false).size(), 4);

    s->selectAllFields();
    s->saveAction();
    EXPECT_TRUE(entry(made[1], QStringLiteral("columns")).value("show").toBool());
}

// With a search set, the order is stored under the search's document ID, and the "columns" entry
// of the same field must stay as it was.
TEST_F(FieldSelectorTest, ASavedSearchHasItsOwnList)
{
    const auto made = fields(3);
    auto search = make<QVSearch>();
    search->setForm(form);
    search->setName(QStringLiteral("Ripe"));
    ASSERT_TRUE(search->save());
    const QVariantMap columns = entry(made[1], QStringLiteral("columns"));
    auto s = selector(search);
    EXPECT_EQ(s->listName(), search->documentID());
    s->moveRows(qv::IndexSet{2}, 0);
    s->saveAction();
    EXPECT_EQ(entry(made[2], search->documentID()).value("sort").toInt(), 0);
    EXPECT_EQ(entry(made[1], QStringLiteral("columns")), columns);
}

// The popup and the panel have a selector each. The popup must stay closed while the panel is
// open, and a confirmed choice must reach the grid.
TEST_F(FieldSelectorTest, TheListOpensThePopupAndThePanel)
{
    fields(5);
    auto list = gridList();
    list->view()->show();
    list->showFieldsPopoverFromButton(list->addButton());
    auto* popup = list->fieldsPopover();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->height(), 5 * 24 + 150);
    EXPECT_EQ(list->fieldsPopoverSelectorViewController()->listName(), QStringLiteral("columns"));
    popup->grab().save(QStringLiteral("/tmp/singlelist-selector.png"));
    // The same popup is checked and opened again further down, so closing it has to hide it and
    // not delete it.
    popup->close();

    auto* panel = list->detachableWindowForPopover();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Select Fields"));
    panel->show();
    // With the panel open the popup is not shown again.
    list->cornerButtonAction(nullptr);
    EXPECT_FALSE(popup->isVisible());
    panel->close();

    // The column header menu's "Select Fields..." opens the popup below the header.
    {
        std::unique_ptr<QMenu> menu(list->columnMenuForColumn(0));
        ASSERT_TRUE(menu);
        QAction* select = menu->actions().last();
        EXPECT_EQ(select->text(), QStringLiteral("Select Fields..."));
        EXPECT_TRUE(select->isEnabled());
        select->trigger();
        EXPECT_TRUE(popup->isVisible());
        popup->close();
    }

    // Confirming in the panel rebuilds the grid's columns from what was stored.
    auto* selector = list->fieldsWindowSelectorViewController();
    selector->selectNoFields();
    // With everything cleared, one click on row 0 leaves a single shown field. Two or more would
    // not prove that the stored choice was used, and none would bring back the whole list.
    selector->tableRowClicked(0);
    selector->saveAction();
    list->didSelectField(nullptr);
    EXPECT_EQ(list->fieldsWithoutSections().size(), 1);
}

} // namespace
