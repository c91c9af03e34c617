// Launch, quit and reopening through the application delegate.
#include "AppFixture.h"

#include "app/QVDatabaseDocument.h"
#include "app/Quorvel_MacAppDelegate.h"
#include "app/browser/DatabasesListViewController.h"
#include "foundation/ApplicationDefaults.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class AppDelegateTest : public AppFixture
{
protected:
    // A new package in the documents folder, made through the browser as a user would.
    QString makeDocument(const QString& name)
    {
        DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
        list.view();
        alerts->enqueue(kAlertFirstButtonReturn, name);
        list.addDatabase();
        drainEvents();
        return docsPath(name + QStringLiteral(".quorvel"));
    }

    static QString idOf(const QString& package)
    {
        const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(package));
        return settings ? settings->value(QStringLiteral("QVDocID")).toString() : QString();
    }

    qvtest::TempDir settingsDir;
    qv::ApplicationDefaults defaults{settingsDir.path() + QStringLiteral("/defaults.plist")};
};

TEST_F(AppDelegateTest, ABlankApplicationIdentifierIsReplacedAndAGoodOneKept)
{
    QVKeychainUtils::setPassword(QStringLiteral("   "), QVKeychainUtils::appService,
                                 QVKeychainUtils::appUUIDAccount);
    Quorvel_MacAppDelegate delegate(defaults, {});
    delegate.setupApplicationUUID();
    const QString made = QVKeychainUtils::passwordForService(QVKeychainUtils::appService,
                                                             QVKeychainUtils::appUUIDAccount);
    EXPECT_EQ(made.trimmed().size(), 36) << made.toStdString();
    EXPECT_EQ(delegate.applicationUUID(), made);

    Quorvel_MacAppDelegate again(defaults, {});
    again.setupApplicationUUID();
    EXPECT_EQ(again.applicationUUID(), made);
}

TEST_F(AppDelegateTest, LaunchRegistersDefaultsAndShowsTheBrowserWhenAsked)
{
    int shown = 0;
    Quorvel_MacAppDelegate::Hooks hooks;
    hooks.showDatabasesWindow = [&] { ++shown; };
    defaults.setBool(true, Quorvel_MacAppDelegate::migratingKey);
    {
        Quorvel_MacAppDelegate delegate(defaults, hooks);
        delegate.applicationDidFinishLaunching();
        drainEvents();
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(defaults.boolForKey(Quorvel_MacAppDelegate::showDocsOnLaunchKey));
        EXPECT_TRUE(defaults.boolForKey(Quorvel_MacAppDelegate::addMissingFieldsKey));
        EXPECT_FALSE(defaults.boolForKey(Quorvel_MacAppDelegate::migratingKey));
        // There is no sample archive to copy, so the flag stays unset for a later launch.
        EXPECT_FALSE(defaults.boolForKey(Quorvel_MacAppDelegate::samplesCopiedKey));
    }

    // With the browser turned off and nothing to reopen, it is still shown: a launch never
    // ends without a window.
    shown = 0;
    defaults.setBool(false, Quorvel_MacAppDelegate::showDocsOnLaunchKey);
    Quorvel_MacAppDelegate delegate(defaults, hooks);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(shown, 0);
    drainEvents();
    EXPECT_EQ(shown, 1);
}

TEST_F(AppDelegateTest, QuitWithNoDocumentEndsAtOnceAndStoresAnEmptyList)
{
    defaults.setObject(QVariantList{QStringLiteral("db-0123456789abcdef0123456789abcdef")},
                       Quorvel_MacAppDelegate::lastOpenedDocIDsKey);
    int replies = 0;
    Quorvel_MacAppDelegate::Hooks hooks;
    hooks.replyToApplicationShouldTerminate = [&] { ++replies; };
    Quorvel_MacAppDelegate delegate(defaults, hooks);
    EXPECT_EQ(delegate.applicationShouldTerminate(),
              Quorvel_MacAppDelegate::TerminateReply::TerminateNow);
    EXPECT_TRUE(defaults.arrayForKey(Quorvel_MacAppDelegate::lastOpenedDocIDsKey).isEmpty());
    EXPECT_EQ(replies, 0); // the caller ends the process itself
}

TEST_F(AppDelegateTest, QuitBacksUpEachDocumentInTurnThenRepliesOnceAndTheNextLaunchReopens)
{
    const QString first = makeDocument(QStringLiteral("First"));
    const QString second = makeDocument(QStringLiteral("Second"));
    ASSERT_EQ(QVDocumentController::shared().documents().size(), 2u);

    std::mutex lock;
    QStringList backedUp;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    int replies = 0;
    Quorvel_MacAppDelegate::Hooks hooks;
    hooks.backupOnQuit = [&](const std::shared_ptr<QVDatabaseDocument>& document) {
        if (running.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        {
            std::lock_guard guard(lock);
            backedUp << document->documentID();
        }
        running.fetch_sub(1);
    };
    hooks.replyToApplicationShouldTerminate = [&] {
        std::lock_guard guard(lock);
        // The reply comes only after the last backup.
        EXPECT_EQ(backedUp.size(), 2);
        ++replies;
    };
    Quorvel_MacAppDelegate delegate(defaults, hooks);
    delegate.applicationDidFinishLaunching();
    drainEvents();

    EXPECT_EQ(delegate.applicationShouldTerminate(),
              Quorvel_MacAppDelegate::TerminateReply::TerminateLater);
    // A second request while the first is pending queues nothing more.
    EXPECT_EQ(delegate.applicationShouldTerminate(),
              Quorvel_MacAppDelegate::TerminateReply::TerminateLater);
    ASSERT_TRUE(waitFor([&] { return replies > 0; }));
    drainEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(backedUp, (QStringList{idOf(first), idOf(second)}));
    const QVariantList stored = defaults.arrayForKey(Quorvel_MacAppDelegate::lastOpenedDocIDsKey);
    EXPECT_EQ(stored, (QVariantList{idOf(first), idOf(second)}));

    // Next launch: both reopen, once each, even with an identifier listed twice.
    QVDocumentController::shared().closeAllDocuments();
    drainEvents();
    ASSERT_TRUE(QVDocumentController::shared().documents().empty());
    defaults.setObject(QVariantList{idOf(first), idOf(second), idOf(first)},
                       Quorvel_MacAppDelegate::lastOpenedDocIDsKey);
    defaults.setObject(QVariantList{first, second, first},
                       Quorvel_MacAppDelegate::lastOpenedDocPathsKey);
    Quorvel_MacAppDelegate next(defaults, {});
    EXPECT_EQ(next.reopenPreviousDocuments(), 2);
    ASSERT_TRUE(waitFor([] { return QVDocumentController::shared().documents().size() == 2; }));
    drainEvents();
    EXPECT_EQ(QVDocumentController::shared().documents().size(), 2u);
}

TEST_F(AppDelegateTest, ReopeningSkipsMissingPackagesAndFindsMovedOnesByIdentifier)
{
    const QString kept = makeDocument(QStringLiteral("Kept"));
    const QString gone = makeDocument(QStringLiteral("Gone"));
    const QString keptID = idOf(kept);
    const QString goneID = idOf(gone);
    QVDocumentController::shared().closeAllDocuments();
    drainEvents();
    ASSERT_TRUE(QDir(gone).removeRecursively());

    // A package outside the documents folder reopens from its kept path; a kept path that now
    // holds another package does not open that package.
    qvtest::TempDir elsewhere;
    const QString moved = elsewhere.path() + QStringLiteral("/Kept.quorvel");
    ASSERT_TRUE(QDir().rename(kept, moved));
    defaults.setObject(QVariantList{goneID, keptID, QStringLiteral("not-an-id")},
                       Quorvel_MacAppDelegate::lastOpenedDocIDsKey);
    defaults.setObject(QVariantList{moved, moved, moved}, Quorvel_MacAppDelegate::lastOpenedDocPathsKey);

    Quorvel_MacAppDelegate delegate(defaults, {});
    EXPECT_EQ(delegate.reopenPreviousDocuments(), 1);
    ASSERT_TRUE(waitFor([] { return QVDocumentController::shared().documents().size() == 1; }));
    EXPECT_EQ(QVDocumentController::shared().documents().front()->documentID(), keptID);
}

TEST(AppDelegateFlags, LanguageMenuFlagsFollowTheCountry)
{
    const struct
    {
        const char* country;
        const char* english;
        const char* spanish;
    } cases[] = {
        {"CA", "flag-en-ca", "flag-es"}, {"GB", "flag-en-uk", "flag-es"},
        {"MX", "flag-en-us", "flag-es-mx"}, {"ES", "flag-en-us", "flag-es"},
        {"US", "flag-en-us", "flag-es"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quorvel_MacAppDelegate::englishFlagImageName(QString::fromLatin1(c.country)),
                  QString::fromLatin1(c.english))
            << c.country;
        EXPECT_EQ(Quorvel_MacAppDelegate::spanishFlagImageName(QString::fromLatin1(c.country)),
                  QString::fromLatin1(c.spanish))
            << c.country;
    }
}

} // namespace
