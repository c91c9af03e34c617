/*
 * Checks that a selection announces changes to its selected record, and what its copy carries
 * over. A save of the record leads to a notification posted in a later turn of the main loop, so
 * the tests save, run the main queue and then count the posts that the fixture's observer
 * collected. Time comes from a manual clock that is advanced before saves, and outside writes are
 * picked up when a test asks for them. Other tests cover a write through a second connection,
 * dropped or replaced records, early destruction and the property signals.
 */
#include "LogCapture.h"
#include "../../QVCoreMac/model/ModelFixture.h"

#include "base/QVSelection.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

using namespace std::chrono_literals;

namespace {

// Several passes, so that work queued while one pass runs gets its turn too.
void runMainQueue()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class SelectionTest : public ModelFixture
{
protected:
    // What the observer saw of one notification. The object is kept as a bare address for
    // comparison and is never dereferenced, so it may outlive the selection it names.
    struct Post
    {
        const void* object;
        bool onMainThread;
    };

    void SetUp() override
    {
        // The base fixture comes first, because the database and the models used below depend on
        // it.
        ModelFixture::SetUp();
        db->setExternalChangePollInterval(0); // outside writes are looked for by hand below
        form = newModel<QVForm>();
        form->setName(QStringLiteral("Contacts"));
        ASSERT_TRUE(form->save());
        record = saved(newRecord(form));
        other = saved(newRecord(form));
        // No sender is given, so posts from any selection arrive, copies included. A test can thus
        // also notice a post it did not expect.
        token = qv::NotificationCenter::defaultCenter().addObserver(
            nullptr, QVFieldValueChangedNotification, {}, [this](const qv::Notification& n) {
                posts.push_back(
                    {n.object.identity(), QThread::currentThread() == qApp->thread()});
            });
    }
    // The observer captures this fixture and must be gone before the fixture is.
    void TearDown() override { qv::NotificationCenter::defaultCenter().removeObserver(token); }

    std::shared_ptr<QVFormEntry> saved(std::shared_ptr<QVFormEntry> entry)
    {
        // Kept in a separate void function because gtest's ASSERT macros cannot be used in one
        // that returns a value.
        touchAndSave(entry);
        return entry;
    }
    // Every save stamps a new modification date; the clock moves so the date really changes.
    void touchAndSave(const std::shared_ptr<QVFormEntry>& entry)
    {
        clock.advance(1s);
        // Flipping the flag gives each save a real change to write, whatever its value was before.
        entry->setIsFavourite(!entry->isFavourite());
        QVError error;
        ASSERT_TRUE(entry->save(&error)) << error.description().toStdString();
    }
    int postsFor(const QVSelection* selection) const
    {
        int n = 0;
        // The cast yields the address of the QObject part, the same form of address the
        // notification is compared by.
        for (const Post& post : posts)
            n += post.object == static_cast<const QObject*>(selection) ? 1 : 0;
        return n;
    }

    // Must precede the override that refers to it, so that it is destroyed after the override has
    // ended.
    qv::ManualScheduler clock;
    qv::SchedulerOverride clockOverride{clock};
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormEntry> record;
    std::shared_ptr<QVFormEntry> other;
    QVSelection selection;
    qv::ObserverToken token;
    std::vector<Post> posts;
};

TEST_F(SelectionTest, OneNotificationPerSaveOfTheSelectedRecordOnTheMainQueue)
{
    selection.setSelectedFormEntry(record);
    // Setting the same record again must not add a second subscription, or the save below would
    // post twice.
    selection.setSelectedFormEntry(record); // still followed once
    EXPECT_EQ(selection.selectedFormName(), QStringLiteral("Contacts"));

    touchAndSave(record);
    EXPECT_TRUE(posts.empty()) << "posted a turn later, not inside the save";
    runMainQueue();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(postsFor(&selection), 1);
    EXPECT_TRUE(posts[0].onMainThread);

    touchAndSave(record);
    runMainQueue();
    EXPECT_EQ(postsFor(&selection), 2);

    touchAndSave(other);
    runMainQueue();
    EXPECT_EQ(posts.size(), 2u) << "another record's save says nothing";
}

TEST_F(SelectionTest, ASaveThroughTheBackgroundConnectionArrivesOnTheMainThread)
{
    selection.setSelectedFormEntry(record);
    const QString recordID = record->documentID();
    // The background work gets its own queue, and sync() waits for it, so the two flags can be
    // read afterwards without further locking.
    const auto queue = qv::DispatchQueue::serial(QStringLiteral("docstore_queue"));
    bool savedInBackground = false;
    bool ranOffMain = false;
    clock.advance(1s);
    queue->sync([&] {
        ranOffMain = QThread::currentThread() != qApp->thread();
        // The worker uses its own copy of the manager, with its own database and model factory,
        // and loads the record by identifier instead of touching the main thread's object.
        const auto background = manager->copy();
        const auto bgDb = background->databaseNamed(kDatabaseName);
        // A failed ASSERT here leaves just the lambda. The flag then stays false, and the check
        // after sync() ends the test.
        ASSERT_TRUE(bgDb);
        const auto bgFactory = docstore::ModelFactory::forDatabase(bgDb);
        registerModelClasses(*bgFactory);
        const auto bgRecord = QVFormEntry::recordForDocumentID(*bgFactory, recordID);
        ASSERT_TRUE(bgRecord);
        // With autosaving off, the explicit save() below is the one write this block makes.
        bgRecord->setAutosaves(false);
        bgRecord->setIsFavourite(!bgRecord->isFavourite());
        savedInBackground = bgRecord->save();
        background->close();
    });
    ASSERT_TRUE(savedInBackground);
    EXPECT_TRUE(ranOffMain);
    runMainQueue();
    EXPECT_TRUE(posts.empty()) << "the main connection has not looked yet";

    // The poll interval was set to 0 in SetUp, so the outside write is noticed through this call.
    db->checkForExternalChanges();
    runMainQueue();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(postsFor(&selection), 1);
    EXPECT_TRUE(posts[0].onMainThread);
    // The clock moved one second before the background save, so equality shows that the main
    // thread's record took over the new modification date.
    EXPECT_EQ(record->dateModified(), clock.now());
}

TEST_F(SelectionTest, AfterDroppingTheRecordNothingIsPosted)
{
    selection.setSelectedFormEntry(record);
    // Clearing the record ends the observation and empties the form name derived from it.
    selection.setSelectedFormEntry(nullptr);
    EXPECT_FALSE(selection.isObservingFormEntry());
    EXPECT_TRUE(selection.selectedFormName().isEmpty());
    touchAndSave(record);
    runMainQueue();
    EXPECT_TRUE(posts.empty());

    // Replacing the record stops following the previous one.
    selection.setSelectedFormEntry(record);
    selection.setSelectedFormEntry(other);
    touchAndSave(record);
    runMainQueue();
    EXPECT_TRUE(posts.empty());
    // Shows that the silence above came from switching records and not from a selection that had
    // stopped posting.
    touchAndSave(other);
    runMainQueue();
    EXPECT_EQ(postsFor(&selection), 1);
}

TEST_F(SelectionTest, ACopySharesTheObjectsAndPostsItsOwnNotification)
{
    auto search = newModel<QVSearch>();
    auto layout = newModel<QVFormLayout>();
    auto linkField = addField(form, QStringLiteral("Link"));
    selection.setSelectedForm(form);
    selection.setOriginalSelectedForm(form);
    selection.setSelectedFormEntry(record);
    selection.setLinkFromFormEntry(other);
    selection.setLinkFromField(linkField);
    selection.setSelectedRecordNumber(4);
    selection.setRecordCount(9);
    selection.setSelectedSearch(search);
    selection.setSelectedLayout(layout);
    // Given unsorted and with a duplicate; the copy below reports 3, 7.
    selection.setSelectedRowIndexes({7, 3, 3});
    selection.setCurrentSearchTerm(QStringLiteral("smith"));
    selection.setSelectedCalendarDate(clock.now());

    const auto copy = selection.copy();
    EXPECT_EQ(copy->selectedForm(), form);
    EXPECT_EQ(copy->originalSelectedForm(), form);
    EXPECT_EQ(copy->selectedFormEntry(), record);
    EXPECT_EQ(copy->selectedFormName(), QStringLiteral("Contacts"));
    EXPECT_EQ(copy->linkFromFormEntry(), other);
    EXPECT_EQ(copy->linkFromField(), linkField);
    EXPECT_EQ(copy->selectedRecordNumber(), 4);
    EXPECT_EQ(copy->recordCount(), 9);
    EXPECT_EQ(copy->selectedSearch(), search);
    EXPECT_EQ(copy->selectedLayout(), layout);
    EXPECT_EQ(copy->selectedRowIndexes(), (QList<qint64>{3, 7}));
    // The search term and the calendar date were set above but stay behind: the copy starts with
    // neither.
    EXPECT_TRUE(copy->currentSearchTerm().isEmpty());
    EXPECT_FALSE(copy->selectedCalendarDate().isValid());

    // One save, two posts: the original and the copy each follow the record and post under their
    // own identity.
    touchAndSave(record);
    runMainQueue();
    EXPECT_EQ(postsFor(&selection), 1);
    EXPECT_EQ(postsFor(copy.get()), 1);
    EXPECT_EQ(posts.size(), 2u);
}

TEST_F(SelectionTest, ASelectionGoneBeforeItsPostRunsAnnouncesNothing)
{
    // Held on the heap so it can be destroyed between the save and the loop turn that would
    // deliver its post.
    auto doomed = std::make_unique<QVSelection>();
    doomed->setSelectedFormEntry(record);
    touchAndSave(record);
    doomed.reset();
    runMainQueue();
    // An object-less notice would reach the lists of every other window.
    EXPECT_TRUE(posts.empty());
}

TEST_F(SelectionTest, SettersAnnounceTheirKeyOnceAndEmptyFormsAreLogged)
{
    QSignalSpy spy(&selection, &QVSelection::propertyChanged);
    LogCapture log;
    // The form is already null here, yet the setter still logs and announces its key.
    selection.setSelectedForm(nullptr);
    selection.setOriginalSelectedForm(nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Form is nil.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Original Form is nil.")));
    EXPECT_EQ(selection.selectedForm(), nullptr);
    selection.setSelectedFormEntry(record);
    QStringList keys;
    for (const QList<QVariant>& args : spy)
        keys << args.at(0).toString();
    // The record's setter announces two keys, its own and the form name that depends on it, so
    // three calls give four entries in this order.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("selectedForm"),
                                 QStringLiteral("originalSelectedForm"),
                                 QStringLiteral("selectedFormEntry"),
                                 QStringLiteral("selectedFormName")}));
}

} // namespace
