#pragma once

#include "widgets/QVCustomTableRowView.h"

#include <QtCore/QRect>
#include <QtGui/QColor>

class QPainter;
class QPalette;

// Paints one row of the record editor's table: the shaded label column with its two divider
// lines, section headings shaded across the whole width with lines above and below, the
// separator under ordinary rows while editing, and a band along the top of a row that follows
// a section heading. Mirrored in right-to-left layouts. The table calls it for every row it
// shows; the row controllers set its flags.
class QVCustomRecordTableRowView : public QVCustomTableRowView
{
public:
    bool previousCellIsSection = false;
    bool nextCellIsSection = false;
    bool isEditing = false;

    // The "grid-line" colour of the palette: a soft grey on light backgrounds, a lighter one
    // than the base on dark ones.
    static QColor gridLineColour(const QPalette& palette);
    // The label column's shade ("grey 0.98" on light backgrounds).
    static QColor labelShade(const QPalette& palette);
    static bool isDark(const QPalette& palette);

    // `bounds` is the row; `labelFrame` and `valueFrame` the frames of its two cells.
    void drawBackground(QPainter* painter, const QRect& bounds, const QRect& labelFrame,
                        bool groupRow, bool rightToLeft, const QPalette& palette) const;
    // The separator along the bottom of `bounds` (only while `drawsSeparator`), and the
    // top band after a section.
    void drawSeparator(QPainter* painter, const QRect& bounds, const QRect& labelFrame,
                       const QRect& valueFrame, bool groupRow, bool rightToLeft,
                       bool drawsSeparator, const QPalette& palette) const;

private:
    void drawLabelShade(QPainter* painter, const QRect& labelFrame, bool rightToLeft,
                        const QPalette& palette) const;
};
