#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// What closing the date popover does, decided without widgets: the value dictionary completed
// from the popover's controls, and what happens to the field's alert.
struct DatePopoverCommit
{
    struct Input
    {
        QString fieldType;                 // "date", "time" or "date_time"
        std::optional<QDateTime> date;     // none after Clear
        std::optional<QVariantMap> values; // none after Clear
        std::optional<QDateTime> openedDate; // the date shown when the popover opened
        bool alertWasOn = false;
        bool alertOn = false;
        int repeatIndex = 0;
        QString note;
        QString title;
        bool notificationsAvailable = true;
    };

    std::optional<QDateTime> date;
    std::optional<QVariantMap> values;
    bool cancelAlert = false;   // remove the field's scheduled notifications
    bool scheduleAlert = false; // schedule one for `date`
    int alertCountChange = 0;   // -1, 0 or +1 on the record's alert count

    static DatePopoverCommit decide(const Input& input);
    // The moment an alert fires: the date with its seconds set to zero.
    static QDateTime alertFireDate(const QDateTime& date);
};
