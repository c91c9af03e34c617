/*
 * Keeps the list of waiting notifications, hands each one on when it falls due and passes clicks
 * back with the user info. In the desktop centre each change to the list is written to a JSON file
 * and followed by re-arming a single timer for the earliest date. When the timer fires, due
 * entries leave the list, the file is saved, and only then does the backend show them. The
 * in-memory centre follows the same list rules without file, timer or backend. A mutex guards the
 * shared centre's pointer, not the centre itself.
 */
#include "notifications/UserNotificationCenter.h"

#include "notifications/FreedesktopNotificationBackend.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QtDebug>

#include <algorithm>
#include <mutex>

namespace qv {

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<UserNotificationCenter> g_shared;

const QString kIdentifier = QStringLiteral("identifier");
const QString kTitle = QStringLiteral("title");
const QString kBody = QStringLiteral("body");
const QString kFireDate = QStringLiteral("fireDate");
const QString kUserInfo = QStringLiteral("userInfo");
const QString kScheduled = QStringLiteral("scheduled");
const QString kVersion = QStringLiteral("version");

// Dates are stored in UTC with milliseconds, so the file means the same moment after a change of
// time zone: 10:00:00.250 at +02:00 is written as 08:00:00.250Z.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QJsonObject toJson(const UserNotification& n)
{
    return {{kIdentifier, n.identifier},
            {kTitle, n.title},
            {kBody, n.body},
            {kFireDate, dateText(n.fireDate)},
            {kUserInfo, QJsonObject::fromVariantMap(n.userInfo)}};
}

// Missing or mistyped fields come out as empty values or an invalid date; load() decides which
// entries to drop.
UserNotification fromJson(const QJsonObject& o)
{
    UserNotification n;
    n.identifier = o.value(kIdentifier).toString();
    n.title = o.value(kTitle).toString();
    n.body = o.value(kBody).toString();
    n.fireDate = QDateTime::fromString(o.value(kFireDate).toString(), Qt::ISODateWithMs);
    n.userInfo = o.value(kUserInfo).toObject().toVariantMap();
    return n;
}

qsizetype indexOf(const QList<UserNotification>& list, const QString& identifier)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].identifier == identifier)
            return i;
    return -1;
}

void logNotification(const UserNotification& n)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside a title is left as it
    // is.
    qInfo().noquote() << QStringLiteral("Notification: %1 — %2").arg(n.title, n.body);
}

} // namespace

NotificationDeliveryBackend::~NotificationDeliveryBackend() = default;
UserNotificationCenter::~UserNotificationCenter() = default;

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::shared()
{
    // Held while the centre is built, so two callers cannot create two. The mutex is not
    // recursive: nothing run by that constructor may call shared() or setShared().
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_shared<DesktopUserNotificationCenter>(
            DesktopUserNotificationCenter::defaultStorePath(),
            std::make_shared<FreedesktopNotificationBackend>());
    return g_shared;
}

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::setShared(
    std::shared_ptr<UserNotificationCenter> center)
{
    std::lock_guard lock(g_sharedMutex);
    // The old centre leaves through the return value, so if the caller drops the last reference,
    // its destructor runs after the lock is released.
    std::swap(g_shared, center);
    return center;
}

// --- DesktopUserNotificationCenter -------------------------------------------------------------

DesktopUserNotificationCenter::DesktopUserNotificationCenter(
    QString storePath, std::shared_ptr<NotificationDeliveryBackend> backend)
    : m_storePath(std::move(storePath)), m_backend(std::move(backend))
{
    // Done before connecting, which needs a real backend object.
    if (!m_backend)
        m_backend = std::make_shared<LogNotificationBackend>();
    connect(m_backend.get(), &NotificationDeliveryBackend::activated, this,
            &DesktopUserNotificationCenter::backendActivated);
    // Loading comes first so that the timer covers the stored entries, including those that fell
    // due while the program was not running.
    load();
    armTimer();
}

DesktopUserNotificationCenter::~DesktopUserNotificationCenter()
{
    // The pending task calls into this object, so it must not outlive it.
    m_timer.cancel();
}

QString DesktopUserNotificationCenter::defaultStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/ScheduledNotifications.json");
}

QList<UserNotification> DesktopUserNotificationCenter::scheduledNotifications() const
{
    return m_scheduled;
}

void DesktopUserNotificationCenter::scheduleNotification(const UserNotification& notification)
{
    const qsizetype index = indexOf(m_scheduled, notification.identifier);
    if (index >= 0)
        m_scheduled[index] = notification;
    else
        m_scheduled.append(notification);
    // Saving and re-arming follow each change, because a new or replaced entry may now be the
    // earliest one.
    save();
    armTimer();
}

void DesktopUserNotificationCenter::removeScheduledNotification(const QString& identifier)
{
    const qsizetype index = indexOf(m_scheduled, identifier);
    if (index < 0)
        return;
    m_scheduled.removeAt(index);
    save();
    armTimer();
}

// Fills the list from the file at construction. The file itself is not rewritten here, so entries
// skipped below disappear from it at the next save().
void DesktopUserNotificationCenter::load()
{
    if (m_storePath.isEmpty())
        return;
    QFile file(m_storePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Cannot read the scheduled notifications:" << file.errorString();
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        // Kept aside for whoever wants to look at it; the list starts empty.
        const QString aside = m_storePath + QStringLiteral(".unreadable");
        file.close();
        // QFile::rename() does not overwrite an existing file, so an older copy has to go first.
        // Only the latest unreadable file is kept.
        QFile::remove(aside);
        QFile::rename(m_storePath, aside);
        qWarning().noquote() << "Ignoring an unreadable list of scheduled notifications, kept as"
                             << aside << ":" << parseError.errorString();
        return;
    }
    const QJsonArray entries = document.object().value(kScheduled).toArray();
    for (const QJsonValue& value : entries) {
        UserNotification n = fromJson(value.toObject());
        // An entry needs an identifier to be replaced or removed by, and a valid date for the
        // timer. Of repeated identifiers the first counts, which keeps them unique in the list.
        if (n.identifier.isEmpty() || !n.fireDate.isValid() || indexOf(m_scheduled, n.identifier) >= 0)
            continue;
        m_scheduled.append(std::move(n));
    }
}

void DesktopUserNotificationCenter::save() const
{
    if (m_storePath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_storePath).absolutePath());
    QJsonArray entries;
    for (const UserNotification& n : m_scheduled)
        entries.append(toJson(n));
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the previous list on disk. The chain stops at the first step that fails; the list in
    // memory stays in force either way.
    QSaveFile file(m_storePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{kVersion, 1}, {kScheduled, entries}}).toJson()) < 0 ||
        !file.commit())
        qWarning().noquote() << "Cannot write the scheduled notifications:" << file.errorString();
}

// Keeps at most one timer, set for the earliest entry. It has to be called after each change to
// the list; with an empty list no timer runs.
void DesktopUserNotificationCenter::armTimer()
{
    m_timer.cancel();
    m_timer = {};
    if (m_scheduled.isEmpty())
        return;
    // The list is in scheduling order, not date order, so the earliest entry has to be searched
    // for.
    const auto earliest = std::min_element(
        m_scheduled.cbegin(), m_scheduled.cend(),
        [](const UserNotification& a, const UserNotification& b) { return a.fireDate < b.fireDate; });
    // At 10:00:00, an entry for 10:00:05 gives 5000 ms. One for 09:59:00 gives -60000, which is
    // raised to 0 so that it is delivered without further delay.
    const qint64 delay = Scheduler::current().now().msecsTo(earliest->fireDate);
    m_timer = Scheduler::current().after(std::chrono::milliseconds(qMax<qint64>(delay, 0)), this,
                                         [this] { deliverDueNotifications(); });
}

void DesktopUserNotificationCenter::deliverDueNotifications()
{
    const QDateTime now = Scheduler::current().now();
    QList<UserNotification> due;
    // takeAt() moves the next entry into position i, so the index advances only past entries that
    // stay. Due entries are collected in list order, not by date.
    for (qsizetype i = 0; i < m_scheduled.size();) {
        if (m_scheduled[i].fireDate <= now)
            due.append(m_scheduled.takeAt(i));
        else
            ++i;
    }
    // Saved before anything is shown, so a program that ends during delivery does not show the
    // same notifications again at the next start. If the timer fired early nothing is due, and
    // armTimer() waits for the rest.
    if (!due.isEmpty())
        save();
    armTimer();
    // The list, file and timer are settled by now and `due` is local, so code run by a delivery
    // may schedule or remove notifications without disturbing this loop.
    for (const UserNotification& n : std::as_const(due))
        deliver(n);
}

void DesktopUserNotificationCenter::deliver(const UserNotification& notification)
{
    // Stored before showing, so the user info is there when a click comes back. A later delivery
    // with the same identifier replaces it.
    m_delivered.insert(notification.identifier, notification.userInfo);
    // The callback holds a copy of the notification and not `this`, so it can still write the log
    // line after the centre is gone.
    m_backend->show(notification, [notification](bool shown) {
        if (!shown)
            logNotification(notification);
    });
}

void DesktopUserNotificationCenter::backendActivated(const QString& identifier)
{
    // The entry is kept after a click, so a second activation is passed on too. Identifiers that
    // this centre has not delivered are ignored.
    const auto it = m_delivered.constFind(identifier);
    if (it != m_delivered.constEnd())
        emit activated(identifier, it.value());
}

// --- MemoryUserNotificationCenter --------------------------------------------------------------

void MemoryUserNotificationCenter::scheduleNotification(const UserNotification& notification)
{
    const qsizetype index = indexOf(m_scheduled, notification.identifier);
    if (index >= 0)
        m_scheduled[index] = notification;
    else
        m_scheduled.append(notification);
}

void MemoryUserNotificationCenter::removeScheduledNotification(const QString& identifier)
{
    const qsizetype index = indexOf(m_scheduled, identifier);
    if (index >= 0)
        m_scheduled.removeAt(index);
}

void MemoryUserNotificationCenter::deliverDueNotifications(const QDateTime& now)
{
    // The same removal loop as in the desktop centre: the index stands still after a takeAt(). An
    // entry dated exactly `now` counts as due.
    for (qsizetype i = 0; i < m_scheduled.size();) {
        if (m_scheduled[i].fireDate <= now)
            m_delivered.append(m_scheduled.takeAt(i));
        else
            ++i;
    }
}

bool MemoryUserNotificationCenter::activate(const QString& identifier)
{
    // Searches the delivered list only, so a notification that is still waiting cannot be
    // activated.
    const qsizetype index = indexOf(m_delivered, identifier);
    if (index < 0)
        return false;
    emit activated(identifier, m_delivered[index].userInfo);
    return true;
}

// --- LogNotificationBackend --------------------------------------------------------------------

void LogNotificationBackend::show(const UserNotification& notification, Completion completion)
{
    logNotification(notification);
    // Reporting true tells the desktop centre that the notification was taken; false would make it
    // log the same line a second time.
    if (completion)
        completion(true);
}

} // namespace qv
