/*
 * Keeps calendars and reminder lists as iCalendar files, one file per calendar, in a folder for
 * each of the two types. Listing a folder parses its files into CalendarInfo entries, which are
 * cached per type under a mutex until reset(); the lookups by identifier and for the default
 * calendar go through that cache. Items are not cached: reading them parses the calendar's file
 * afresh, and saving one parses the file, adds a component and writes the whole file back. The
 * helpers at the top convert between libical's structures and Qt's types in both directions.
 */
#include "calendar/CalendarEventStore.h"

#include "foundation/DispatchQueue.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>

#include <libical/ical.h>

#include <memory>

namespace qv {

namespace {

// Freeing a component frees its children and properties too, so pointers taken from inside a
// calendar are good only while its IcalComponentPtr lives.
struct IcalComponentFree
{
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using IcalComponentPtr = std::unique_ptr<icalcomponent, IcalComponentFree>;

icalcomponent_kind icalKindOf(CalendarEntityType type)
{
    return type == CalendarEntityType::Event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
}

// libical returns null for a property that is absent; that becomes an empty string here.
QString icalText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The calendar in a file, or none when it cannot be read or holds no calendar.
IcalComponentPtr icalReadCalendar(const QString& path)
{
    QFile file(path);
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > CalendarEventStore::kMaxFileBytes)
        return nullptr;
    const QByteArray data = file.readAll();
    IcalComponentPtr root(icalparser_parse_string(data.constData()));
    if (!root)
        return nullptr;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT)
        return root;
    // Several top-level calendars come back wrapped in an XROOT: take the first calendar.
    if (icalcomponent* inner = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
        // Detached before `root` goes out of scope, otherwise freeing the wrapper would free this
        // calendar as well and the returned pointer would dangle.
        icalcomponent_remove_component(root.get(), inner);
        return IcalComponentPtr(inner);
    }
    return nullptr;
}

// VERSION and PRODID are the two properties iCalendar requires of each calendar.
IcalComponentPtr icalNewCalendar()
{
    IcalComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Quorvel//Calendar//EN"));
    return calendar;
}

// Extension properties share one kind in libical, so they are walked and told apart by name,
// ignoring case. The first match wins; without one the result is empty.
QString icalXProperty(icalcomponent* component, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_X_PROPERTY))
        if (qstricmp(icalproperty_get_x_name(p), name) == 0)
            return icalText(icalproperty_get_x(p));
    return {};
}

// Falls back to UTC when the system names no zone or libical does not know the name. The zone
// belongs to libical and must not be freed by the caller.
icaltimezone* icalSystemZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    icaltimezone* zone = id.isEmpty() ? nullptr : icaltimezone_get_builtin_timezone(id.constData());
    return zone ? zone : icaltimezone_get_utc_timezone();
}

icaltimetype icalTimeOf(const QDateTime& when, icaltimezone* zone)
{
    // icaltime_from_timet_with_zone converts the wall clock into `zone` but leaves the time
    // marked as UTC, so it would be written with a "Z" and read back shifted by the zone's
    // offset. Convert from a true UTC time instead: that keeps the zone with the time.
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    const icaltimetype inUtc = icaltime_from_timet_with_zone(time_t(when.toSecsSinceEpoch()), 0, utc);
    return zone && zone != utc ? icaltime_convert_to_zone(inUtc, zone) : inUtc;
}

// Three forms are told apart. A date alone becomes local midnight; a time in UTC or with a zone
// becomes that exact instant, shown in local time; a time with neither is taken as local wall
// clock. A missing or impossible time gives an invalid QDateTime.
QDateTime icalDateTimeOf(icaltimetype time)
{
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return {};
    if (time.is_date)
        return QDateTime(QDate(time.year, time.month, time.day), QTime(0, 0));
    if (icaltime_is_utc(time) || time.zone)
        return QDateTime::fromSecsSinceEpoch(
            qint64(icaltime_as_timet_with_zone(time, time.zone ? time.zone : icaltimezone_get_utc_timezone())));
    return QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second));
}

// The VTIMEZONE of `zone`, once per calendar, so the times that name it can be read anywhere.
void icalAddZone(icalcomponent* calendar, icaltimezone* zone)
{
    // UTC times are written with a "Z" and need no definition.
    if (!zone || zone == icaltimezone_get_utc_timezone())
        return;
    const char* tzid = icaltimezone_get_tzid(zone);
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (id && tzid && qstrcmp(icalproperty_get_tzid(id), tzid) == 0)
            return;
    }
    // A clone is added because the calendar will free its children, while the definition still
    // belongs to libical's zone.
    if (icalcomponent* definition = icaltimezone_get_component(zone))
        icalcomponent_add_component(calendar, icalcomponent_new_clone(definition));
}

// Monday goes from 1 to 2 and Saturday from 6 to 7, while Sunday, 7 in Qt, wraps round to 1.
// qtWeekday() is the reverse.
icalrecurrencetype_weekday icalWeekday(Qt::DayOfWeek day)
{
    // Qt counts from Monday (1), iCalendar from Sunday (1).
    return icalrecurrencetype_weekday(day == Qt::Sunday ? 1 : int(day) + 1);
}

Qt::DayOfWeek qtWeekday(icalrecurrencetype_weekday day)
{
    return day == ICAL_SUNDAY_WEEKDAY ? Qt::Sunday : Qt::DayOfWeek(int(day) - 1);
}

icalproperty* icalRuleProperty(const RecurrenceRule& rule)
{
    icalrecurrencetype recurrence;
    // Clearing sets the fields not filled in below to libical's "unset" values; without it they
    // would hold garbage and end up in the rule.
    icalrecurrencetype_clear(&recurrence);
    switch (rule.frequency) {
    case RecurrenceFrequency::Daily: recurrence.freq = ICAL_DAILY_RECURRENCE; break;
    case RecurrenceFrequency::Weekly: recurrence.freq = ICAL_WEEKLY_RECURRENCE; break;
    case RecurrenceFrequency::Monthly: recurrence.freq = ICAL_MONTHLY_RECURRENCE; break;
    case RecurrenceFrequency::Yearly: recurrence.freq = ICAL_YEARLY_RECURRENCE; break;
    }
    // An interval of 0 or less is written as 1, since a rule has to advance.
    recurrence.interval = short(std::max(1, rule.interval));
    int n = 0;
    // The last slot stays free for the end mark, the value at which icalRuleOf() stops reading.
    // Days beyond the room are left out.
    for (const Qt::DayOfWeek day : rule.daysOfWeek)
        if (n < ICAL_BY_DAY_SIZE - 1)
            recurrence.by_day[n++] = short(icalWeekday(day));
    recurrence.by_day[n] = ICAL_RECURRENCE_ARRAY_MAX;
    return icalproperty_new_rrule(recurrence);
}

// Gives no rule both when the component has none and when its frequency has no counterpart here,
// so such an item reads as not recurring.
std::optional<RecurrenceRule> icalRuleOf(icalcomponent* component)
{
    icalproperty* property = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
    if (!property)
        return std::nullopt;
    const icalrecurrencetype recurrence = icalproperty_get_rrule(property);
    RecurrenceRule rule;
    switch (recurrence.freq) {
    case ICAL_DAILY_RECURRENCE: rule.frequency = RecurrenceFrequency::Daily; break;
    case ICAL_WEEKLY_RECURRENCE: rule.frequency = RecurrenceFrequency::Weekly; break;
    case ICAL_MONTHLY_RECURRENCE: rule.frequency = RecurrenceFrequency::Monthly; break;
    case ICAL_YEARLY_RECURRENCE: rule.frequency = RecurrenceFrequency::Yearly; break;
    default: return std::nullopt; // hourly and finer: not one of ours
    }
    rule.interval = recurrence.interval;
    // An entry packs a weekday with an optional position: "2MO", the second Monday, is 2 * 8 + 2 =
    // 18. Only the weekday is taken, here Monday. The size check covers an array filled without an
    // end mark.
    for (int i = 0; i < ICAL_BY_DAY_SIZE && recurrence.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        rule.daysOfWeek.append(qtWeekday(icalrecurrencetype_day_day_of_week(recurrence.by_day[i])));
    return rule;
}

bool icalWrite(icalcomponent* calendar, const QString& path, QString* error)
{
    // The "_r" variant hands over a buffer the caller owns, so it is copied and then given back to
    // libical.
    char* text = icalcomponent_as_ical_string_r(calendar);
    const QByteArray data = text ? QByteArray(text) : QByteArray();
    if (text)
        icalmemory_free_buffer(text);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the earlier calendar as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

CalendarEventStore::CalendarEventStore(QString eventsFolder, QString remindersFolder)
    : m_eventsFolder(std::move(eventsFolder)), m_remindersFolder(std::move(remindersFolder))
{}

QString CalendarEventStore::defaultEventsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Calendars"));
}

QString CalendarEventStore::defaultRemindersFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Reminders"));
}

QString CalendarEventStore::folder(CalendarEntityType type) const
{
    return type == CalendarEntityType::Event ? m_eventsFolder : m_remindersFolder;
}

// Access here means that the folder exists, or can be made, and is readable. The answer goes
// through the main queue instead of being called from here.
void CalendarEventStore::requestAccess(CalendarEntityType type, std::function<void(bool)> done)
{
    const QString path = folder(type);
    const bool granted = QDir().mkpath(path) && QFileInfo(path).isReadable();
    DispatchQueue::main().async([done = std::move(done), granted] { done(granted); });
}

void CalendarEventStore::reset()
{
    std::lock_guard lock(m_mutex);
    m_events.reset();
    m_reminders.reset();
}

// Takes no lock itself, because calendars() calls it with m_mutex held. Files that do not parse as
// a calendar are left out of the list.
QList<CalendarInfo> CalendarEventStore::scan(CalendarEntityType type) const
{
    QList<CalendarInfo> found;
    const QDir dir(folder(type));
    const bool folderWritable = QFileInfo(dir.path()).isWritable();
    for (const QString& name :
         dir.entryList({QStringLiteral("*.ics"), QStringLiteral("*.ICS")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const IcalComponentPtr calendar = icalReadCalendar(path);
        if (!calendar)
            continue;
        CalendarInfo info;
        // The file name without its last suffix serves as the identifier, so renaming a file
        // changes it: "Team.A.ics" gives "Team.A".
        info.identifier = QFileInfo(name).completeBaseName();
        info.title = icalXProperty(calendar.get(), "X-WR-CALNAME");
        if (info.title.isEmpty())
            info.title = info.identifier;
        // QColor reads the "#rrggbb" form that createCalendar() writes as well as colour names.
        if (icalproperty* colour = icalcomponent_get_first_property(calendar.get(), ICAL_COLOR_PROPERTY))
            info.colour = QColor(icalText(icalproperty_get_color(colour)));
        info.type = type;
        // The folder has to be writable too, since icalWrite() creates its temporary file beside
        // the calendar.
        info.allowsContentModifications = folderWritable && QFileInfo(path).isWritable();
        info.filePath = path;
        found.append(info);
    }
    return found;
}

// The scan runs under the lock, so threads asking at once share one scan. The caller gets a copy,
// which a later reset() does not touch.
QList<CalendarInfo> CalendarEventStore::calendars(CalendarEntityType type) const
{
    std::lock_guard lock(m_mutex);
    auto& cache = type == CalendarEntityType::Event ? m_events : m_reminders;
    if (!cache)
        cache = scan(type);
    return *cache;
}

std::optional<CalendarInfo> CalendarEventStore::calendarWithIdentifier(CalendarEntityType type,
                                                                       const QString& identifier) const
{
    for (const CalendarInfo& info : calendars(type))
        if (info.identifier == identifier)
            return info;
    return std::nullopt;
}

// Picks the writable calendar whose title sorts first in the user's locale. With equal titles the
// one earlier in file name order stays, as the comparison is strict. There is none when no
// calendar can be written.
std::optional<CalendarInfo> CalendarEventStore::defaultCalendar(CalendarEntityType type) const
{
    std::optional<CalendarInfo> chosen;
    for (const CalendarInfo& info : calendars(type))
        if (info.allowsContentModifications &&
            (!chosen || QString::localeAwareCompare(info.title, chosen->title) < 0))
            chosen = info;
    return chosen;
}

std::optional<CalendarInfo> CalendarEventStore::createCalendar(CalendarEntityType type,
                                                               const QString& title,
                                                               const QColor& colour, QString* error)
{
    const QDir dir(folder(type));
    if (!QDir().mkpath(dir.path())) {
        if (error)
            *error = QStringLiteral("The folder %1 could not be made.").arg(dir.path());
        return std::nullopt;
    }
    // The title becomes a file name: slashes would point into other folders and a leading dot
    // would hide the file. "Home/Work" becomes "Home-Work", while the title stored inside the file
    // stays as given.
    QString base = title.trimmed();
    base.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
        base = QStringLiteral("Calendar");
    QString identifier = base;
    // With "Work.ics" and "Work 2.ics" present, a new "Work" becomes "Work 3".
    for (int n = 2; QFileInfo::exists(dir.filePath(identifier + QStringLiteral(".ics"))); ++n)
        identifier = QStringLiteral("%1 %2").arg(base).arg(n);
    const IcalComponentPtr calendar = icalNewCalendar();
    icalproperty* name = icalproperty_new_x(title.toUtf8().constData());
    icalproperty_set_x_name(name, "X-WR-CALNAME");
    icalcomponent_add_property(calendar.get(), name);
    if (colour.isValid())
        icalcomponent_add_property(calendar.get(),
                                   icalproperty_new_color(colour.name().toUtf8().constData()));
    const QString path = dir.filePath(identifier + QStringLiteral(".ics"));
    if (!icalWrite(calendar.get(), path, error))
        return std::nullopt;
    // The cached lists do not hold the new file yet; without this the lookup below would not find
    // it.
    reset();
    return calendarWithIdentifier(type, identifier);
}

// The checks come before the file is read and changed, so a refused item leaves it untouched. The
// cache needs no reset afterwards, because it holds facts about calendars and not their items.
bool CalendarEventStore::saveItem(CalendarEntityType type, const QString& calendarIdentifier,
                                  CalendarItem item, QString* error)
{
    const auto info = calendarWithIdentifier(type, calendarIdentifier);
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!info)
        return fail(QStringLiteral("The calendar %1 is not there any more.").arg(calendarIdentifier));
    if (!info->allowsContentModifications)
        return fail(QStringLiteral("The calendar %1 is read-only.").arg(info->title));
    // The one date each type cannot do without: an event may lack an end, but not a start.
    const QDateTime when = type == CalendarEntityType::Event ? item.start : item.due;
    if (!when.isValid())
        return fail(QStringLiteral("An event needs a start and a reminder a due date."));
    const IcalComponentPtr calendar = icalReadCalendar(info->filePath);
    if (!calendar)
        return fail(QStringLiteral("The calendar file %1 could not be read.").arg(info->filePath));

    // A uid given by the caller is kept.
    if (item.uid.isEmpty())
        item.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Owned by nobody until it is added to the calendar below, so a return placed in between would
    // have to free it.
    icalcomponent* component = icalcomponent_new(icalKindOf(type));
    icalcomponent_set_uid(component, item.uid.toUtf8().constData());
    // iCalendar wants DTSTAMP in UTC, whatever zone the item's own times use.
    icalcomponent_set_dtstamp(component, icaltime_current_time_with_zone(icaltimezone_get_utc_timezone()));
    icalcomponent_set_summary(component, item.title.toUtf8().constData());
    if (!item.location.isEmpty())
        icalcomponent_set_location(component, item.location.toUtf8().constData());
    if (!item.notes.isEmpty())
        icalcomponent_set_description(component, item.notes.toUtf8().constData());
    if (item.url.isValid())
        icalcomponent_add_property(component,
                                   icalproperty_new_url(item.url.toString(QUrl::FullyEncoded).toUtf8().constData()));
    // The same zone is used for the times and for icalAddZone(), so the TZID they carry has its
    // definition in the file.
    icaltimezone* zone = icalSystemZone();
    if (type == CalendarEntityType::Event) {
        icalcomponent_set_dtstart(component, icalTimeOf(item.start, zone));
        if (item.end.isValid())
            icalcomponent_set_dtend(component, icalTimeOf(item.end, zone));
    } else {
        icalcomponent_set_due(component, icalTimeOf(item.due, zone));
        // A recurring to-do needs a start for its rule to count from.
        if (item.recurrence)
            icalcomponent_set_dtstart(component, icalTimeOf(item.due, zone));
    }
    if (item.recurrence)
        icalcomponent_add_property(component, icalRuleProperty(*item.recurrence));
    icalAddZone(calendar.get(), zone);
    icalcomponent_add_component(calendar.get(), component);
    if (!icalWrite(calendar.get(), info->filePath, error))
        return false;
    return true;
}

// An unknown calendar and an unreadable file both give an empty list, the same as a calendar
// without items.
QList<CalendarItem> CalendarEventStore::items(CalendarEntityType type,
                                              const QString& calendarIdentifier) const
{
    QList<CalendarItem> found;
    const auto info = calendarWithIdentifier(type, calendarIdentifier);
    const IcalComponentPtr calendar = info ? icalReadCalendar(info->filePath) : nullptr;
    if (!calendar)
        return found;
    // Components of the other kind in the same file, such as a to-do in an events calendar, are
    // passed over.
    const icalcomponent_kind kind = icalKindOf(type);
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), kind); c;
         c = icalcomponent_get_next_component(calendar.get(), kind)) {
        CalendarItem item;
        item.uid = icalText(icalcomponent_get_uid(c));
        item.title = icalText(icalcomponent_get_summary(c));
        item.location = icalText(icalcomponent_get_location(c));
        item.notes = icalText(icalcomponent_get_description(c));
        if (icalproperty* url = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY))
            item.url = QUrl(icalText(icalproperty_get_url(url)));
        if (type == CalendarEntityType::Event) {
            item.start = icalDateTimeOf(icalcomponent_get_dtstart(c));
            item.end = icalDateTimeOf(icalcomponent_get_dtend(c));
        } else {
            item.due = icalDateTimeOf(icalcomponent_get_due(c));
        }
        item.recurrence = icalRuleOf(c);
        found.append(item);
    }
    return found;
}

} // namespace qv
