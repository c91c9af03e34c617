/*
 * Builds pop-up lists as pairs of a shown name and the value taken from QVConstants. The date and
 * time lists render a sample for each pattern; the delimiter, line ending and number lists pair
 * two parallel tables by index. Nothing is cached, so each call builds its list anew, and now()
 * offers a time to sample.
 */
#include "importexport/ImportExportOptions.h"

#include "utilities/DateUtilities.h"
#include "utilities/QVConstants.h"

#include "foundation/Localization.h"
#include "foundation/Scheduler.h"

namespace {

// Translates just the four style words, matched exactly; a pattern such as “yyyy-MM-dd” comes back
// as it is.
QString optionsStyleLabel(const QString& pattern)
{
    static const QStringList styles = {QStringLiteral("Short"), QStringLiteral("Medium"),
                                       QStringLiteral("Long"), QStringLiteral("Full")};
    return styles.contains(pattern) ? qv::localized(pattern) : pattern;
}

QString optionsSampleName(const QString& pattern, const QString& sample)
{
    // Both parts go into one arg() call, so a “%1” or “%2” inside them is not taken for a
    // placeholder.
    return QStringLiteral("%1 - %2").arg(optionsStyleLabel(pattern), sample);
}

QVNameValueList optionsTimeList(const QDateTime& time)
{
    QVNameValueList list;
    for (const QString& pattern : QVConstants::supportedTimeFormatStrings())
        list.append({optionsSampleName(pattern, DateUtilities::stringFromTime(time, pattern)),
                     pattern,
                     {}});
    return list;
}

} // namespace

QStringList ImportExportOptions::encodingNames(bool withAutomatic)
{
    QStringList names;
    const auto table = QVConstants::allAvailableEncodings();
    // Starting at 1 skips the first entry: a table of five gives four labels, an empty one none.
    for (qsizetype i = withAutomatic ? 0 : 1; i < table.size(); ++i)
        names.append(table.at(i).label);
    return names;
}

QVNameValueList ImportExportOptions::columnDelimiters()
{
    QVNameValueList list;
    const QStringList& names = QVConstants::delimitersForDisplay();
    const QStringList& values = QVConstants::delimiterValues();
    // Pairs by position up to the shorter table, so six names with five values give five entries;
    // both tables must keep the same order.
    for (qsizetype i = 0; i < qMin(names.size(), values.size()); ++i)
        list.append({names.at(i), values.at(i), {}});
    return list;
}

QVNameValueList ImportExportOptions::lineEndings()
{
    QVNameValueList list;
    const QStringList& names = QVConstants::lineEndingsForDisplay();
    const QStringList& values = QVConstants::lineEndingValues();
    for (qsizetype i = 0; i < qMin(names.size(), values.size()); ++i)
        list.append({names.at(i), values.at(i), {}});
    return list;
}

QVNameValueList ImportExportOptions::dateFormats(const QDateTime& now)
{
    QVNameValueList list;
    for (const QString& pattern : QVConstants::supportedDateFormatStrings())
        list.append(
            {optionsSampleName(pattern, DateUtilities::stringFromDate(now, pattern)), pattern, {}});
    return list;
}

QVNameValueList ImportExportOptions::timeFormats(const QDateTime& now)
{
    return optionsTimeList(now);
}

QVNameValueList ImportExportOptions::importTimeFormats()
{
    return optionsTimeList(
        DateUtilities::timeFromString(QStringLiteral("21:48"), QStringLiteral("HH:mm")));
}

QVNameValueList ImportExportOptions::numberFormats()
{
    QVNameValueList list;
    const QStringList& names = QVConstants::supportedNumberFormatLabels();
    const QStringList& values = QVConstants::supportedNumberFormatStyles();
    for (qsizetype i = 0; i < qMin(names.size(), values.size()); ++i)
        list.append({names.at(i), values.at(i), {}});
    list.append({qv::localized("Format from Fields"), QStringLiteral("field-format"), {}});
    return list;
}

QDateTime ImportExportOptions::now()
{
    return qv::Scheduler::current().now().toLocalTime();
}
