#include "recordeditor/DatePopoverCommit.h"

#include "utilities/DateUtilities.h"

#include "docstore/model/JSONDate.h"

DatePopoverCommit DatePopoverCommit::decide(const Input& in)
{
    DatePopoverCommit out;
    out.date = in.date;
    out.values = in.values;
    if (out.date && !out.date->isValid())
        out.date.reset();
    const bool dateTime = in.fieldType != u"date" && in.fieldType != u"time";
    if (out.date) {
        if (in.fieldType == u"date")
            out.date = DateUtilities::dateOnlyFromDate(*out.date);
        else if (in.fieldType == u"time")
            out.date = DateUtilities::exactTimeOnlyFromDate(*out.date);
    }
    if (out.values) {
        if (out.date)
            out.values->insert(QStringLiteral("date"), docstore::JSONDate::toText(*out.date));
        else
            out.values->remove(QStringLiteral("date"));
        if (dateTime) {
            out.values->insert(QStringLiteral("alert"), in.alertOn);
            out.values->insert(QStringLiteral("repeat"), in.repeatIndex);
            out.values->insert(QStringLiteral("note"), in.note);
            out.values->insert(QStringLiteral("title"), in.title);
        }
    }
    if (!dateTime || !in.notificationsAvailable)
        return out;
    if (!out.date) {
        // A cleared date has nothing to remind of. Only an alert that was on was counted.
        out.cancelAlert = true;
        out.alertCountChange = in.alertWasOn ? -1 : 0;
        return out;
    }
    if (!in.alertWasOn && in.alertOn) {
        out.scheduleAlert = true;
        out.alertCountChange = 1;
    } else if (in.alertWasOn && !in.alertOn) {
        out.cancelAlert = true;
        out.alertCountChange = -1;
    } else if (in.alertWasOn && in.alertOn
               && (!in.openedDate || alertFireDate(*in.openedDate) != alertFireDate(*out.date))) {
        // The alert follows its date: the one waiting for the old date goes.
        out.cancelAlert = true;
        out.scheduleAlert = true;
    }
    return out;
}

QDateTime DatePopoverCommit::alertFireDate(const QDateTime& date)
{
    // The seconds come off the instant itself: setting the wall-clock time instead would
    // resolve, in the hour a summer-time change repeats, to the first pass of that hour and
    // fire an hour early for a date in the second.
    const QDateTime local = date.toLocalTime();
    const QTime time = local.time();
    if (!time.isValid())
        return local;
    return local.addMSecs(-(qint64(time.second()) * 1000 + time.msec()));
}
