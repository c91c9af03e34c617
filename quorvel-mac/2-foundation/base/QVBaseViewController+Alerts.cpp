/*
 * Finds and cancels scheduled user notifications by the form, record or field identifiers stored
 * in their user info. Each public method builds a predicate from its identifiers and hands it to
 * one of three helpers: collect every match, return the first, or remove the matches. The helpers
 * read the shared centre's list afresh on each call and nothing is cached here, so results reflect
 * the schedule at that moment.
 */
#include "base/QVBaseViewController.h"

#include <functional>

namespace {

const QString kFormIdKey = QStringLiteral("QVFormId");
const QString kFormEntryIdKey = QStringLiteral("QVFormEntryId");
const QString kFieldIdKey = QStringLiteral("QVFieldId");

// Compares the text stored under `key` with `id`.
bool matches(const qv::UserNotification& notification, const QString& key, const QString& id)
{
    // A stored value without text reads as an empty string, so without this test an empty
    // identifier would match such alerts, and a cancel would remove them.
    if (id.isEmpty())
        return false;
    const auto it = notification.userInfo.constFind(key);
    return it != notification.userInfo.constEnd() && it->toString() == id;
}

using Predicate = std::function<bool(const qv::UserNotification&)>;

// Keeps the centre's order; the result holds copies, so later changes to the schedule do not alter
// it.
QList<qv::UserNotification> scheduledMatching(const Predicate& predicate)
{
    QList<qv::UserNotification> found;
    for (const qv::UserNotification& n : qv::UserNotificationCenter::shared()->scheduledNotifications())
        if (predicate(n))
            found.append(n);
    return found;
}

// Stops at the first match in the centre's order, even when several alerts would qualify.
std::optional<qv::UserNotification> firstMatching(const Predicate& predicate)
{
    for (const qv::UserNotification& n : qv::UserNotificationCenter::shared()->scheduledNotifications())
        if (predicate(n))
            return n;
    return std::nullopt;
}

// Walks a copy of the list taken before the first removal.
void cancelMatching(const Predicate& predicate)
{
    const auto center = qv::UserNotificationCenter::shared();
    const QList<qv::UserNotification> scheduled = center->scheduledNotifications();
    // Goes on after a match, since one record or form can have several alerts; each is removed by
    // its own identifier.
    for (const qv::UserNotification& n : scheduled)
        if (predicate(n))
            center->removeScheduledNotification(n.identifier);
}

// The lambda captures both strings by value, so the predicate stays valid after the caller's
// arguments are gone.
Predicate byKey(const QString& key, const QString& id)
{
    return [key, id](const qv::UserNotification& n) { return matches(n, key, id); };
}

// Both identifiers must match: for record "r1" and field "f1", an alert for "r1" and "f2" is left
// out. If either is empty, nothing matches.
Predicate byRecordAndField(const QString& formEntryId, const QString& fieldId)
{
    return [formEntryId, fieldId](const qv::UserNotification& n) {
        return matches(n, kFormEntryIdKey, formEntryId) && matches(n, kFieldIdKey, fieldId);
    };
}

} // namespace

QList<qv::UserNotification> QVBaseViewController::notificationsForFormId(const QString& formId)
{
    return scheduledMatching(byKey(kFormIdKey, formId));
}

QList<qv::UserNotification> QVBaseViewController::notificationsForFormEntryId(
    const QString& formEntryId)
{
    return scheduledMatching(byKey(kFormEntryIdKey, formEntryId));
}

std::optional<qv::UserNotification> QVBaseViewController::notificationForFormEntryId(
    const QString& formEntryId)
{
    return firstMatching(byKey(kFormEntryIdKey, formEntryId));
}

std::optional<qv::UserNotification> QVBaseViewController::notificationForFormEntryIdFieldId(
    const QString& formEntryId, const QString& fieldId)
{
    return firstMatching(byRecordAndField(formEntryId, fieldId));
}

// An empty identifier cancels nothing, rather than everything.
void QVBaseViewController::cancelNotificationsForFormId(const QString& formId)
{
    cancelMatching(byKey(kFormIdKey, formId));
}

void QVBaseViewController::cancelNotificationsForFormEntryId(const QString& formEntryId)
{
    cancelMatching(byKey(kFormEntryIdKey, formEntryId));
}

void QVBaseViewController::cancelNotificationsForFormEntryIdFieldId(const QString& formEntryId,
                                                                     const QString& fieldId)
{
    cancelMatching(byRecordAndField(formEntryId, fieldId));
}

// Looks at the field alone, so it cancels that field's alerts in all records, unlike the variant
// that also takes a record.
void QVBaseViewController::cancelNotificationsForFieldId(const QString& fieldId)
{
    cancelMatching(byKey(kFieldIdKey, fieldId));
}
