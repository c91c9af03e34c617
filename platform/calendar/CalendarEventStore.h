#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QColor>

#include <functional>
#include <mutex>
#include <optional>

namespace qv {

enum class CalendarEntityType
{
    Event,
    Reminder,
};

// One calendar (of events) or reminder list: one iCalendar file.
struct CalendarInfo
{
    // The file's base name: stable while the file keeps its name.
    QString identifier;
    // X-WR-CALNAME, else the identifier.
    QString title;
    // COLOR; invalid when the file names none.
    QColor colour;
    CalendarEntityType type = CalendarEntityType::Event;
    // False for a file the program may not write.
    bool allowsContentModifications = true;
    QString filePath;

    bool operator==(const CalendarInfo& other) const
    {
        return identifier == other.identifier && type == other.type;
    }
};

enum class RecurrenceFrequency
{
    Daily,
    Weekly,
    Monthly,
    Yearly,
};

struct RecurrenceRule
{
    RecurrenceFrequency frequency = RecurrenceFrequency::Daily;
    int interval = 1;
    // Weekly rules only: the days it falls on; empty means the start's own day.
    QList<Qt::DayOfWeek> daysOfWeek;

    bool operator==(const RecurrenceRule&) const = default;
};

// An event (start and end) or a reminder (due date).
struct CalendarItem
{
    QString uid;
    QString title;
    QString location;
    QString notes;
    QUrl url;
    QDateTime start; // events
    QDateTime end;   // events
    QDateTime due;   // reminders
    std::optional<RecurrenceRule> recurrence;
};

// The user's calendars and reminder lists as iCalendar files: events (VEVENT) in the files of
// <application data>/Calendars, reminders (VTODO) in <application data>/Reminders, one file a
// calendar. The desktop has no common calendar service; these folders are what calendar
// programs import, export and subscribe to. There is one source, the local one.
//
// Access is asked per kind and answered on the main queue: granted when the kind's folder
// exists or can be made and can be read. Reading and writing run on the calling thread;
// files are replaced whole, so a failed write leaves the old file as it was.
class CalendarEventStore
{
public:
    CalendarEventStore(QString eventsFolder, QString remindersFolder);

    static QString defaultEventsFolder();
    static QString defaultRemindersFolder();

    QString folder(CalendarEntityType type) const;

    // Calls `done(granted)` on the main queue, at a later turn of its event loop.
    void requestAccess(CalendarEntityType type, std::function<void(bool granted)> done);

    // Forgets what was read: the next call reads the folders again.
    void reset();
    // The calendars of a kind, in file name order.
    QList<CalendarInfo> calendars(CalendarEntityType type) const;
    std::optional<CalendarInfo> calendarWithIdentifier(CalendarEntityType type,
                                                       const QString& identifier) const;
    // The first calendar of the kind the program may write, by title; none when there is none.
    std::optional<CalendarInfo> defaultCalendar(CalendarEntityType type) const;

    // Makes a new, empty calendar file named after `title` (made unique). None, with *error,
    // when it cannot be written.
    std::optional<CalendarInfo> createCalendar(CalendarEntityType type, const QString& title,
                                               const QColor& colour, QString* error = nullptr);

    // Adds the item to the calendar (an event needs a start, a reminder a due date), with a new
    // UID when it has none. Times are written in the system's time zone. False, with *error,
    // when the calendar is unknown, read-only or cannot be written.
    bool saveItem(CalendarEntityType type, const QString& calendarIdentifier, CalendarItem item,
                  QString* error = nullptr);

    // The items of a calendar, as read from its file.
    QList<CalendarItem> items(CalendarEntityType type, const QString& calendarIdentifier) const;

    // The largest calendar file read (they come from anywhere).
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

private:
    QList<CalendarInfo> scan(CalendarEntityType type) const;

    const QString m_eventsFolder;
    const QString m_remindersFolder;
    mutable std::mutex m_mutex;
    mutable std::optional<QList<CalendarInfo>> m_events;
    mutable std::optional<QList<CalendarInfo>> m_reminders;
};

} // namespace qv
