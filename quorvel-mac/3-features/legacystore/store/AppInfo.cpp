/*
 * Fills a new application state with its starting values through BaseEntity's attribute store.
 */
#include "legacystore/store/AppInfo.h"

namespace legacy {

AppInfo::AppInfo() : BaseEntity(QStringLiteral("AppInfo"))
{
    // One reading serves both dates, so first and last launch are equal on a new object.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setValue(QStringLiteral("dateFirstLaunched"), now);
    setValue(QStringLiteral("dateLastLaunched"), now);
    setValue(QStringLiteral("autoLockMinutes"), QVariant::fromValue<qlonglong>(0));
    setValue(QStringLiteral("lockoutMinutes"), QVariant::fromValue<qlonglong>(0));
    setValue(QStringLiteral("maxPasscodeAttempts"), QVariant::fromValue<qlonglong>(20));
    setValue(QStringLiteral("currentPasscodeAttempts"), QVariant::fromValue<qlonglong>(0));
}

} // namespace legacy
