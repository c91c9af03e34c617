// The main window and the photos on the real display: the sidebar's badges count what the
// forms hold, and showing photos in every view that shows them leaves the records as stored.
#include "RealDisplayFixture.h"

#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "recordlist/FormEntryListViewController.h"

#include <QtWidgets/QPushButton>

class WindowMediaRows : public RealDisplayFixture
{
protected:
    QString badgeOf(const QString& formID) const
    {
        SourceListModel* model = sidebar() ? sidebar()->model() : nullptr;
        const QModelIndex index = model ? model->indexForId(formID) : QModelIndex();
        return index.isValid() ? index.data(SourceListModel::BadgeTextRole).toString() : QString();
    }
};

// The badge beside a form shows how many records it holds, also when the list shows hundreds
// of them, and follows a record added and one deleted.
TEST_F(WindowMediaRows, TheSidebarBadgeCountsTheFormsRecords)
{
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(addContacts(294));
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return listedIDs().size() >= 300; }));
    input().settle(300);
    const auto listed = [&] { return QString::number(listedIDs().size()); };
    EXPECT_EQ(badgeOf(sample.contactsID), listed()) << "as listed";
    EXPECT_EQ(badgeOf(sample.projectsID), QString::number(sample.projectIDs.size()));

    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return listedIDs().size() == 301; }));
    input().settle(300);
    EXPECT_EQ(badgeOf(sample.contactsID), QStringLiteral("301")) << "after a record was added";

    QPushButton* deleteButton = list() ? list()->deleteButton() : nullptr;
    ASSERT_TRUE(deleteButton && deleteButton->isEnabled());
    alerts->enqueue(kAlertFirstButtonReturn); // "Delete"
    input().click(deleteButton);
    ASSERT_TRUE(waitFor([&] { return listedIDs().size() == 300; }));
    input().settle(300);
    EXPECT_EQ(badgeOf(sample.contactsID), QStringLiteral("300")) << "after a record was deleted";
}
