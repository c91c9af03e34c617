// An encrypted document's window: locked until the password is typed, unlocked by the right
// one, locked again by the button or after the user left the computer alone.

#include "CommandsFixture.h"

#include "biometrics/Biometrics.h"
#include "foundation/IdleTime.h"
#include "foundation/PropertyList.h"
#include "utilities/QVKeychainUtils.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/lock/MasterKeyEntryViewController.h"
#include "widgets/QVSplitView.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace C = MainWindowCommands;
namespace MWN = QVMainWindowNotifications;
using namespace std::chrono_literals;

namespace {

// Runs the lock against a clock that moves only when a test advances it and an idle time that a
// test resets by hand. Minutes of waiting therefore cost no real time, and both sides of a limit
// can be checked exactly.
class DocumentLockTest : public CommandsFixture
{
protected:
    void SetUp() override
    {
        CommandsFixture::SetUp();
        previousIdle = qv::IdleTime::setShared(idle);
    }
    void TearDown() override
    {
        // The base class cleans up while the fake idle time is still shared; the former one is put
        // back afterwards for later tests.
        CommandsFixture::TearDown();
        qv::IdleTime::setShared(previousIdle);
    }

    // Types `password` and presses Return.
    static void enter(MasterKeyEntryViewController* lock, const QString& password)
    {
        // Setting the text alone sends no Return, so the signal is emitted by hand. It goes out
        // whether or not the field has the keyboard focus.
        lock->masterKeyTextField()->setText(password);
        emit lock->masterKeyTextField()->returnPressed();
    }

    // Searches by URL because locking again replaces the document with a new object; a pointer
    // held from before does not lead to it. Null means that no open document has this URL.
    std::shared_ptr<QVDatabaseDocument> reopenedAt(const QUrl& url)
    {
        for (const auto& d : QVDocumentController::shared().documents())
            if (d->fileURL() == url)
                return d;
        return nullptr;
    }

    // Opens the encrypted package and unlocks it, with the auto-lock settings given.
    std::shared_ptr<QVDatabaseDocument> openUnlocked(const QUrl& url, bool autoLock, int minutes)
    {
        auto document = openURL(url);
        if (!document)
            return nullptr;
        // The settings are written before the password is entered, so they are in place when the
        // document unlocks. The package must have been made with the password "pass".
        document->documentDefaults()->setBool(autoLock, QStringLiteral("auto-lock"));
        document->documentDefaults()->setInteger(minutes, QStringLiteral("auto-lock-mins"));
        enter(windowOf(document)->masterKeyEntryViewController(), QStringLiteral("pass"));
        // Starts the idle time from the moment of unlocking, so a test can count its seconds from
        // here.
        idle->touch();
        return document;
    }

    qv::ManualScheduler clock;
    // Declared after the clock it refers to, so it is destroyed first and never outlives it. Both
    // exist before SetUp runs, and so before any window of a test.
    qv::SchedulerOverride clockScope{clock};
    std::shared_ptr<qv::FakeIdleTime> idle = std::make_shared<qv::FakeIdleTime>();
    std::shared_ptr<qv::IdleTime> previousIdle;
};

// Relative luminance as WCAG defines it: each sRGB channel is made linear and then weighted,
// giving 0 for black and 1 for white.
double luminance(const QColor& c)
{
    const auto f = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. The result runs
// from 1 for equal colours to 21 for black on white, which is 1.05 / 0.05.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(MasterKeyWarningColour, ReadsOnLightAndDarkBackgrounds)
{
    // The deep red stays where it reads; darker backgrounds get a lighter red of the same hue.
    EXPECT_EQ(MasterKeyEntryViewController::invalidColour(Qt::white),
              MasterKeyEntryViewController::invalidColour());
    for (const QColor background : {QColor(Qt::white), QColor(236, 236, 236), QColor(30, 32, 35),
                                    QColor(Qt::black), QColor(60, 60, 60)}) {
        const QColor red = MasterKeyEntryViewController::invalidColour(background);
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(contrastRatio(red, background), 4.5) << background.name().toStdString();
        // Hue is a fraction of the full circle, so 0.02 allows about 7 degrees.
        EXPECT_NEAR(red.hslHueF(), MasterKeyEntryViewController::invalidColour().hslHueF(), 0.02);
    }
}

// Follows one lock view from the first look through a wrong password to the right one. The number
// of checks is watched all along, because a password must be tried once for each deliberate
// attempt and not for other events of the field.
TEST_F(DocumentLockTest, WrongThenRightPassword)
{
    const QUrl url = encryptedPackage(QStringLiteral("Secret"), QStringLiteral("pass"));
    auto document = openURL(url);
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    MasterKeyEntryViewController* lock = w->masterKeyEntryViewController();
    ASSERT_TRUE(lock);
    EXPECT_TRUE(w->isShowingLockedView());
    EXPECT_FALSE(w->mainSplitView()->isVisible());
    EXPECT_FALSE(w->lockAppToolbarButton()->isEnabled());
    EXPECT_FALSE(w->searchField()->isEnabled());
    EXPECT_TRUE(w->appIsLocked()); // one turn after the lock view showed
    for (const QString& id : {C::showConsoleLog, C::newWindow, C::addRecord, C::importFormTemplate}) {
        CommandState state;
        // The command is still recognised, hence the true result; being locked shows only in the
        // enabled flag.
        EXPECT_TRUE(w->validateCommand(id, state));
        EXPECT_FALSE(state.enabled) << id.toStdString();
    }
    EXPECT_EQ(lock->unlockButton()->text(), QStringLiteral("Unlock"));
    w->window()->resize(900, 600);
    drain();
    grabTo(w->window(), QStringLiteral("lock-view"));

    // Wrong: red text, the shake, an emptied field; leaving the field checks nothing.
    enter(lock, QStringLiteral("wrong"));
    EXPECT_EQ(lock->checkCount(), 1);
    EXPECT_TRUE(document->documentIsLocked());
    EXPECT_EQ(lock->enterMasterKeyLabel()->text(), QStringLiteral("Invalid Password"));
    EXPECT_TRUE(lock->enterMasterKeyLabel()->styleSheet().contains(
        MasterKeyEntryViewController::invalidColour().name()));
    EXPECT_TRUE(lock->masterKeyTextField()->text().isEmpty());
    QPropertyAnimation* shake = lock->lastShake();
    ASSERT_TRUE(shake);
    EXPECT_EQ(shake->duration(), 300);
    const int width = lock->enterMasterKeyView()->width();
    const QPoint origin = shake->keyValueAt(0.0).toPoint();
    // The offset is 0.9 percent of the width, but at least one pixel. A width of 400 gives 3.6,
    // rounded to 4, while 40 gives 0.36, which rounds to 0 and is raised to 1.
    const int offset = qMax(1, qRound(0.009f * float(width)));
    // The view swings left, right and left again around its origin and ends where it began, so a
    // shake does not displace it.
    EXPECT_EQ(shake->keyValueAt(0.125).toPoint(), origin - QPoint(offset, 0));
    EXPECT_EQ(shake->keyValueAt(0.375).toPoint(), origin + QPoint(offset, 0));
    EXPECT_EQ(shake->keyValueAt(0.625).toPoint(), origin - QPoint(offset, 0));
    EXPECT_EQ(shake->keyValueAt(1.0).toPoint(), origin);
    grabTo(w->window(), QStringLiteral("lock-view-invalid"));
    {
        // The palette belongs to the whole application, so it is kept here and put back at the end
        // of the block.
        const QPalette saved = QApplication::palette();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(40, 42, 46));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 32, 35));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(50, 52, 56));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        QApplication::setPalette(dark);
        drain();
        grabTo(w->window(), QStringLiteral("lock-view-dark"));
        // The warning still on screen turns to a red that reads on the dark panel.
        const QString sheet = lock->enterMasterKeyLabel()->styleSheet();
        // Takes the seven characters from the hash sign on, in the form #rrggbb, out of the
        // label's style sheet.
        const QColor shown(sheet.mid(sheet.indexOf(u'#'), 7));
        ASSERT_TRUE(shown.isValid()) << sheet.toStdString();
        EXPECT_GE(contrastRatio(shown, dark.color(QPalette::Base)), 4.5);
        EXPECT_GT(shown.red(), shown.green() * 2) << "still a red";
        QApplication::setPalette(saved);
        drain();
    }
    // The right password is typed here but not submitted. Losing the focus must leave the count at
    // 1, or the document would unlock without being asked.
    lock->masterKeyTextField()->setText(QStringLiteral("pass"));
    lock->masterKeyTextField()->clearFocus();
    emit lock->masterKeyTextField()->editingFinished();
    EXPECT_EQ(lock->checkCount(), 1);
    // The warning gives way to the usual prompt after two seconds of the manual clock, and its
    // colour goes with it.
    clock.advance(2000ms);
    EXPECT_EQ(lock->enterMasterKeyLabel()->text(),
              QStringLiteral("Enter the password to unlock this document"));
    EXPECT_TRUE(lock->enterMasterKeyLabel()->styleSheet().isEmpty());

    // Right: the store opens, the password is kept, the sidebar shows; the lock view goes
    // two seconds later with the unlocked notice.
    Recorder locked(MWN::appLocked, static_cast<QObject*>(w));
    lock->unlockButton()->click();
    EXPECT_EQ(lock->checkCount(), 2);
    // The lock view is still there after the unlock. Another Return in that time must not try the
    // password again, so the count stays at 2.
    emit lock->masterKeyTextField()->returnPressed();
    EXPECT_EQ(lock->checkCount(), 2);
    EXPECT_FALSE(document->documentIsLocked());
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    EXPECT_TRUE(document->backgroundDatabase());
    EXPECT_EQ(document->masterKeyFromKeychain(), QStringLiteral("pass"));
    EXPECT_FALSE(w->appIsLocked());
    EXPECT_TRUE(w->sourceListViewController()->view()->isVisibleTo(w->window()));
    EXPECT_TRUE(w->lockAppToolbarButton()->isEnabled());
    EXPECT_TRUE(w->masterKeyEntryViewController());
    // One millisecond short of the two seconds nothing may be posted; the next one completes them.
    clock.advance(1999ms);
    EXPECT_TRUE(locked.posts.isEmpty());
    clock.advance(1ms);
    drain();
    EXPECT_FALSE(w->masterKeyEntryViewController());
    ASSERT_EQ(locked.posts.size(), 1);
    // The same notification serves for locking and unlocking. The flag in its user info tells
    // which, and false means unlocked.
    EXPECT_FALSE(locked.posts[0].userInfo.value(QStringLiteral("appLocked")).toBool());
    EXPECT_FALSE(w->isShowingLockedView());
    EXPECT_FALSE(w->idleTimer()); // auto-lock is off
}

// Checks how the setting becomes a timer interval, then lets the time run out and looks at the
// document that takes the old one's place.
TEST_F(DocumentLockTest, AutoLockIntervalsAndRelockReopensLocked)
{
    const QUrl url = encryptedPackage(QStringLiteral("Vault"), QStringLiteral("pass"));
    auto document = openUnlocked(url, true, 0);
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    ASSERT_TRUE(w->idleTimer());
    EXPECT_EQ(w->idleTimer()->interval(), 120s);

    // Five minutes; then back to 0, which means two minutes and must restart the timer.
    auto defaults = document->documentDefaults();
    defaults->setInteger(5, QStringLiteral("auto-lock-mins"));
    // Writing the setting alone is not relied upon: the notification tells this window to read it
    // again. Five minutes give 5 * 60 = 300 seconds.
    qv::NotificationCenter::defaultCenter().post(MWN::autoLockChanged, w);
    EXPECT_EQ(w->idleTimer()->interval(), 300s);
    defaults->setInteger(0, QStringLiteral("auto-lock-mins"));
    qv::NotificationCenter::defaultCenter().post(MWN::autoLockChanged, w);
    EXPECT_EQ(w->idleTimer()->interval(), 120s);
    defaults->setBool(false, QStringLiteral("auto-lock"));
    qv::NotificationCenter::defaultCenter().post(MWN::autoLockChanged, w);
    // With auto-lock off there is no timer at all, not one that is merely stopped.
    EXPECT_FALSE(w->idleTimer());
    defaults->setBool(true, QStringLiteral("auto-lock"));
    defaults->setInteger(5, QStringLiteral("auto-lock-mins"));
    qv::NotificationCenter::defaultCenter().post(MWN::autoLockChanged, w);
    ASSERT_TRUE(w->idleTimer());
    EXPECT_EQ(w->idleTimer()->interval(), 300s);

    // Input keeps it open; five idle minutes lock it.
    idle->touch();
    clock.advance(200s);
    idle->touch();
    clock.advance(299s);
    drain();
    EXPECT_EQ(windowOf(document), w);
    clock.advance(1s);
    // Lets the steps that follow the lock by a short delay run, before the events are drained.
    clock.advance(300ms);
    drain();
    auto reopened = reopenedAt(url);
    ASSERT_TRUE(reopened);
    // Locking closes the old document and opens the package again as a new one, so the old pointer
    // must show a closed store.
    EXPECT_NE(reopened, document);
    EXPECT_TRUE(reopened->documentIsLocked());
    ASSERT_TRUE(windowOf(reopened));
    EXPECT_TRUE(windowOf(reopened)->isShowingLockedView());
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Closed);
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(DocumentLockTest, TwoIdleMinutesAndAReopenThatFailsIsSaid)
{
    const QUrl url = encryptedPackage(QStringLiteral("Gone"), QStringLiteral("pass"));
    auto document = openUnlocked(url, true, 0);
    ASSERT_TRUE(document);
    // A setting of 0 minutes means 120 seconds, so 119 must leave the window as it was.
    clock.advance(119s);
    drain();
    EXPECT_TRUE(windowOf(document));
    clock.advance(1s);
    // The package disappears while the window closes.
    clock.advance(300ms);
    // Removed after the lock has begun but before the events are drained, so the reopening finds
    // nothing at the path. The user must then get an alert that names the document.
    ASSERT_TRUE(QDir(url.toLocalFile()).removeRecursively());
    drain();
    EXPECT_FALSE(reopenedAt(url));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(alerts->requests()[0].messageText.contains(QStringLiteral("Gone")));
}

// For a document without a password the lock button must not lock anything. It opens the
// preferences at the security panel and leaves the window and the store open.
TEST_F(DocumentLockTest, TheLockButtonOfAnOpenDocumentOpensItsSecuritySettings)
{
    auto document = open(QStringLiteral("Plain"));
    ASSERT_TRUE(document);
    MainWindowController* w = windowOf(document);
    QString panel;
    // An empty dialog stands in for the preferences, and the factory notes which panel was asked
    // for. It holds a reference to the local `panel`, so it must not stay registered after the
    // test.
    MainWindowController::setSheetFactory(QStringLiteral("PreferencesWindow"),
                                          [&panel](DocumentWindow&, const QString& p) {
                                              panel = p;
                                              return static_cast<QDialog*>(new QDialog);
                                          });
    w->lockAppToolbarButton()->click();
    clock.advance(1s);
    drain();
    EXPECT_EQ(panel, QStringLiteral("security"));
    ASSERT_TRUE(w->prefsWindow());
    EXPECT_EQ(windowOf(document), w);
    EXPECT_EQ(document->storeState(), QVDatabaseDocument::StoreState::Open);
    w->prefsWindow()->reject();
    drain();
    // Takes the factory out again, since it is registered for the class and not for this window.
    MainWindowController::setSheetFactory(QStringLiteral("PreferencesWindow"), nullptr);
}

} // namespace

namespace {

// A fingerprint check that answers at once with the result it is given.
class ScriptedBiometrics : public qv::Biometrics
{
public:
    bool available = true;
    Result result = Result::Success;
    int evaluations = 0;
    bool canEvaluate() override { return available; }
    // Calls `done` before returning, so the caller has its result within the same call. The
    // counter shows how often a check was started.
    void evaluate(const QString&, std::function<void(Result)> done) override
    {
        ++evaluations;
        done(result);
    }
};

// Opens a fresh encrypted package for each case and looks at what the lock view does unasked. The
// document may unlock only if the check is available, it succeeds and a password has been kept.
TEST_F(DocumentLockTest, AFingerprintReleasesTheKeptPassword)
{
    using R = qv::Biometrics::Result;
    struct Case
    {
        const char* name;
        bool available;
        R result;
        bool keptPassword;
        bool unlocked;
    };
    // Each of the first four cases takes away one condition and leaves the others met, so a wrong
    // unlock points to the condition that was ignored. The last case meets them all.
    const QList<Case> cases = {
        {"unavailable", false, R::Success, true, false},
        {"failed", true, R::Failed, true, false},
        {"cancelled", true, R::Cancelled, true, false},
        {"no kept password", true, R::Success, false, false},
        {"success", true, R::Success, true, true},
    };
    auto fake = std::make_shared<ScriptedBiometrics>();
    qv::Biometrics::setShared(fake);
    int n = 0;
    for (const Case& c : cases) {
        // The number gives each case its own package, "Finger 0" to "Finger 4", so none finds the
        // files of another.
        const QUrl url = encryptedPackage(QStringLiteral("Finger %1").arg(n++), QStringLiteral("pass"));
        const QString plist = QDir(url.toLocalFile()).filePath(QStringLiteral("DocumentProperties.plist"));
        // The existing settings are read and written back with one entry added, which keeps the
        // others, among them the QVDocID used below. This has to happen before the document opens.
        QVariantMap settings = qv::PropertyList::readFile(plist).toMap();
        settings.insert(QStringLiteral("doc-touch-id-enabled"), true);
        ASSERT_TRUE(qv::PropertyList::writeFile(plist, settings, qv::PropertyList::Format::Xml));
        // Kept under the document's identifier, so the password belongs to this package alone.
        if (c.keptPassword)
            QVKeychainUtils::setPassword(QStringLiteral("pass"), settings.value(QStringLiteral("QVDocID")).toString(),
                                         QStringLiteral("masterKey"));
        // The fake is set up before the document opens, because the lock view starts the check by
        // itself, without a click on its button.
        fake->available = c.available;
        fake->result = c.result;
        fake->evaluations = 0;
        auto document = openURL(url);
        ASSERT_TRUE(document) << c.name;
        MasterKeyEntryViewController* lock = windowOf(document)->masterKeyEntryViewController();
        ASSERT_TRUE(lock) << c.name;
        drain();
        EXPECT_EQ(!lock->touchIDButton()->isHidden(), c.available) << c.name;
        EXPECT_EQ(fake->evaluations, c.available ? 1 : 0) << c.name;
        EXPECT_EQ(!document->documentIsLocked(), c.unlocked) << c.name;
        // The kept password goes through the same check as a typed one, so success counts 1. In
        // the other cases no password may be tried at all.
        EXPECT_EQ(lock->checkCount(), c.unlocked ? 1 : 0) << c.name;
        if (!c.unlocked) {
            EXPECT_TRUE(lock->masterKeyTextField()->text().isEmpty()) << c.name;
        }
        if (QString::fromLatin1(c.name) == QStringLiteral("failed")) {
            windowOf(document)->window()->resize(900, 600);
            drain();
            grabTo(windowOf(document)->window(), QStringLiteral("lock-view-fingerprint"));
        }
        // Closed before the next case changes the shared fake, so no earlier lock view is left to
        // use it.
        QVDocumentController::shared().closeAllDocuments();
        drain();
    }
    // Removes the fake, which would otherwise stay shared for the tests that follow.
    qv::Biometrics::setShared(nullptr);
}

} // namespace
