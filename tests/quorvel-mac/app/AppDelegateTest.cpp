// Launch, quit and reopening through the application delegate.
#include "AppFixture.h"
#include "base/BuildNumber.h"

#include "base/QVDatabaseDocument.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "application/QVApplication.h"
#include "base/QVWindow.h"
#include "utilities/QVUserDefaults.h"
#include "application/SingleInstance.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RouteMatcher.h"
#include "notifications/UserNotificationCenter.h"
#include "foundation/Scheduler.h"
#include "browser/DatabasesListViewController.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/Bundle.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtCore/QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Gives each test its own defaults, kept in a temporary folder, so that the delegates of one test
// can share settings as successive launches would, without seeing those of another test.
class AppDelegateTest : public AppFixture
{
protected:
    // A new package in the documents folder, made through the browser as a user would.
    QString makeDocument(const QString& name)
    {
        DatabasesListViewController list(QUrl::fromLocalFile(docsPath()));
        list.view();
        // The answer to the name prompt has to be queued before addDatabase asks for it. Its text
        // becomes the package name, so "First" ends up as First.quorvel in the documents folder.
        alerts->enqueue(kAlertFirstButtonReturn, name);
        list.addDatabase();
        drainEvents();
        return docsPath(name + QStringLiteral(".quorvel"));
    }

    // Reads the identifier from the package's own settings, so it works whether or not the
    // document is open. The result is empty when the settings can't be read.
    static QString idOf(const QString& package)
    {
        const auto settings = Utilities::propertiesForFileAtURL(QUrl::fromLocalFile(package));
        return settings ? settings->value(QStringLiteral("QVDocID")).toString() : QString();
    }

    // Must stay above defaults: members are built in order of declaration, and defaults takes its
    // file path from this folder. Destruction runs the other way, so the folder outlives the
    // defaults.
    qvtest::TempDir settingsDir;
    qv::ApplicationDefaults defaults{settingsDir.path() + QStringLiteral("/defaults.plist")};
};

TEST_F(AppDelegateTest, ABlankApplicationIdentifierIsReplacedAndAGoodOneKept)
{
    // Three spaces are not an empty string, so a plain check for emptiness would keep them as the
    // identifier.
    QVKeychainUtils::setPassword(QStringLiteral("   "), QVKeychainUtils::appService,
                                 QVKeychainUtils::appUUIDAccount);
    Quorvel_MacAppDelegate delegate(defaults, {});
    delegate.setupApplicationUUID();
    const QString made = QVKeychainUtils::passwordForService(QVKeychainUtils::appService,
                                                             QVKeychainUtils::appUUIDAccount);
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(made.trimmed().size(), 36) << made.toStdString();
    EXPECT_EQ(delegate.applicationUUID(), made);

    // A second delegate stands for the next launch. It has to find the stored identifier and take
    // it over unchanged, not make another one.
    Quorvel_MacAppDelegate again(defaults, {});
    again.setupApplicationUUID();
    EXPECT_EQ(again.applicationUUID(), made);
}

TEST_F(AppDelegateTest, LaunchRegistersDefaultsAndShowsTheBrowserWhenAsked)
{
    int shown = 0;
    Quorvel_MacAppDelegate::Hooks hooks;
    hooks.showDatabasesWindow = [&] { ++shown; };
    // Set beforehand, so that reading false after the launch proves that launching cleared it and
    // not merely that nobody had set it.
    defaults.setBool(true, Quorvel_MacAppDelegate::migratingKey);
    {
        // The inner scope ends this delegate before the second one launches, so the two never live
        // side by side and the second count comes from the second launch alone.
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
    // Written explicitly because the first launch left this setting true in the same defaults.
    defaults.setBool(false, Quorvel_MacAppDelegate::showDocsOnLaunchKey);
    Quorvel_MacAppDelegate delegate(defaults, hooks);
    delegate.applicationDidFinishLaunching();
    // The window is not shown from inside applicationDidFinishLaunching but from an event handled
    // later, so the count is still 0 here and becomes 1 after the events are drained.
    EXPECT_EQ(shown, 0);
    drainEvents();
    EXPECT_EQ(shown, 1);
}

TEST_F(AppDelegateTest, QuitWithNoDocumentEndsAtOnceAndStoresAnEmptyList)
{
    // An identifier left from an earlier session is put in first; only then does the empty list
    // below show that quitting overwrites the old value.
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

    // The mutex guards the list of finished backups and the two flags below are atomic, so the
    // backup hook may run on a thread other than the test's.
    std::mutex lock;
    QStringList backedUp;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    int replies = 0;
    Quorvel_MacAppDelegate::Hooks hooks;
    hooks.backupOnQuit = [&](const std::shared_ptr<QVDatabaseDocument>& document) {
        // fetch_add returns the value before the addition. A backup running alone gets 0; one that
        // starts while another is still running gets 1 and marks the overlap.
        if (running.fetch_add(1) != 0)
            overlapped = true;
        // Holding each backup open for 30 ms gives a second one time to run into it, if the
        // delegate should start them together.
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

    // TerminateLater tells the caller to wait for the reply hook. With two documents open, the
    // answer comes back before their backups are done.
    EXPECT_EQ(delegate.applicationShouldTerminate(),
              Quorvel_MacAppDelegate::TerminateReply::TerminateLater);
    // A second request while the first is pending queues nothing more.
    EXPECT_EQ(delegate.applicationShouldTerminate(),
              Quorvel_MacAppDelegate::TerminateReply::TerminateLater);
    // Waiting stops at the first reply. Draining the events afterwards gives a surplus reply the
    // chance to arrive before the count is compared with 1.
    ASSERT_TRUE(waitFor([&] { return replies > 0; }));
    drainEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_FALSE(overlapped);
    // Both the backups and the stored identifiers follow the order in which the documents were
    // opened, First before Second.
    EXPECT_EQ(backedUp, (QStringList{idOf(first), idOf(second)}));
    const QVariantList stored = defaults.arrayForKey(Quorvel_MacAppDelegate::lastOpenedDocIDsKey);
    EXPECT_EQ(stored, (QVariantList{idOf(first), idOf(second)}));

    // Next launch: both reopen, once each, even with an identifier listed twice.
    QVDocumentController::shared().closeAllDocuments();
    drainEvents();
    ASSERT_TRUE(QVDocumentController::shared().documents().empty());
    // The two lists belong together by position: the identifier at index 0 goes with the path at
    // index 0. Change one and the other has to follow, here with First repeated as the third entry
    // of both.
    defaults.setObject(QVariantList{idOf(first), idOf(second), idOf(first)},
                       Quorvel_MacAppDelegate::lastOpenedDocIDsKey);
    defaults.setObject(QVariantList{first, second, first},
                       Quorvel_MacAppDelegate::lastOpenedDocPathsKey);
    Quorvel_MacAppDelegate next(defaults, {});
    // Three entries with one repeated give 2. The return value is checked at once, but the
    // documents are waited for, and the last drain would let an unwanted third one appear before
    // the final count.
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
    // The documents are closed before their packages are deleted and moved, so that no open store
    // works on files that disappear, and so that reopening starts from none.
    QVDocumentController::shared().closeAllDocuments();
    drainEvents();
    ASSERT_TRUE(QDir(gone).removeRecursively());

    // A package outside the documents folder reopens from its kept path; a kept path that now
    // holds another package does not open that package.
    qvtest::TempDir elsewhere;
    const QString moved = elsewhere.path() + QStringLiteral("/Kept.quorvel");
    ASSERT_TRUE(QDir().rename(kept, moved));
    // All three entries carry the path of the moved package, whose own identifier is keptID. The
    // first entry names another identifier, the second matches, and the third is not an identifier
    // at all, so just one document opens.
    defaults.setObject(QVariantList{goneID, keptID, QStringLiteral("not-an-id")},
                       Quorvel_MacAppDelegate::lastOpenedDocIDsKey);
    defaults.setObject(QVariantList{moved, moved, moved}, Quorvel_MacAppDelegate::lastOpenedDocPathsKey);

    Quorvel_MacAppDelegate delegate(defaults, {});
    EXPECT_EQ(delegate.reopenPreviousDocuments(), 1);
    ASSERT_TRUE(waitFor([] { return QVDocumentController::shared().documents().size() == 1; }));
    // The count alone would also fit the wrong package, so the identifier of the one open document
    // is compared too.
    EXPECT_EQ(QVDocumentController::shared().documents().front()->documentID(), keptID);
}

TEST_F(AppDelegateTest, LinksOpenTheDocumentAndShowTheRecordASecondLaterOnlyWhenWellFormed)
{
    const QString package = makeDocument(QStringLiteral("Linked"));
    const QString documentID = idOf(package);
    QVDocumentController::shared().closeAllDocuments();
    drainEvents();

    // Replaces real time by a clock that moves when the test advances it. The override is in place
    // before the delegate exists, so the delay before a record is shown runs on this clock.
    qv::ManualScheduler scheduler;
    qv::SchedulerOverride schedulerScope(scheduler);
    QStringList shown;
    Quorvel_MacAppDelegate::Hooks hooks;
    hooks.viewRecord = [&](const std::shared_ptr<QVDatabaseDocument>& document,
                           const QString& recordID, const QString& formID) {
        // The hook receives the record before the form, whereas the link names the form first.
        // Joining them as document/form/record lets the result be compared with the tail of the
        // link.
        shown << document->documentID() + QLatin1Char('/') + formID + QLatin1Char('/') + recordID;
    };
    Quorvel_MacAppDelegate delegate(defaults, hooks);
    const QString base = QStringLiteral("quorvelz://record/view/") + documentID;

    const struct
    {
        QString link;
        // Says whether the link was accepted, not whether a record appears: three of the cases are
        // true and yet show nothing, among them the one with form and record swapped.
        bool handled;
        QString shows; // empty: no record shown
    } cases[] = {
        {base + QStringLiteral("/frm-abc123/rec-def456"), true, QStringLiteral("frm-abc123/rec-def456")},
        // Malformed or missing identifiers still bring the document up, but show no record.
        {base + QStringLiteral("/frm-abc123/rec-..%2Fetc"), false, {}},
        {base + QStringLiteral("/frm-abc123/rec-a%20b"), true, {}},
        {base + QStringLiteral("/rec-def456/frm-abc123"), true, {}},
        {QStringLiteral("quorvelz://record/view/db-nothere/frm-a/rec-b"), true, {}},
        {QStringLiteral("quorvelz://record/view/") + documentID, false, {}},
        {QStringLiteral("https://record/view/") + documentID + QStringLiteral("/frm-a/rec-b"), false, {}},
    };
    // The cases run in order against the same delegate, and documents are not closed between them.
    // The first link opens the document; later links to it meet one that is already open.
    for (const auto& c : cases) {
        shown.clear();
        EXPECT_EQ(delegate.handleGetURL(QUrl(c.link)), c.handled) << c.link.toStdString();
        drainEvents();
        // At 900 ms the delay of one second has not run out, so even the well-formed link must
        // have shown nothing yet.
        scheduler.advance(std::chrono::milliseconds(900));
        EXPECT_TRUE(shown.isEmpty()) << c.link.toStdString();
        if (!c.shows.isEmpty()) {
            // Each try moves the clock on by 100 ms. The first reaches the full second, and
            // further tries leave room for a delay that began later than the drain above.
            ASSERT_TRUE(waitFor([&] {
                scheduler.advance(std::chrono::milliseconds(100));
                return !shown.isEmpty();
            })) << c.link.toStdString();
        }
        // Goes past the second for the links that should show nothing: 900 + 200 = 1100 ms. For
        // the good link it would bring out a record shown twice.
        scheduler.advance(std::chrono::milliseconds(200));
        drainEvents();
        EXPECT_EQ(shown, c.shows.isEmpty() ? QStringList() : QStringList{documentID + "/" + c.shows})
            << c.link.toStdString();
    }
    // Every link to the document opened one window, never a second.
    EXPECT_EQ(QVDocumentController::shared().documents().size(), 1u);
}

TEST_F(AppDelegateTest, FilesAreRoutedByKindAndOthersRefused)
{
    Quorvel_MacAppDelegate delegate(defaults, {});
    qvtest::TempDir files;
    const QString archive = files.path() + QStringLiteral("/records.qvarc");
    const QString other = files.path() + QStringLiteral("/notes.txt");
    for (const QString& path : {archive, other}) {
        // The file object ends with each turn of the loop, which closes it, so both files are
        // complete on disk before the delegate is given their paths.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // No document is open: an archive has nowhere to go.
    EXPECT_FALSE(delegate.openFile(archive));
    // The last path is an existing folder that is not a package, so being a folder is not enough
    // to be opened as a document.
    delegate.openFiles({archive, other, files.path()});
    EXPECT_EQ(alerts->requests().size(), 3);
    EXPECT_TRUE(QVDocumentController::shared().documents().empty());

    // A package given as an argument opens; arguments naming nothing are ignored.
    const QString package = makeDocument(QStringLiteral("Argued"));
    QVDocumentController::shared().closeAllDocuments();
    drainEvents();
    // Drops the earlier refusals and the name prompt from makeDocument, which would otherwise
    // count in the check that the ignored arguments raise no alert.
    alerts->clear();
    delegate.handleArguments({package, QStringLiteral("/no/such/place.quorvel"),
                              QStringLiteral("javascript:alert(1)")});
    ASSERT_TRUE(waitFor([] { return QVDocumentController::shared().documents().size() == 1; }));
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST(SingleInstanceTest, ArgumentsReachTheRunningInstanceAndBadMessagesAreDropped)
{
    qvtest::TempDir runtime;
    // The socket name lies in a temporary folder, so the test can't reach a copy of the
    // application that happens to be running on the same machine.
    const QString name = runtime.path() + QStringLiteral("/quorvel-test.socket");
    SingleInstance running(name);
    QStringList received;
    ASSERT_TRUE(running.listen([&](const QStringList& arguments) { received = arguments; }));

    // The later start runs in a thread of its own, as it would in its own process.
    const QStringList sent{QStringLiteral("/tmp/A.quorvel"), QStringLiteral("quorvelz://x")};
    std::atomic<bool> forwarded{false};
    std::thread later([&] { forwarded = SingleInstance(name).forwardToRunningInstance(sent, 3000); });
    QElapsedTimer timer;
    timer.start();
    // Events have to be handled while the sender is waiting, so the join comes after this loop.
    // The limit of 5000 ms is longer than the sender's 3000 ms, so a failed attempt ends the loop
    // too instead of hanging the test.
    while (received.isEmpty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The result is written at the end of the thread, so it can be read only after the join.
    later.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(received, sent);

    // Nobody listens under this name, so forwarding has to report failure; a caller can take that
    // as the sign that it is the first instance.
    EXPECT_FALSE(SingleInstance(runtime.path() + QStringLiteral("/nobody")).forwardToRunningInstance(sent, 200));
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(sent)), sent);
    // The size is passed explicitly because the data begins with zero bytes, and a plain C string
    // would end at the first of them.
    EXPECT_FALSE(SingleInstance::decode(QByteArray("\0\0\0\2{}", 6)));
    // Three bytes of a valid message stand for one that was cut off early.
    EXPECT_FALSE(SingleInstance::decode(SingleInstance::encode({}).left(3)));
    QByteArray numbers = SingleInstance::encode({QStringLiteral("a")});
    // The quoted "a" and the replacement, 17 with a space, are both three bytes long, so the
    // message keeps its length and is refused for holding a number where a string belongs.
    numbers.replace("\"a\"", "17 ");
    EXPECT_FALSE(SingleInstance::decode(numbers));
    // A round trip is not promised for every size: a single argument of 70000 characters is
    // refused on decoding.
    EXPECT_FALSE(SingleInstance::decode(SingleInstance::encode({QString(70000, QLatin1Char('x'))})));
}

TEST(RouteMatcherTest, LiteralSegmentsAndNamedParameters)
{
    // A segment with a leading colon takes whatever stands in its place and stores it under its
    // name; the others must be equal. The number of segments has to agree as well: this pattern
    // has five, and the paths with four and six fail.
    const QString pattern = QStringLiteral("/record/view/:docID/:formID/:recordID");
    EXPECT_EQ(qv::RouteMatcher::match(pattern, QStringLiteral("/record/view/d/f/r")),
              (QVariantMap{{"docID", "d"}, {"formID", "f"}, {"recordID", "r"}}));
    EXPECT_FALSE(qv::RouteMatcher::match(pattern, QStringLiteral("/record/view/d/f")));
    EXPECT_FALSE(qv::RouteMatcher::match(pattern, QStringLiteral("/record/edit/d/f/r")));
    EXPECT_FALSE(qv::RouteMatcher::match(pattern, QStringLiteral("/record/view/d/f/r/x")));
}

TEST(AppDelegateFlags, LanguageMenuFlagsFollowTheCountry)
{
    // Each language has a fallback, flag-en-us and flag-es. CA and GB change the English flag
    // alone, MX the Spanish one alone, so no country in the table departs from both.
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

namespace {

TEST_F(AppDelegateTest, AboutWindowAndHelpCommands)
{
    Quorvel_MacAppDelegate delegate(defaults, {});
    // The version belongs to the whole process, so it is saved and put back for the tests that
    // follow. It is restored before the events are drained, which means the window has to read 5.1
    // while it is being built.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("5.1"));
    delegate.showAboutWindow();
    QCoreApplication::setApplicationVersion(version);
    drainEvents();
    QWidget* about = nullptr;
    // showAboutWindow is used here without a returned pointer, so the window is looked up by its
    // title among the visible top-level ones.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("About Quorvel"))
            about = widget;
    ASSERT_TRUE(about);
    QStringList texts;
    for (auto* label : about->findChildren<QLabel*>())
        texts << label->text();
    // The heading carries the major version alone: 5.1 becomes "Quorvel 5", while the full number
    // belongs to the line checked next.
    EXPECT_TRUE(texts.contains(QStringLiteral("Quorvel 5")));
    // The build the browser's footer names, beside the version.
    if (!quorvelBuildNumber().isEmpty()) {
        // The labels are joined before searching, so the version line may be part of a longer
        // label.
        EXPECT_TRUE(texts.join(u'\n').contains(
            QStringLiteral("Version 5.1 (Build %1)").arg(quorvelBuildNumber())))
            << texts.join(u'|').toStdString();
    }
    // Saves a picture of the window when this variable names a folder; in an ordinary run nothing
    // is written.
    const QString screenshots = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (!screenshots.isEmpty())
        about->grab().toImage().save(screenshots + QStringLiteral("/about.png"));
    about->close();

    EXPECT_TRUE(delegate.openWebPage(QStringLiteral("showOnlineManual:")));
    // An unknown command is refused and must open nothing, which the count of two addresses below
    // confirms: the manual first, then the mail.
    EXPECT_FALSE(delegate.openWebPage(QStringLiteral("delete:")));
    delegate.emailSupport();
    const QList<QUrl> opened = workspace->openedURLs();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1).scheme(), QStringLiteral("mailto"));
    // Full decoding turns the percent-encoded blanks and line breaks of the link back into plain
    // text, so subject and body can be compared as they were written.
    EXPECT_EQ(QUrlQuery(opened.at(1)).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Quorvel Help Requested"));
    EXPECT_EQ(QUrlQuery(opened.at(1)).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              Quorvel_MacAppDelegate::supportEmailBody());
    EXPECT_TRUE(Quorvel_MacAppDelegate::supportEmailBody().startsWith(
        QStringLiteral("Dear Quorvel Support,\n\nQuorvel Mac: Direct Version")));
}

} // namespace

namespace {

TEST_F(AppDelegateTest, AClickedNotificationIsKeptAndAsksForTheAlertsList)
{
    // Installed before the delegate is made and launched, so that the launch meets this center.
    // Being declared first, it also outlives the delegate.
    auto center = std::make_shared<qv::MemoryUserNotificationCenter>();
    qv::ScopedUserNotificationCenter centerScope(center);
    Quorvel_MacAppDelegate delegate(defaults, {});
    delegate.applicationDidFinishLaunching();
    drainEvents();

    int posts = 0;
    auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, QStringLiteral("QVShowAlertFormNotification"), nullptr,
        [&](const qv::Notification&) { ++posts; });
    const QVariantMap info{{QStringLiteral("QVFormEntryId"), QStringLiteral("rec-1")}};
    // Due one second ago, so delivering with the current time is certain to include it, with no
    // waiting.
    center->scheduleNotification({QStringLiteral("n1"), QStringLiteral("Due"), {},
                                  QDateTime::currentDateTimeUtc().addSecs(-1), info});
    center->deliverDueNotifications(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(center->activate(QStringLiteral("n1")));
    EXPECT_EQ(posts, 1);
    // The data attached to the notification must still be available after the click, since the
    // posted notification is merely the signal to go and fetch it.
    EXPECT_EQ(delegate.userNotificationContent(), info);
    // The observer refers to the local counter, so it has to be removed before the counter goes
    // out of scope.
    qv::NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace

namespace {

TEST_F(AppDelegateTest, OpenRecentListsPackagesStillThereAndClears)
{
    const QString kept = makeDocument(QStringLiteral("Recent One"));
    const QString gone = makeDocument(QStringLiteral("Recent Two"));
    QVDocumentController::shared().closeAllDocuments();
    drainEvents();
    auto& controller = QVDocumentController::shared();
    // Opening notes a package as recent; one deleted since is left out of the menu.
    ASSERT_TRUE(controller.makeDocWithContentsOfURL(QUrl::fromLocalFile(gone), QVDatabaseDocument::documentType));
    // Opened last on purpose: the newest package is expected at the front of the recent list. The
    // other is deleted only after it was opened, so it had been noted as well.
    ASSERT_TRUE(controller.makeDocWithContentsOfURL(QUrl::fromLocalFile(kept), QVDatabaseDocument::documentType));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const QList<QUrl> recents = controller.recentDocumentURLs();
    ASSERT_FALSE(recents.isEmpty());
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(QFileInfo(recents.first().toLocalFile()).canonicalFilePath(), QFileInfo(kept).canonicalFilePath());
    for (const QUrl& url : recents)
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isDir());

    QVWindow window;
    QMenu* menu = window.findChild<QMenu*>(QStringLiteral("openRecentMenu"));
    ASSERT_TRUE(menu);
    // The menu is never popped up here, so its signal is sent by hand to let it fill itself from
    // the recent packages.
    emit menu->aboutToShow();
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Recent One")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Recent Two")));
    // Relies on the clearing command being the last entry; an action added after it would be
    // triggered in its place.
    menu->actions().last()->trigger(); // Clear Menu
    EXPECT_TRUE(controller.recentDocumentURLs().isEmpty());
}

} // namespace

namespace {

TEST_F(AppDelegateTest, ScriptsOfADocumentMadeElsewhereAreTrustedOnlyAfterAskingOnce)
{
    const QString package = makeDocument(QStringLiteral("Scripted"));
    auto document = QVDocumentController::shared().documentForURL(QUrl::fromLocalFile(package));
    ASSERT_TRUE(document);
    alerts->clear(); // the name prompt
    // Made here: trusted without asking.
    EXPECT_TRUE(QVApplication::askToTrustScripts(document.get()));
    EXPECT_TRUE(alerts->requests().isEmpty());

    // As if it came from elsewhere: asked once, the answer kept.
    document->documentDefaults()->setObject(QVariant(), QVDatabaseDocument::scriptsTrustedKey);
    // Queues the second button, which refuses. Just one answer is queued for two calls, so the
    // second call has to use the kept refusal, and the request count stays at 1.
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    EXPECT_FALSE(QVApplication::askToTrustScripts(document.get()));
    EXPECT_FALSE(QVApplication::askToTrustScripts(document.get()));
    EXPECT_EQ(alerts->requests().size(), 1);
    // Without a document the answer is no.
    EXPECT_FALSE(QVApplication::askToTrustScripts(nullptr));
}

} // namespace

namespace {

// Adds control over which sample archive the application finds. The tests call the copying step
// directly, so a launch with its window and reopening plays no part.
class SampleDocumentsTest : public AppDelegateTest
{
protected:
    // Answers for the sample archive alone; any other resource gets an empty path. The path is
    // captured by value because the locator is called long after this method has returned.
    void useArchive(const QString& path)
    {
        qv::Bundle::setResourceLocator([path](const QString& name, const QString& extension) {
            return name == u"Sample Forms" && extension == u"zip" ? path : QString();
        });
    }
    // The locator is set for the whole process, not for this fixture. Left in place, it would hand
    // the archive to later tests, such as the launch test that expects no samples.
    void TearDown() override
    {
        qv::Bundle::setResourceLocator({});
        AppDelegateTest::TearDown();
    }
    // The names begin with a dot, so the Hidden flag is needed; without it the list could come
    // back empty while such entries were still there.
    QStringList hiddenLeftovers() const
    {
        return QDir(docsPath()).entryList({QStringLiteral(".sample-*")}, QDir::AllEntries | QDir::Hidden);
    }
};

TEST_F(SampleDocumentsTest, TheBuiltSamplesAreCopiedOnceWithoutTouchingExistingPackagesAndOpen)
{
    // A package of the same name the user already has stays whole, never mixed with the sample.
    ASSERT_TRUE(QDir().mkpath(docsPath(QStringLiteral("Recipes.quorvel"))));
    QFile mine(docsPath(QStringLiteral("Recipes.quorvel/mine.txt")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();

    useArchive(QStringLiteral(QV_SAMPLE_FORMS_ZIP));
    Quorvel_MacAppDelegate delegate(defaults, {});
    ASSERT_TRUE(delegate.copySampleDocsIfNeeded());
    EXPECT_TRUE(defaults.boolForKey(Quorvel_MacAppDelegate::samplesCopiedKey));
    // The marker file must be the sole entry: anything beside it would mean that the sample was
    // unpacked into the user's package.
    EXPECT_EQ(QDir(docsPath(QStringLiteral("Recipes.quorvel"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("mine.txt")});
    EXPECT_TRUE(hiddenLeftovers().isEmpty());
    EXPECT_TRUE(QFileInfo(docsPath(QStringLiteral("Home Inventory.quorvel/Attachments"))).isDir());

    const QUrl url = QUrl::fromLocalFile(docsPath(QStringLiteral("Home Inventory.quorvel")));
    auto document = QVDatabaseDocument::initWithFileURL(url);
    ASSERT_TRUE(document);
    // Creating the document object does not open its store, so this comes before the state, forms
    // and records are read.
    document->startupDatabase();
    ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    ASSERT_EQ(document->forms().size(), 1u);
    const auto form = document->forms().first();
    EXPECT_EQ(form->name(), QStringLiteral("Home Inventory"));
    QStringList names;
    for (const auto& field : form->fields())
        names.append(field->name());
    // Compares the first three fields in order and leaves the sample free to have more after them.
    EXPECT_EQ(names.mid(0, 3), (QStringList{QStringLiteral("Item"), QStringLiteral("Room"), QStringLiteral("Purchased")}));
    // A count that could not be obtained becomes -1, which can't equal 6, so a failed query fails
    // the check cleanly.
    EXPECT_EQ(form->recordCountFromQuery().value_or(-1), 6);
    // The window opens on the sample's form.
    EXPECT_EQ(document->documentDefaults()->objectForKey(QStringLiteral("selected-outline-form-id")).toString(),
              form->documentID());
    // Closed before its package is deleted below.
    document->close();
    drainEvents();

    // Copied once: a later launch leaves a removed sample removed.
    ASSERT_TRUE(QDir(url.toLocalFile()).removeRecursively());
    // The same flag that was set by the first copy now stops the second, even though the package
    // is gone.
    EXPECT_FALSE(delegate.copySampleDocsIfNeeded());
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
}

// Two installations (two fresh homes) each get samples of their own identity: a shared one
// would make two people's copies one database, cloud zone and nearby identity when they sync.
TEST_F(SampleDocumentsTest, SamplesOfTwoHomesHaveIdentitiesOfTheirOwn)
{
    useArchive(QStringLiteral(QV_SAMPLE_FORMS_ZIP));
    const QUrl url = QUrl::fromLocalFile(docsPath(QStringLiteral("Home Inventory.quorvel")));
    QStringList identities, storeIdentities;
    for (int home = 0; home < 2; ++home) {
        SCOPED_TRACE(home);
        // Removing a folder that does not exist counts as success in Qt, so this holds in the
        // first round too, when nothing has been copied yet.
        ASSERT_TRUE(QDir(url.toLocalFile()).removeRecursively());
        // Without this the second round would find the samples marked as copied, and
        // copySampleDocsIfNeeded would return false.
        defaults.removeObjectForKey(Quorvel_MacAppDelegate::samplesCopiedKey);
        Quorvel_MacAppDelegate delegate(defaults, {});
        ASSERT_TRUE(delegate.copySampleDocsIfNeeded());
        const auto settings = Utilities::propertiesForFileAtURL(url);
        ASSERT_TRUE(settings);
        // Not opened by any installation yet: the first opening gives the store its own
        // identifiers (the nearby listener's and the sync peers' identity).
        EXPECT_TRUE(settings->value(QVUserDefaults::appUUIDKey).toString().isEmpty());
        identities.append(settings->value(QVUserDefaults::docIDKey).toString());
        ASSERT_TRUE(Utilities::isValidDocumentID(identities.last()));
        // The copy opens, with the sample's records, under its new identifier.
        auto document = QVDatabaseDocument::initWithFileURL(url);
        ASSERT_TRUE(document);
        document->startupDatabase();
        ASSERT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
        // Opening must keep the identifier given while copying and not assign another.
        EXPECT_EQ(document->documentID(), identities.last());
        ASSERT_EQ(document->forms().size(), 1u);
        EXPECT_EQ(document->forms().first()->recordCountFromQuery().value_or(-1), 6);
        // Read while the document is still open. Both lists get one entry per round, so first and
        // last below are the two homes.
        storeIdentities.append(document->currentDatabase()->publicUUID());
        document->close();
        drainEvents();
    }
    EXPECT_NE(identities.first(), identities.last());
    EXPECT_NE(storeIdentities.first(), storeIdentities.last());
}

TEST_F(SampleDocumentsTest, ADamagedArchiveCopiesNothingAndIsTriedAgainNextLaunch)
{
    const QString damaged = docsPath(QStringLiteral("damaged.zip"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Starts with the usual zip signature, so a look at the first bytes alone would accept it; the
    // damage shows when the archive is actually read.
    file.write("PK\x03\x04 not really a zip");
    file.close();
    useArchive(damaged);
    Quorvel_MacAppDelegate delegate(defaults, {});
    // Created before the call, so that it is in place when the expected warning is logged.
    qvtest::ExpectWarning warning(QStringLiteral("sample documents were not copied"));
    EXPECT_FALSE(delegate.copySampleDocsIfNeeded());
    // The flag is set after a successful copy, not after an attempt, which is what lets the next
    // launch try again.
    EXPECT_FALSE(defaults.boolForKey(Quorvel_MacAppDelegate::samplesCopiedKey));
    EXPECT_TRUE(hiddenLeftovers().isEmpty());
}

} // namespace
