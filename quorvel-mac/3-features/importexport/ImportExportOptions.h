#pragma once

#include "utilities/QVNameValue.h"

using QVNameValueList = QList<QVNameValue>;

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

// The option lists of the export sheet's and the import window's pop-ups, built from the
// option tables of QVConstants in the tables' order. Samples are rendered in the user's
// current locale and zone. Main thread (the date formatters belong to the calling thread).
class ImportExportOptions
{
public:
    ImportExportOptions() = delete;

    // The display names of the encoding table; the export leaves out the first entry
    // ("Automatic", the detection only a reader can do).
    static QStringList encodingNames(bool withAutomatic);
    static QVNameValueList columnDelimiters();
    static QVNameValueList lineEndings();
    // "<label> - <sample>": the label is the localised style word for "Short", "Medium",
    // "Long" and "Full" and the pattern itself otherwise; the sample is `now` rendered with
    // the pattern ("Excel": the serial day number).
    static QVNameValueList dateFormats(const QDateTime& now);
    static QVNameValueList timeFormats(const QDateTime& now);
    // The import shows its time patterns on a fixed evening time, 21:48, so a 12-hour and a
    // 24-hour pattern are told apart at a glance.
    static QVNameValueList importTimeFormats();
    // The number styles, then "Format from Fields" ("field-format").
    static QVNameValueList numberFormats();
    // The current time of the process's clock, in local time.
    static QDateTime now();
};
