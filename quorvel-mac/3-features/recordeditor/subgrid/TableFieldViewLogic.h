#pragma once

#include "grid/SGTableGridTypes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>
#include <memory>

class QVField;

// The widget-free decisions of the table sub-grid: which columns offer footer calculations and
// which show one, how sort keys become header indicators, the row's height, column widths and
// the completion list of a text column.
class TableFieldViewLogic
{
public:
    TableFieldViewLogic() = delete;

    // The hosting row: 70 points, 20 per record and the horizontal scroller, kept between 100
    // and 350 (beyond that the grid scrolls inside the row).
    static double rowHeight(qsizetype records, double scrollerHeight);

    // Ratings, check marks, numbers and calculations or scripts returning a number.
    static bool isNumericColumn(const QVField& field);
    // The calculations the footer menu offers, in menu order after the empty item; a check
    // mark only totals. None for a column that is not numeric.
    static QStringList footerCalcTypes(const QVField& field);
    // Whether the footer shows the column's chosen calculation.
    static bool showsFooterValue(const QVField& field);
    // No-break spaces (grouping and currency spacing of some locales) as plain spaces, so that
    // the footer text and the menu titles compare equal.
    static QString unifiedSpaces(QString text);

    // The header indicator of `field` given the three sort keys and their directions ("asc"
    // or "desc"): the first key naming it decides; not a key is Undetermined.
    struct SortKeys
    {
        std::array<std::shared_ptr<QVField>, 3> fields;
        std::array<QString, 3> directions;
    };
    static SGSortDirection sortDirection(const std::shared_ptr<QVField>& field, const SortKeys& keys);

    // A column's width in points: the stored width, 150 when unset or not a positive number.
    static double columnWidth(const QVariant& stored);
    // What printing uses of a width the user set.
    static double printWidth(double width) { return width * 0.8; }

    // The completion candidates of a column: the rows' texts, blanks and nulls dropped, each
    // distinct value once, in the user's standard order.
    static QStringList completionCandidates(const QVariantList& values);
    // The candidates that begin with `typed`, case and accents ignored.
    static QStringList completionsForEditString(const QStringList& candidates, const QString& typed);

    // Where pasted lines go. `takes[c]` says whether column c takes pasted text. A single
    // selected cell takes the whole block (as wide as the first line), adding the rows it
    // needs; a larger selection takes at most its own size and no rows are added. Line i goes
    // to row (first row + i), field j to column (first column + j); a field on a column that
    // takes no text is skipped, a line stops at the last column.
    struct PasteCell
    {
        qsizetype line = 0;
        qsizetype field = 0;
        qsizetype column = 0;
        qsizetype row = 0;
    };
    struct PastePlan
    {
        qsizetype rowsToAdd = 0;
        QList<PasteCell> cells;
    };
    static PastePlan pastePlan(const QList<QStringList>& lines, const qv::IndexSet& columns,
                               const qv::IndexSet& rows, qsizetype rowCount, const QList<bool>& takes);
};
