// Changes of the store from outside: a burst reloads the document once, a local edit only
// renews the nearby-sync advertisement, and a closed document reloads nothing.
#include "DocumentFixture.h"

#include "base/QVAppNotifications.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "model/QVForm.h"


using namespace std::chrono_literals;

namespace {

// Tells the two reactions to a change apart by counting them: a reload is seen through the
// customizedForm notification, a renewed advertisement through a hook. Time is moved by hand, so
// delays are tested exactly and without waiting.
class DocumentChangesTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        // The hooks are set for the class and not for one document, and this one captures the
        // fixture, so TearDown has to replace it with empty hooks.
        QVDatabaseDocument::Hooks hooks;
        hooks.updateListenerTxtRecord = [this](QVDatabaseDocument&) { ++advertisementsRenewed; };
        QVDatabaseDocument::setHooks(hooks);
        center.addObserver(&observer, QVAppNotifications::customizedForm, document.get(),
                           [this](const qv::Notification& n) {
                               // The notification counts as a reload only when it carries this
                               // flag; posts without it are passed over.
                               if (n.userInfo.value(QVAppNotifications::updatedFromSyncKey).toBool())
                                   ++reloads;
                           });
    }
    void TearDown() override
    {
        center.removeObserver(&observer);
        QVDatabaseDocument::setHooks({});
        DocumentFixture::TearDown();
    }

    // A form written through another connection, as replication or the background work does.
    QString outsideChange()
    {
        const QString id = newID(QStringLiteral("frm-"));
        // The write runs on the store's queue through the background connection. sync returns only
        // when it is done, so the change is in the store before db looks for it.
        document->docstoreQueue()->sync([&] {
            auto background = document->backgroundDatabase();
            ASSERT_TRUE(background);
            EXPECT_TRUE(background->document(id)->putProperties(
                {{"type", "QVForm"}, {"name", id}, {"formCategory", "-uncategorized-"}}));
        });
        // Makes the main connection notice the foreign write now, so the test does not depend on
        // when it would do so by itself.
        db->checkForExternalChanges();
        return id;
    }

    // Must stay ahead of clockScope, which refers to it: members are built in this order and
    // destroyed in reverse.
    qv::ManualScheduler clock;
    qv::SchedulerOverride clockScope{clock};
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    // Only its address is used, as the key for adding and removing the observer.
    int observer = 0;
    int reloads = 0;
    int advertisementsRenewed = 0;
};

TEST_F(DocumentChangesTest, ALocalSaveOnlyRenewsTheAdvertisement)
{
    addForm(QStringLiteral("Mine"), QString());
    drainEvents();
    EXPECT_FALSE(document->hasPendingRefresh());
    EXPECT_EQ(advertisementsRenewed, 1);
    // An exact comparison is possible because the clock stands still until the test moves it.
    EXPECT_EQ(document->dateLastUpdated(), clock.now());
    // Well beyond the three seconds after which a pending refresh would have fired.
    clock.advance(10s);
    drainEvents();
    EXPECT_EQ(reloads, 0);
}

TEST_F(DocumentChangesTest, ABurstOfOutsideChangesReloadsOnceThreeSecondsAfterTheLast)
{
    reload();
    QString last;
    // The changes come at 0 s to 9 s, and each starts the wait again. If the first one's wait went
    // on running, a reload would show at 3 s, in the third round.
    for (int i = 0; i < 10; ++i) {
        last = outsideChange();
        EXPECT_TRUE(document->hasPendingRefresh()) << "change " << i;
        clock.advance(1s);
        drainEvents();
        EXPECT_EQ(reloads, 0) << "change " << i;
    }
    EXPECT_EQ(advertisementsRenewed, 0);
    // The loop ends at 10 s and this leads to 11.999 s. The last change came at 9 s, so the
    // refresh is due at 12 s, which the next millisecond reaches.
    clock.advance(1999ms);
    drainEvents();
    EXPECT_EQ(reloads, 0);
    clock.advance(1ms);
    drainEvents();
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(document->hasPendingRefresh());
    ASSERT_FALSE(document->forms().isEmpty());
    EXPECT_TRUE(std::any_of(document->forms().begin(), document->forms().end(),
                            [&](const auto& f) { return f->documentID() == last; }));
    // The reload must not count as a change itself and arm another one.
    clock.advance(10s);
    drainEvents();
    EXPECT_EQ(reloads, 1);
}

TEST_F(DocumentChangesTest, ACloudKitDownloadArmsTheRefreshAndClosingCancelsIt)
{
    // Nothing is written to the store here; the notification alone has to arm the refresh.
    center.post(QVAppNotifications::cloudKitReceivedChanges, document.get(),
                {{QVAppNotifications::cloudKitKey, true}});
    EXPECT_TRUE(document->hasPendingRefresh());
    document->close();
    EXPECT_FALSE(document->hasPendingRefresh());
    clock.advance(5s);
    drainEvents();
    EXPECT_EQ(reloads, 0);

    // A reload asked of a closed document does nothing either.
    document->refreshUI();
    drainEvents();
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(document->forms().isEmpty());
}

TEST_F(DocumentChangesTest, OpeningPreloadsAndARefreshReloadsInTheNextTurn)
{
    const QString form = addForm(QStringLiteral("Kept"), QString());
    document->close();
    document = QVDatabaseDocument::initWithFileURL(url);
    // The observer was bound to the old document as sender, so it has to be registered anew for
    // the one just opened. This time it counts each customizedForm notification, whatever its
    // flag.
    center.removeObserver(&observer);
    center.addObserver(&observer, QVAppNotifications::customizedForm, document.get(),
                       [this](const qv::Notification&) { ++reloads; });
    document->startupDatabase();
    db = document->couchDatabase();
    // No events have been processed since startupDatabase, so the forms must have been loaded
    // during that call.
    ASSERT_EQ(document->forms().size(), 1);
    EXPECT_EQ(document->forms().first()->documentID(), form);
    EXPECT_FALSE(document->categories().isEmpty());

    document->refreshUI();
    // refreshUI does not use the delayed refresh. Its reload waits for the next turn of the event
    // loop and comes without the clock being moved.
    EXPECT_FALSE(document->hasPendingRefresh());
    EXPECT_EQ(reloads, 0);
    drainEvents();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(document->forms().size(), 1);
}

} // namespace
