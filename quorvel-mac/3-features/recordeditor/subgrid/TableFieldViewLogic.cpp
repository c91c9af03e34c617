/*
 * Turns plain values into the decisions a table sub-grid needs; the functions are static and keep
 * nothing between calls, so no order of calls is required. The footer functions go by a field's
 * type string, with the menu list building on isNumericColumn() and the shown value using a looser
 * test of its own. Completion takes two steps: completionCandidates() builds a sorted list and
 * completionsForEditString() filters it without changing its order. pastePlan() only describes a
 * paste and touches no rows or cells itself.
 */
#include "recordeditor/subgrid/TableFieldViewLogic.h"

#include "model/QVField.h"
#include "recordlist/FormEntryListQueries.h"
#include "utilities/MyArrayExtensions.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QSet>

#include <algorithm>
#include <cmath>

double TableFieldViewLogic::rowHeight(qsizetype records, double scrollerHeight)
{
    // With no scroller, 1 record gives 90, raised to 100; 5 give 170; 14 give exactly 350, the
    // cap.
    const double height = 70.0 + 20.0 * double(records) + scrollerHeight;
    return std::clamp(height, 100.0, 350.0);
}

bool TableFieldViewLogic::isNumericColumn(const QVField& field)
{
    const QString type = field.fieldType();
    if (type == u"rating" || type == u"check_mark" || type == u"number")
        return true;
    return (type == u"calc" || type == u"script") && field.formulaReturnType() == 0;
}

QStringList TableFieldViewLogic::footerCalcTypes(const QVField& field)
{
    if (!isNumericColumn(field))
        return {};
    if (field.fieldType() == u"check_mark")
        return {QStringLiteral("total")};
    return {QStringLiteral("total"), QStringLiteral("avg"), QStringLiteral("min"),
            QStringLiteral("max"), QStringLiteral("count")};
}

bool TableFieldViewLogic::showsFooterValue(const QVField& field)
{
    const QString type = field.fieldType();
    // Unlike isNumericColumn(), a calculation or script passes here whatever its return type, so
    // only its stored calculation decides.
    return !field.calcType().isEmpty() &&
           (type == u"number" || type == u"rating" || type == u"check_mark" || type == u"calc" ||
            type == u"script");
}

QString TableFieldViewLogic::unifiedSpaces(QString text)
{
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.replace(QChar(0x202F), QLatin1Char(' '));
    return text;
}

SGSortDirection TableFieldViewLogic::sortDirection(const std::shared_ptr<QVField>& field,
                                                   const SortKeys& keys)
{
    if (!field)
        return SGSortDirection::Undetermined;
    for (size_t i = 0; i < keys.fields.size(); ++i) {
        const auto& key = keys.fields[i];
        if (key && (key == field || key->documentID() == field->documentID()))
            return keys.directions[i] == u"asc" ? SGSortDirection::Ascending
                                                 : SGSortDirection::Descending;
    }
    return SGSortDirection::Undetermined;
}

double TableFieldViewLogic::columnWidth(const QVariant& stored)
{
    bool ok = false;
    const double width = stored.isValid() && !stored.isNull() ? stored.toDouble(&ok) : 0.0;
    // An infinite width would pass the > 0 test, hence isfinite(). An unset value leaves ok false
    // and so ends at 150 as well.
    return ok && std::isfinite(width) && width > 0 ? width : 150.0;
}

QStringList TableFieldViewLogic::completionCandidates(const QVariantList& values)
{
    QStringList candidates;
    // Duplicates are judged on the exact text: "Rome" and "rome" both stay.
    QSet<QString> seen;
    for (const QVariant& value : MyArrayExtensions::removeNullValues(values)) {
        const QString text = value.toString();
        if (text.isEmpty() || seen.contains(text))
            continue;
        seen.insert(text);
        candidates.append(text);
    }
    std::sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
        return StringExtensions::localizedStandardCompare(a, b) < 0;
    });
    return candidates;
}

QStringList TableFieldViewLogic::completionsForEditString(const QStringList& candidates,
                                                          const QString& typed)
{
    const QString prefix = FormEntryListQueries::folded(typed);
    QStringList matches;
    for (const QString& candidate : candidates)
        if (FormEntryListQueries::folded(candidate).startsWith(prefix))
            matches.append(candidate);
    return matches;
}

TableFieldViewLogic::PastePlan TableFieldViewLogic::pastePlan(const QList<QStringList>& lines,
                                                              const qv::IndexSet& columns,
                                                              const qv::IndexSet& rows, qsizetype rowCount,
                                                              const QList<bool>& takes)
{
    PastePlan plan;
    // Besides giving an empty plan, this guards lines.first() and the firstIndex() calls below.
    if (lines.isEmpty() || columns.isEmpty() || rows.isEmpty())
        return plan;
    const bool singleCell = columns.count() == 1 && rows.count() == 1;
    const qsizetype firstColumn = columns.firstIndex();
    const qsizetype firstRow = rows.firstIndex();
    const qsizetype width = singleCell ? lines.first().size() : columns.count();
    const qsizetype height = singleCell ? lines.size() : std::min<qsizetype>(rows.count(), lines.size());
    qsizetype lastRow = rowCount;
    // With 5 rows, a cell in row 4 and 3 lines, 4 + 3 = 7 exceeds 5: two rows are added and
    // lastRow becomes 7.
    if (singleCell && firstRow + height > rowCount) {
        plan.rowsToAdd = firstRow + height - rowCount;
        lastRow = firstRow + height;
    }
    for (qsizetype i = 0; i < height; ++i) {
        const qsizetype row = firstRow + i;
        // Only a larger selection can stop here; for a single cell lastRow already covers the
        // whole block.
        if (row >= lastRow)
            break;
        const QStringList& fields = lines[i];
        for (qsizetype j = 0; j < fields.size() && j < width; ++j) {
            const qsizetype column = firstColumn + j;
            if (column >= takes.size())
                break;
            // A skipped field still uses up its column: with takes {true, false, true}, the line
            // a, b, c from column 0 puts a in 0 and c in 2.
            if (takes[column])
                plan.cells.append({i, j, column, row});
        }
    }
    return plan;
}
