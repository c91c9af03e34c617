/*
 * Draws the chosen item of a footer as a title beside an arrow, and finds items by title. The
 * object value is an index into the items, which indexOfSelectedItem checks and
 * titleOfSelectedItem turns into the text to draw. The full list may still be a pending function:
 * indexOfItemWithTitle runs it only after a miss, and painting does not run it. shownTitle repeats
 * the measurements made while drawing, so the two must change together.
 */
#include "SGFooterPopupButtonCell.h"

#include "SGPopupButtonCell.h"
#include "SGTableGridResources.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>

qsizetype SGFooterPopupButtonCell::indexOfItemWithTitle(const QString& title) const
{
    for (qsizetype i = m_items.size() - 1; i >= 0; --i)
        if (m_items.at(i).title == title)
            return i;
    // takePendingItems clears m_pendingItems before it runs the function, so a second miss ends at
    // -1 instead of recursing again. The new list replaces the old one, and the index returned
    // belongs to the new one.
    if (!m_pendingItems)
        return -1;
    takePendingItems();
    return indexOfItemWithTitle(title);
}

qsizetype SGFooterPopupButtonCell::indexOfSelectedItem() const
{
    bool ok = false;
    const qsizetype index = objectValue().toLongLong(&ok);
    // An unset value converts to 0 with ok false; without that test it would select the first
    // item. An index beyond the items made so far also gives -1, even if pending items would reach
    // it.
    return ok && index >= 0 && index < m_items.size() ? index : -1;
}

QString SGFooterPopupButtonCell::titleOfSelectedItem() const
{
    const qsizetype index = indexOfSelectedItem();
    return index < 0 ? QString() : m_items.at(index).title;
}

void SGFooterPopupButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view,
                                            const QColor& background)
{
    // The pop-up keeps 4 points clear of the column's right edge (shownTitle measures alike).
    painter->fillRect(QRectF(frame.x(), frame.y(), frame.width(), frame.height() - 1), background);
    drawWithFrame(painter, QRectF(frame.x(), frame.y(), frame.width() - 4, frame.height()), view);
}

void SGFooterPopupButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    const bool dark = view && SGTableGridResources::isDarkPalette(view->palette());
    const QImage arrow = SGTableGridResources::popupIndicatorImage(dark);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(SGPopupButtonCell::arrowRect(frame), arrow);
    painter->restore();
    drawInteriorWithFrame(painter, frame, view);
}

QRectF SGFooterPopupButtonCell::titleRect(const QRectF& frame, double titleHeight)
{
    const double left = frame.x() + 6;
    // In a frame 96 wide starting at 0, the arrow begins at 83 and the title runs from 6 to 80, so
    // it has 74 to fill.
    const double right = SGPopupButtonCell::arrowRect(frame).left() - 3;
    return QRectF(left, frame.y() + (frame.height() - titleHeight) * 0.5,
                  std::max(0.0, right - left), titleHeight);
}

QString SGFooterPopupButtonCell::fittedTitle(const QString& title, const QFont& font,
                                             double width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(title) <= width)
        return title;
    // The figure matters more than its label, which the menu shows in full.
    const qsizetype colon = title.indexOf(QStringLiteral(": "));
    // A title that begins with the colon has no label to drop. The split is at the first colon and
    // space, so "A: 3: 4" has the value "3: 4".
    if (colon > 0) {
        const QString value = title.mid(colon + 2).trimmed();
        if (!value.isEmpty() && metrics.horizontalAdvance(value) <= width)
            return value;
    }
    // Reached also when the value alone is too wide; the cut then falls on the full title, label
    // first.
    return metrics.elidedText(title, Qt::ElideRight, width);
}

QString SGFooterPopupButtonCell::shownTitle(const QString& title, const QRectF& columnFrame) const
{
    const QFont font = effectiveFont();
    // Takes off the same 4 as drawWithFrame does: a column 100 wide is measured as a frame of 96.
    const QRectF frame(columnFrame.x(), columnFrame.y(), columnFrame.width() - 4,
                       columnFrame.height());
    return fittedTitle(title, font, titleRect(frame, QFontMetricsF(font).height()).width());
}

void SGFooterPopupButtonCell::drawInteriorWithFrame(QPainter* painter, const QRectF& frame,
                                                    QWidget* view)
{
    const QString title = attributedTitle();
    if (title.isEmpty())
        return;
    const QFont font = effectiveFont();
    const QRectF rect = titleRect(frame, QFontMetricsF(font).height());
    // A frame 22 wide or less has no room left of the arrow, so just the arrow is drawn.
    if (rect.width() <= 0)
        return;
    painter->save();
    // Read from the palette at each paint, so a changed palette shows at the next one. Without a
    // view the cell keeps the colour it has.
    if (view)
        setTextColour(view->palette().color(QPalette::WindowText));
    drawText(painter, rect, fittedTitle(title, font, rect.width()));
    painter->restore();
}
