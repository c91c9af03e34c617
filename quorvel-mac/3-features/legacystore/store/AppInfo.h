/*
 * Gives typed, read-only access to the application state held in BaseEntity's attribute values;
 * changes go through setValue.
 */
#pragma once

#include "legacystore/store/BaseEntity.h"

namespace legacy {

// The previous version's application state (launch, backup and lock-out dates, pass code
// attempts): one row of "app_info".
class AppInfo : public BaseEntity
{
public:
    AppInfo();

    QDateTime dateFirstLaunched() const { return date(QStringLiteral("dateFirstLaunched")); }
    QDateTime dateLastLaunched() const { return date(QStringLiteral("dateLastLaunched")); }
    QDateTime dateLastSynced() const { return date(QStringLiteral("dateLastSynced")); }
    QDateTime dateLastBackup() const { return date(QStringLiteral("dateLastBackup")); }
    QDateTime dateLastTerminated() const { return date(QStringLiteral("dateLastTerminated")); }
    QDateTime dateLockedOut() const { return date(QStringLiteral("dateLockedOut")); }
    // Not set by the constructor, so it stays null until a value is stored. This and the number
    // getters below return the raw variant, which lets a caller tell an unset value from 0.
    QVariant lastTabIndex() const { return value(QStringLiteral("lastTabIndex")); }
    QVariant autoLockMinutes() const { return value(QStringLiteral("autoLockMinutes")); }
    QVariant lockoutMinutes() const { return value(QStringLiteral("lockoutMinutes")); }
    QVariant maxPasscodeAttempts() const { return value(QStringLiteral("maxPasscodeAttempts")); }
    QVariant currentPasscodeAttempts() const
    {
        return value(QStringLiteral("currentPasscodeAttempts"));
    }

private:
    // An unset or unconvertible value comes back as an invalid QDateTime, so check isValid()
    // before using it.
    QDateTime date(const QString& name) const { return value(name).toDateTime(); }
};

} // namespace legacy
