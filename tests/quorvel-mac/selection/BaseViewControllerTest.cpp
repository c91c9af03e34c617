/*
 * Exercises a table controller whose rows come from a list of cell controllers, and the static
 * calls that find and cancel scheduled alerts. The table tests fill a list, let the controller's
 * construction hook hand it over on the first request, then check heights, totals, group flags and
 * row views, both by direct calls and through a real table view. Two further tests destroy the
 * controller and look at what its table and the notification center keep. The alert tests share a
 * fixture that installs an in-memory center holding five notifications, so the static calls work
 * on known data.
 */
#include "base/QVBaseViewController.h"

#include "foundation/NotificationCenter.h"
#include "notifications/UserNotificationCenter.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

namespace {

// Answers with a fixed height and group flag and counts the height requests. An empty height means
// the cell has no opinion, which leaves the row to the table's default section size.
class FixedHeightCell : public CellController
{
public:
    explicit FixedHeightCell(std::optional<double> height, bool group = false)
        : m_height(height), m_group(group)
    {}
    std::optional<double> heightOfRow(QTableView*, int) override
    {
        // Counted so that a test can tell that a real table's layout reached the cell, and not
        // just direct calls.
        ++asked;
        return m_height;
    }
    bool isGroupRow(QTableView*, int) override { return m_group; }
    int asked = 0;

private:
    std::optional<double> m_height;
    bool m_group;
};

// Supplies a widget for its row. The label is created without a parent; the view takes ownership
// once it is set as an index widget.
class LabelCell : public CellController
{
public:
    QWidget* rowViewForRow(QTableView*, int row) override
    {
        return new QLabel(QStringLiteral("Row %1").arg(row));
    }
};

// Hands over whatever list the test put in `rows`, so `rows` must be filled before the first
// request that needs the cell controllers.
class FieldTableController : public QVBaseViewController
{
public:
    QVBaseViewController::CellControllerList rows;
    int constructions = 0;

protected:
    // Called by the base class when it needs the list. Storing it through setCellControllers is
    // what keeps later requests from calling the hook again.
    void constructCellControllers() override
    {
        ++constructions;
        setCellControllers(rows);
    }
};

TEST(BaseViewController, RowHeightsHaveAFloorAndEachRowCountsOnce)
{
    FieldTableController controller;
    // Three cases: below the floor of 28, above it, and no height given.
    controller.rows = {std::make_shared<FixedHeightCell>(10), std::make_shared<FixedHeightCell>(40),
                       std::make_shared<FixedHeightCell>(std::nullopt)};
    QTableView table;
    const double standard = table.verticalHeader()->defaultSectionSize();

    EXPECT_EQ(controller.numberOfRowsInTableView(&table), 3);
    EXPECT_EQ(controller.heightOfRow(&table, 0), 28);
    EXPECT_EQ(controller.heightOfRow(&table, 1), 40);
    // With no height from the cell the table's default applies, and the floor still holds if that
    // default is under 28.
    EXPECT_EQ(controller.heightOfRow(&table, 2), qMax(standard, 28.0));
    // The total adds one to each cell's own height and leaves the floor out: the first row counts
    // 10 + 1 = 11 although it is shown at 28, the second 40 + 1 = 41.
    EXPECT_EQ(controller.totalRowHeight(), 11 + 41 + standard + 1);
    EXPECT_EQ(controller.numberOfRows(), 3);

    // Qt measures rows again and again; the totals describe the rows, not the questions.
    for (int i = 0; i < 5; ++i) {
        controller.heightOfRow(&table, 0);
        controller.heightOfRow(&table, 1);
    }
    EXPECT_EQ(controller.totalRowHeight(), 11 + 41 + standard + 1);
    EXPECT_EQ(controller.numberOfRows(), 3);
    // The row count, the heights and the repeated measuring all used one list, built at the first
    // request.
    EXPECT_EQ(controller.constructions, 1);

    // A row beyond the cell controllers takes the defaults.
    EXPECT_EQ(controller.heightOfRow(&table, 7), qMax(standard, 28.0));
    EXPECT_FALSE(controller.isGroupRow(&table, 7));
    EXPECT_EQ(controller.rowViewForRow(&table, 7), nullptr);

    // Reloading clears the row count and the total at once; nothing has asked for rows again when
    // they are read here.
    controller.reloadData();
    EXPECT_EQ(controller.numberOfRows(), 0);
    EXPECT_EQ(controller.totalRowHeight(), 0);
}

TEST(BaseViewController, WithoutCellControllersThereAreNoRowsAndConstructionIsAskedAgain)
{
    // Counts the requests but, like the base, builds nothing.
    class Empty : public QVBaseViewController
    {
    public:
        // The hook leaves the list unset, and an unset list is what makes the controller ask
        // again.
        int constructions = 0;

    protected:
        void constructCellControllers() override { ++constructions; }
    };
    Empty controller;
    QTableView table;
    EXPECT_EQ(controller.numberOfRowsInTableView(&table), 0);
    EXPECT_FALSE(controller.cellControllers().has_value());
    EXPECT_EQ(controller.numberOfRowsInTableView(&table), 0);
    controller.heightOfRow(&table, 0);
    // Two row counts and one height make three requests. Reading cellControllers() in between did
    // not ask for construction.
    EXPECT_EQ(controller.constructions, 3);
    EXPECT_FALSE(controller.isGroupRow(&table, 0));

    // The unmodified base class still gives the table a model, one with no rows.
    QVBaseViewController base;
    base.setATableView(&table);
    EXPECT_EQ(table.model()->rowCount(), 0);
}

TEST(BaseViewController, TheTableShowsOneSizedRowPerCellController)
{
    FieldTableController controller;
    auto group = std::make_shared<FixedHeightCell>(10, true);
    controller.rows = {group, std::make_shared<FixedHeightCell>(40),
                       std::make_shared<LabelCell>()};
    QTableView table;
    table.setShowGrid(false); // a grid line would add one pixel below each row
    table.resize(300, 300);
    // Attaching gives the table its model and delegate, so the rows and their sizes below come
    // from the controller. The layout is forced afterwards, because row heights are read without
    // waiting for the event loop.
    controller.setATableView(&table);
    table.show();
    table.doItemsLayout();
    ASSERT_EQ(table.model()->rowCount(), 3);
    EXPECT_EQ(table.rowHeight(0), 28);
    EXPECT_EQ(table.rowHeight(1), 40);
    EXPECT_TRUE(controller.isGroupRow(&table, 0));
    // The widget sits in column 0 of its row and is the label itself, not a wrapper around it. Its
    // text also shows that the row number 2 was passed through.
    auto* label = qobject_cast<QLabel*>(table.indexWidget(table.model()->index(2, 0)));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Row 2"));
    EXPECT_GT(group->asked, 0);
    // However often the layout measured the rows, three cells still count as three.
    EXPECT_EQ(controller.numberOfRows(), 3);
}

TEST(BaseViewController, ATableThatOutlivesItsControllerIsLeftWithoutIt)
{
    QTableView table;
    auto controller = std::make_unique<FieldTableController>();
    controller->rows = {std::make_shared<FixedHeightCell>(40)};
    controller->setATableView(&table);
    // Kept for comparison only. The controller's destruction may delete both objects, so they must
    // not be dereferenced after the reset.
    QAbstractItemModel* model = table.model();
    QAbstractItemDelegate* delegate = table.itemDelegate();
    controller.reset();
    EXPECT_NE(table.model(), model);
    EXPECT_NE(table.itemDelegate(), delegate);
    EXPECT_TRUE(table.itemDelegate()) << "a plain delegate, so the table still draws";
    table.show();
    table.doItemsLayout();
    // Grabbing paints the table, which would run into any model or delegate left pointing at the
    // destroyed controller.
    table.grab();
}

TEST(BaseViewController, ObserversGoWithTheController)
{
    auto controller = std::make_unique<QVBaseViewController>();
    int heard = 0;
    const int before = qv::NotificationCenter::defaultCenter().observerCount();
    // Registered under the controller's QObject address and never removed by hand; destroying the
    // controller has to remove it. The first post is heard, the second is not, hence one call in
    // all.
    qv::NotificationCenter::defaultCenter().addObserver(
        static_cast<const QObject*>(controller.get()), QStringLiteral("QVTestPing"), {},
        [&heard](const qv::Notification&) { ++heard; });
    qv::NotificationCenter::defaultCenter().post(QStringLiteral("QVTestPing"));
    controller.reset();
    qv::NotificationCenter::defaultCenter().post(QStringLiteral("QVTestPing"));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(qv::NotificationCenter::defaultCenter().observerCount(), before);
}

// Four alerts spread over two forms, three records and three fields, so that a match on form,
// record or field gives a different set for each key, plus one notification without keys.
class Alerts : public testing::Test
{
protected:
    void SetUp() override
    {
        schedule(QStringLiteral("a1"), QStringLiteral("form-1"), QStringLiteral("rec-1"),
                 QStringLiteral("fld-date"));
        schedule(QStringLiteral("a2"), QStringLiteral("form-1"), QStringLiteral("rec-1"),
                 QStringLiteral("fld-due"));
        schedule(QStringLiteral("a3"), QStringLiteral("form-1"), QStringLiteral("rec-2"),
                 QStringLiteral("fld-date"));
        schedule(QStringLiteral("a4"), QStringLiteral("form-2"), QStringLiteral("rec-3"),
                 QStringLiteral("fld-other"));
        // Not an alert of the record editor: no keys at all.
        center->scheduleNotification({QStringLiteral("other"), QStringLiteral("Other"), {},
                                      QDateTime::currentDateTimeUtc(), {}});
    }
    void schedule(const QString& id, const QString& form, const QString& record,
                  const QString& field)
    {
        center->scheduleNotification({id, QStringLiteral("Alert"), QStringLiteral("Due"),
                                      QDateTime(QDate(2027, 1, 1), QTime(9, 0), Qt::UTC),
                                      {{QStringLiteral("QVFormId"), form},
                                       {QStringLiteral("QVFormEntryId"), record},
                                       {QStringLiteral("QVFieldId"), field}}});
    }
    QStringList scheduledIds() const
    {
        QStringList ids;
        for (const auto& n : center->scheduledNotifications())
            ids << n.identifier;
        return ids;
    }
    static QStringList ids(const QList<qv::UserNotification>& list)
    {
        QStringList result;
        for (const auto& n : list)
            result << n.identifier;
        return result;
    }

    // Declared before the override that uses it: members are built in this order and destroyed in
    // reverse, so the override ends while the center still exists.
    std::shared_ptr<qv::MemoryUserNotificationCenter> center =
        std::make_shared<qv::MemoryUserNotificationCenter>();
    qv::ScopedUserNotificationCenter installed{center};
};

TEST_F(Alerts, LookupsMatchTheirKeysAsText)
{
    using C = QVBaseViewController;
    EXPECT_EQ(ids(C::notificationsForFormId(QStringLiteral("form-1"))),
              (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(ids(C::notificationsForFormEntryId(QStringLiteral("rec-1"))),
              (QStringList{"a1", "a2"}));
    // Both a1 and a2 belong to rec-1; the single lookup gives the one scheduled first.
    EXPECT_EQ(C::notificationForFormEntryId(QStringLiteral("rec-1"))->identifier, "a1");
    EXPECT_EQ(C::notificationForFormEntryIdFieldId(QStringLiteral("rec-1"),
                                                   QStringLiteral("fld-due"))
                  ->identifier,
              "a2");
    // The field fld-other does exist, on a4 of rec-3, so this fails if either key alone were
    // enough.
    EXPECT_FALSE(C::notificationForFormEntryIdFieldId(QStringLiteral("rec-1"),
                                                      QStringLiteral("fld-other")))
        << "the right record but another field";
    EXPECT_FALSE(C::notificationForFormEntryId(QStringLiteral("rec-9")));
    // The notification without keys must not count as a match for an empty identifier.
    EXPECT_TRUE(C::notificationsForFormId(QString()).isEmpty()) << "no identifier, no match";
    // A prefix shared by all the record identifiers finds nothing, since the whole text has to be
    // equal.
    EXPECT_TRUE(C::notificationsForFormEntryId(QStringLiteral("rec")).isEmpty());
}

TEST_F(Alerts, CancellingByRecordRemovesEveryFieldOfItAndNothingElse)
{
    QVBaseViewController::cancelNotificationsForFormEntryId(QStringLiteral("rec-1"));
    EXPECT_EQ(scheduledIds(), (QStringList{"a3", "a4", "other"}));
}

TEST_F(Alerts, CancellingByRecordAndFieldRemovesOnlyThatAlert)
{
    QVBaseViewController::cancelNotificationsForFormEntryIdFieldId(QStringLiteral("rec-1"),
                                                                   QStringLiteral("fld-due"));
    // The cancellations build on each other. First a2 goes by record and field, then fld-date
    // takes a1 and a3 from two different records, and form-2 takes a4. The notification without
    // keys survives all three.
    EXPECT_EQ(scheduledIds(), (QStringList{"a1", "a3", "a4", "other"}));
    QVBaseViewController::cancelNotificationsForFieldId(QStringLiteral("fld-date"));
    EXPECT_EQ(scheduledIds(), (QStringList{"a4", "other"}));
    QVBaseViewController::cancelNotificationsForFormId(QStringLiteral("form-2"));
    EXPECT_EQ(scheduledIds(), (QStringList{"other"}));
}

} // namespace
