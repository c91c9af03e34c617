/*
 * Draws a footer cell as an arrow plus the title of the chosen item. The cell's object value is an
 * index into the item list, and titles are looked up through the range check in
 * indexOfSelectedItem(), so a stale or non-numeric value leaves the arrow without text. The
 * overload that takes a background fills first and passes a narrower frame to the plain one, which
 * paints the arrow and then the interior.
 */
#include "SGFooterPopupButtonCell.h"

#include "SGPopupButtonCell.h"
#include "SGTableGridResources.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

qsizetype SGFooterPopupButtonCell::indexOfItemWithTitle(const QString& title) const
{
    for (qsizetype i = m_items.size() - 1; i >= 0; --i)
        if (m_items.at(i).title == title)
            return i;
    return -1;
}

qsizetype SGFooterPopupButtonCell::indexOfSelectedItem() const
{
    bool ok = false;
    const qsizetype index = objectValue().toLongLong(&ok);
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
    painter->fillRect(QRectF(frame.x(), frame.y(), frame.width(), frame.height() - 1), background);
    drawWithFrame(painter, QRectF(frame.x(), frame.y(), frame.width() - 4, frame.height()), view);
}

void SGFooterPopupButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view)
{
    // Without a view there is no palette to judge by, and the arrow for a light background is
    // used.
    const bool dark = view && SGTableGridResources::isDarkPalette(view->palette());
    const QImage arrow = SGTableGridResources::popupIndicatorImage(dark);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(SGPopupButtonCell::arrowRect(frame), arrow);
    painter->restore();
    drawInteriorWithFrame(painter, frame, view);
}

void SGFooterPopupButtonCell::drawInteriorWithFrame(QPainter* painter, const QRectF& frame,
                                                    QWidget* view)
{
    const QString title = attributedTitle();
    if (title.isEmpty())
        return;
    const double th = QFontMetricsF(effectiveFont()).height();
    painter->save();
    if (view)
        setTextColour(view->palette().color(QPalette::WindowText));
    // Centres one line of text: a frame 22 high with text 16 high starts it 3 below the top. A
    // frame 100 wide given to the background overload arrives here as 96, which leaves 78 for the
    // title.
    const QRectF rect(frame.x() + 6, frame.y() + (frame.height() - th) * 0.5, frame.width() - 18,
                      th);
    drawText(painter, rect, title);
    painter->restore();
}
