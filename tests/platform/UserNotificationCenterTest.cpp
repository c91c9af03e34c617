/*
 * Drives the notification centres with no real clock or desktop service: a manual scheduler gives
 * the time and a recording backend stands in for the service. Centres made by the fixture share
 * one store file, so dropping one and making another acts as a restart. A scheduled notification
 * stays in that file until the clock reaches its due time, then goes to the backend, whose answer
 * decides whether it is logged instead. Clicks come back from the backend and leave the centre
 * with the user info. The last two tests use a dead bus address and the in-memory centre.
 */
#include "notifications/FreedesktopNotificationBackend.h"
#include "notifications/UserNotificationCenter.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include "foundation/Scheduler.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Takes or refuses every notification, as told, and remembers what it was shown.
class RecordingBackend : public qv::NotificationDeliveryBackend
{
public:
    // Answers before it returns, so the centre knows the outcome by the time clock.advance comes
    // back.
    void show(const qv::UserNotification& notification, Completion completion) override
    {
        shown.append(notification);
        if (completion)
            completion(accepts);
    }
    void click(const QString& identifier) { emit activated(identifier); }

    bool accepts = true;
    QList<qv::UserNotification> shown;
};

// Member order matters: storePath is built from temp, and clockOverride from clock, so each must
// follow what it uses. The override is in place before a test body makes its first centre.
class DesktopCenter : public testing::Test
{
protected:
    // Each call gives a new centre over the same file and backend, so a temporary one shows what
    // the file holds at that moment.
    std::unique_ptr<qv::DesktopUserNotificationCenter> makeCenter()
    {
        return std::make_unique<qv::DesktopUserNotificationCenter>(storePath, backend);
    }
    // The due time counts from the manual clock at the moment of the call: 30min gives now plus
    // 1800 seconds, and a different date once the clock has moved. The user info mixes text,
    // number and flag to try each through the store.
    qv::UserNotification alert(const QString& id, std::chrono::minutes fromNow)
    {
        return {id, QStringLiteral("Call back"), QStringLiteral("Ann, about the lease"),
                clock.now().addSecs(std::chrono::duration_cast<std::chrono::seconds>(fromNow).count()),
                {{QStringLiteral("QVFormEntryId"), QStringLiteral("rec-") + id},
                 {QStringLiteral("count"), 3},
                 {QStringLiteral("flag"), true}}};
    }

    qvtest::TempDir temp;
    QString storePath = temp.filePath(QStringLiteral("data/ScheduledNotifications.json"));
    qv::ManualScheduler clock;
    qv::SchedulerOverride clockOverride{clock};
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
};

TEST_F(DesktopCenter, ScheduledNotificationsSurviveARestart)
{
    {
        auto center = makeCenter();
        center->scheduleNotification(alert(QStringLiteral("b"), 90min));
        center->scheduleNotification(alert(QStringLiteral("a"), 30min));
        auto replaced = alert(QStringLiteral("b"), 60min);
        replaced.title = QStringLiteral("Changed");
        center->scheduleNotification(replaced);
        ASSERT_EQ(center->scheduledNotifications().size(), 2);
    }
    ASSERT_TRUE(QFile::exists(storePath));
    auto center = makeCenter();
    const auto list = center->scheduledNotifications();
    ASSERT_EQ(list.size(), 2);
    // Works because the clock has not moved since scheduling, so alert builds the same due time
    // again.
    EXPECT_EQ(list[0], [&] {
        auto expected = alert(QStringLiteral("b"), 60min);
        expected.title = QStringLiteral("Changed");
        return expected;
    }()) << "replaced in place, every field and user-info type kept";
    EXPECT_EQ(list[1].identifier, QStringLiteral("a"));
    // The 3 went in as an int and comes back from the file as a 64-bit number; readers must
    // convert, not test for the int type.
    EXPECT_EQ(list[1].userInfo.value(QStringLiteral("count")).metaType().id(), QMetaType::LongLong);

    center->removeScheduledNotification(QStringLiteral("a"));
    center->removeScheduledNotification(QStringLiteral("missing"));
    EXPECT_EQ(makeCenter()->scheduledNotifications().size(), 1);
}

TEST_F(DesktopCenter, DueNotificationsAreDeliveredOnceAndLeaveTheList)
{
    auto center = makeCenter();
    center->scheduleNotification(alert(QStringLiteral("later"), 60min));
    center->scheduleNotification(alert(QStringLiteral("soon"), 10min));
    clock.advance(9min);
    EXPECT_TRUE(backend->shown.isEmpty());
    // 9 and 1 make 10 minutes, exactly the due time of "soon": a notification is due at its time,
    // not after it.
    clock.advance(1min);
    ASSERT_EQ(backend->shown.size(), 1);
    EXPECT_EQ(backend->shown[0].identifier, QStringLiteral("soon"));
    EXPECT_EQ(center->scheduledNotifications().size(), 1);
    EXPECT_EQ(makeCenter()->scheduledNotifications().size(), 1) << "the file follows";

    // Cancelled before it falls due: never shown.
    center->removeScheduledNotification(QStringLiteral("later"));
    clock.advance(2h);
    EXPECT_EQ(backend->shown.size(), 1);
}

TEST_F(DesktopCenter, OneThatFellDueWhileNotRunningIsDeliveredAtStart)
{
    makeCenter()->scheduleNotification(alert(QStringLiteral("missed"), 5min));
    clock.advance(1h); // no centre alive meanwhile... the first one's timer died with it
    backend->shown.clear();
    auto center = makeCenter();
    // Moves no time but runs what is already due, here 55 minutes late.
    clock.advance(0ms);
    ASSERT_EQ(backend->shown.size(), 1);
    EXPECT_TRUE(center->scheduledNotifications().isEmpty());
}

TEST_F(DesktopCenter, AClickReportsTheUserInfo)
{
    auto center = makeCenter();
    QSignalSpy spy(center.get(), &qv::UserNotificationCenter::activated);
    center->scheduleNotification(alert(QStringLiteral("x"), 1min));
    backend->click(QStringLiteral("x"));
    EXPECT_EQ(spy.count(), 0) << "not delivered yet";
    clock.advance(1min);
    backend->click(QStringLiteral("x"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("x"));
    EXPECT_EQ(spy[0][1].toMap().value(QStringLiteral("QVFormEntryId")), QStringLiteral("rec-x"));
}

TEST_F(DesktopCenter, ANotificationNoServiceTakesGoesToTheLog)
{
    backend->accepts = false;
    auto center = makeCenter();
    center->scheduleNotification(alert(QStringLiteral("x"), 1min));
    LogCapture log;
    clock.advance(1min);
    EXPECT_TRUE(log.contains(QStringLiteral("Call back — Ann, about the lease")));
}

TEST_F(DesktopCenter, AnUnreadableListIsReportedAndKeptAside)
{
    QDir().mkpath(temp.filePath(QStringLiteral("data")));
    QFile file(storePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    qvtest::ExpectWarning warning(QStringLiteral("unreadable list of scheduled notifications"));
    auto center = makeCenter();
    EXPECT_TRUE(center->scheduledNotifications().isEmpty());
    // Saving writes a new list at storePath; the damaged bytes must have been moved aside by then
    // or they would be lost.
    center->scheduleNotification(alert(QStringLiteral("new"), 1min));
    QFile aside(storePath + QStringLiteral(".unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{not json"));
    EXPECT_EQ(makeCenter()->scheduledNotifications().size(), 1);
}

TEST(FreedesktopBackend, WithoutABusTheNotificationIsLogged)
{
    // A bus address nobody listens on: the service cannot answer.
    auto backend = std::make_shared<qv::FreedesktopNotificationBackend>(
        QStringLiteral("unix:path=/nonexistent/quorvel-test-bus"));
    qv::ManualScheduler clock;
    qv::SchedulerOverride clockOverride(clock);
    qv::DesktopUserNotificationCenter center(QString(), backend);
    center.scheduleNotification({QStringLiteral("n"), QStringLiteral("Renew passport"),
                                 QStringLiteral("Due today"), clock.now(), {}});
    LogCapture log;
    clock.advance(0ms);
    EXPECT_TRUE(log.contains(QStringLiteral("Renew passport — Due today")));
}

TEST(MemoryCenter, DeliversWhenToldAndReportsClicks)
{
    qv::MemoryUserNotificationCenter center;
    const QDateTime noon(QDate(2027, 3, 1), QTime(12, 0), Qt::UTC);
    center.scheduleNotification({QStringLiteral("a"), {}, {}, noon, {{QStringLiteral("k"), 1}}});
    center.scheduleNotification({QStringLiteral("b"), {}, {}, noon.addDays(1), {}});
    QSignalSpy spy(&center, &qv::UserNotificationCenter::activated);
    // Only a delivered notification can be clicked; before that the call returns false and no
    // signal counts.
    EXPECT_FALSE(center.activate(QStringLiteral("a")));
    // Takes the time as an argument instead of using a scheduler. Noon itself is due, so "a"
    // leaves the list and "b", a day later, stays.
    center.deliverDueNotifications(noon);
    ASSERT_EQ(center.deliveredNotifications().size(), 1);
    EXPECT_EQ(center.scheduledNotifications().size(), 1);
    EXPECT_TRUE(center.activate(QStringLiteral("a")));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].toMap().value(QStringLiteral("k")), 1);
}

} // namespace
