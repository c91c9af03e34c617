/*
 * Runs the calendar store against real iCalendar files in temporary folders, one for events and
 * one for reminders. The tests make a store over the two folders, create or find a calendar, save
 * items under its identifier and read them back, and look into the file itself where its format
 * matters to other programs. Calendars that cannot be written or parsed are covered too, as are
 * times saved under several system zones. Failures show in the return value, with the reason in an
 * error string.
 */
#include "calendar/CalendarEventStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimeZone>

#include <unistd.h>

using qv::CalendarEntityType;

TEST(CalendarEventStore, CalendarsAreFilesAndItemsRoundTripThroughTheFile)
{
    qvtest::TempDir dir;
    qv::CalendarEventStore store(dir.filePath("Calendars"), dir.filePath("Reminders"));

    // Access makes the folders and is answered later, on the main queue.
    int answers = 0;
    bool granted = false;
    store.requestAccess(CalendarEntityType::Event, [&](bool ok) { ++answers, granted = ok; });
    EXPECT_EQ(answers, 0);
    // Runs the queued answer while the counters it writes to by reference still exist.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(granted);
    EXPECT_TRUE(store.calendars(CalendarEntityType::Event).isEmpty());
    EXPECT_FALSE(store.defaultCalendar(CalendarEntityType::Event));

    QString error;
    const auto made = store.createCalendar(CalendarEntityType::Event, "Quorvel", QColor(Qt::blue), &error);
    ASSERT_TRUE(made) << error.toStdString();
    EXPECT_EQ(made->title, "Quorvel");
    EXPECT_EQ(made->colour, QColor(Qt::blue));
    EXPECT_TRUE(made->allowsContentModifications);
    EXPECT_EQ(store.defaultCalendar(CalendarEntityType::Event)->identifier, made->identifier);
    // The same title again gets a file of its own.
    const auto second = store.createCalendar(CalendarEntityType::Event, "Quorvel", QColor(), &error);
    ASSERT_TRUE(second);
    EXPECT_NE(second->identifier, made->identifier);

    const QDateTime start(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::systemTimeZone());
    qv::CalendarItem event;
    // Comma, semicolon and line break have a meaning of their own in iCalendar text and must be
    // escaped on the way out and restored on the way back; the umlaut needs UTF-8.
    event.title = QString::fromUtf8("Zahnarzt, Bärenplatz; 2");
    event.notes = "Line one\nLine two";
    event.url = QUrl("quorvelz://record/view/db/form/record");
    event.start = start;
    event.end = start.addSecs(1800);
    // An interval of 1 is the default in iCalendar and is not written, so the rule below goes
    // straight from FREQ to BYDAY.
    event.recurrence = qv::RecurrenceRule{qv::RecurrenceFrequency::Weekly, 1,
                                          {Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday,
                                           Qt::Friday}};
    ASSERT_TRUE(store.saveItem(CalendarEntityType::Event, made->identifier, event, &error))
        << error.toStdString();
    qv::CalendarItem plain;
    plain.title = "Plain";
    // No end and no recurrence: a start alone is enough to save an event. A day later than the
    // first, it comes second whether items are listed as saved or by start.
    plain.start = start.addDays(1);
    ASSERT_TRUE(store.saveItem(CalendarEntityType::Event, made->identifier, plain, &error));

    const auto items = store.items(CalendarEntityType::Event, made->identifier);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, event.title);
    EXPECT_EQ(items[0].notes, event.notes);
    EXPECT_EQ(items[0].url, event.url);
    EXPECT_EQ(items[0].start, start);
    EXPECT_EQ(items[0].end, start.addSecs(1800));
    EXPECT_EQ(items[0].recurrence, event.recurrence);
    // The item was saved without a uid, so the store gave it one.
    EXPECT_FALSE(items[0].uid.isEmpty());
    EXPECT_FALSE(items[1].recurrence);

    // The file is plain iCalendar with the rule spelled as other calendar programs read it.
    QFile file(made->filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR")) << text.constData();
    EXPECT_TRUE(text.contains("X-WR-CALNAME:Quorvel"));

    // Reminders: a due date, in their own folder.
    const auto list = store.createCalendar(CalendarEntityType::Reminder, "Errands", QColor(), &error);
    ASSERT_TRUE(list);
    qv::CalendarItem reminder;
    reminder.title = "Call back";
    reminder.due = start;
    reminder.recurrence = qv::RecurrenceRule{qv::RecurrenceFrequency::Daily, 1, {}};
    ASSERT_TRUE(store.saveItem(CalendarEntityType::Reminder, list->identifier, reminder, &error));
    const auto reminders = store.items(CalendarEntityType::Reminder, list->identifier);
    ASSERT_EQ(reminders.size(), 1);
    EXPECT_EQ(reminders[0].due, start);
    // The reminder list must not show among the events: still the two made above.
    EXPECT_TRUE(store.calendars(CalendarEntityType::Event).size() == 2);
}

TEST(CalendarEventStore, ReadOnlyUnknownAndDamagedCalendarsRefuseOrAreSkipped)
{
    qvtest::TempDir dir;
    const QString events = dir.filePath("Calendars");
    ASSERT_TRUE(QDir().mkpath(events));
    {
        QFile locked(events + "/Shared.ics");
        ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
        locked.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Team\r\nEND:VCALENDAR\r\n");
        locked.close();
        // Owner read-only is what makes the store report the calendar as not modifiable; set last,
        // once the content is written.
        locked.setPermissions(QFileDevice::ReadOwner);
        QFile junk(events + "/junk.ics");
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a calendar at all");
    }
    qv::CalendarEventStore store(events, dir.filePath("Reminders"));
    const auto calendars = store.calendars(CalendarEntityType::Event);
    ASSERT_EQ(calendars.size(), 1);
    // The title comes from X-WR-CALNAME, while the identifier used below is the file's base name,
    // Shared. The junk file is left out without failing the listing.
    EXPECT_EQ(calendars[0].title, "Team");
    if (::geteuid() != 0) { // root may write anything
        EXPECT_FALSE(calendars[0].allowsContentModifications);
        // The default must be a calendar that can be written, so a lone read-only one gives none.
        EXPECT_FALSE(store.defaultCalendar(CalendarEntityType::Event));
        qv::CalendarItem item;
        item.title = "x";
        item.start = QDateTime::currentDateTime();
        QString error;
        EXPECT_FALSE(store.saveItem(CalendarEntityType::Event, "Shared", item, &error));
        EXPECT_TRUE(error.contains("read-only"));
    }
    QString error;
    EXPECT_FALSE(store.saveItem(CalendarEntityType::Event, "Nowhere", {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Times are written in the machine's zone; they must read back as the same instant whatever
// that zone's offset is, and name the zone so that other programs read them the same way.
TEST(CalendarEventStore, TimesKeepTheirInstantInEveryZone)
{
    const QDateTime start = QDateTime::fromString("2031-05-06T12:30:00Z", Qt::ISODate);
    struct Case
    {
        const char* zone;
        const char* wallClock; // DTSTART as written
    };
    // In May New York is four hours behind UTC, so 12:30 is written as 08:30; Kolkata at plus 5:30
    // gives 18:00 and Sydney, out of summer time, at plus 10 gives 22:30. UTC needs no zone name
    // and takes the Z form.
    const Case cases[] = {
        {"America/New_York", "TZID=/freeassociation.sourceforge.net/America/New_York:20310506T083000"},
        {"Asia/Kolkata", "TZID=/freeassociation.sourceforge.net/Asia/Kolkata:20310506T180000"},
        {"Australia/Sydney", "TZID=/freeassociation.sourceforge.net/Australia/Sydney:20310506T223000"},
        {"UTC", "DTSTART:20310506T123000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // In force before the store exists, since the store writes times in the system zone that
        // this sets.
        qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QString::fromLatin1(c.zone));
        qvtest::TempDir dir;
        qv::CalendarEventStore store(dir.filePath("Calendars"), dir.filePath("Reminders"));
        QString error;
        const auto calendar = store.createCalendar(CalendarEntityType::Event, "Work", QColor(), &error);
        const auto list = store.createCalendar(CalendarEntityType::Reminder, "Errands", QColor(), &error);
        ASSERT_TRUE(calendar && list) << error.toStdString();
        qv::CalendarItem event;
        event.title = "Party";
        event.start = start;
        event.end = start.addSecs(1800);
        ASSERT_TRUE(store.saveItem(CalendarEntityType::Event, calendar->identifier, event, &error));
        qv::CalendarItem reminder;
        reminder.title = "Cake";
        // Given in local time where the event was given in UTC: both forms must come back as the
        // same instant.
        reminder.due = start.toLocalTime();
        ASSERT_TRUE(store.saveItem(CalendarEntityType::Reminder, list->identifier, reminder, &error));

        QFile file(calendar->filePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll().replace("\r\n ", ""); // long lines are folded
        EXPECT_TRUE(text.contains(c.wallClock)) << text.constData();
        const auto events = store.items(CalendarEntityType::Event, calendar->identifier);
        ASSERT_EQ(events.size(), 1);
        // QDateTime compares instants, so a local time read back equals the UTC one put in.
        EXPECT_EQ(events[0].start, start);
        EXPECT_EQ(events[0].end, start.addSecs(1800));
        const auto reminders = store.items(CalendarEntityType::Reminder, list->identifier);
        ASSERT_EQ(reminders.size(), 1);
        EXPECT_EQ(reminders[0].due, start);
    }
}
