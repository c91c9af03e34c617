// Creating a document, adding a form from the sidebar, selecting it, closing and reopening.
#include "MainWindowFixture.h"

#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "base/MainWindowNotifications.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>

namespace MWN = QVMainWindowNotifications;

namespace {

// Adds nothing to the fixture; it gives the test a suite name of its own.
class FirstAimTest : public MainWindowFixture
{
};

TEST_F(FirstAimTest, NewFormIsListedSelectedAndSurvivesAReopen)
{
    auto document = open(QStringLiteral("Trip"));
    ASSERT_TRUE(document);
    MainWindowController* window = windowOf(document);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Trip"));
    EXPECT_FALSE(window->isShowingLockedView());
    EXPECT_EQ(window->viewSwitcher()->count(), 5);
    SourceListViewController* sidebar = sidebarOf(document);
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->formsCountString(), QStringLiteral("no forms"));

    // The window hears its sidebar's post after the new selection is on top of the stack.
    std::shared_ptr<QVSelection> topAtPost;
    int posts = 0;
    // Only posts sent by this sidebar are counted. The top of the stack is read inside the
    // callback because a look after drain() could not tell whether the push came before the post
    // or after it.
    auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, MWN::formSelectionWillChange, static_cast<QObject*>(sidebar),
        [&](const qv::Notification&) {
            ++posts;
            topAtPost = document->selectionStack()->lastObject();
        });
    Recorder added(MWN::addForm, static_cast<QObject*>(window));
    sidebar->addFormAction();
    drain();
    // The callback refers to locals of this test, so it is unregistered as soon as the count is
    // complete and before the window is closed.
    qv::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(posts, 1);
    ASSERT_TRUE(topAtPost);
    ASSERT_TRUE(topAtPost->selectedForm());
    // Both sides are shared pointers, so this asks for the same selection object and not merely an
    // equal one.
    EXPECT_EQ(topAtPost, sidebar->selection());
    EXPECT_EQ(added.posts.size(), 1);
    const auto form = topAtPost->selectedForm();
    const QString formID = form->documentID();
    EXPECT_EQ(form->name(), QStringLiteral("New Form"));
    ASSERT_EQ(form->fields().size(), 1);
    EXPECT_EQ(form->fields().first()->fieldType(), QStringLiteral("text"));
    EXPECT_EQ(form->sortField1(), form->fields().first());
    EXPECT_EQ(form->recordCount(), 1);
    EXPECT_TRUE(form->hasAttachment(QStringLiteral("icon")));
    EXPECT_TRUE(visibleRows(sidebar).contains(QStringLiteral("New Form")));
    EXPECT_EQ(sidebar->selectedItem()->id, formID);
    EXPECT_EQ(document->documentDefaults()->objectForKey(SourceListViewController::kSelectedFormId).toString(),
              formID);
    EXPECT_EQ(sidebar->formsCountString(), QStringLiteral("1 form"));
    // The badge follows the record count as the list adds records.
    const QModelIndex row = sidebar->model()->indexForId(formID);
    // The index was taken before the change and is used again after it, so the row has to be
    // updated in place.
    form->setRecordCount(3);
    EXPECT_EQ(sidebar->model()->itemForIndex(row)->recordCount, 3);
    // Back to the single record the new form came with, which is the count expected after the
    // reopen.
    form->setRecordCount(1);

    // Quit and open again: the form, its field and its one record are there, and selected.
    window->close();
    drain();
    // The package exists by now, so open() skips creating it and reads what the application stored
    // by itself; the test makes no save call.
    auto reopened = open(QStringLiteral("Trip"));
    ASSERT_TRUE(reopened);
    SourceListViewController* again = sidebarOf(reopened);
    ASSERT_TRUE(again);
    EXPECT_TRUE(visibleRows(again).contains(QStringLiteral("New Form")));
    ASSERT_TRUE(again->selectedItem());
    EXPECT_EQ(again->selectedItem()->id, formID);
    auto stored = again->formForId(formID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fields().size(), 1);
    EXPECT_EQ(stored->recordCount(), 1);
}

} // namespace
