/*
 * Paints tab bars flat and adjusts a few of their measures, passing whatever it does not handle to
 * the base style. The QStyle overrides read the state from the option and hand tabs to static
 * drawing functions that work from their arguments alone. For a title, the width taken by visible
 * buttons is measured first, then the frame is narrowed, inset and used to shorten the text. The
 * close images are the one stored state: drawn once at construction and only read afterwards.
 */
#include "widgets/QVTabStyle.h"

#include "widgets/QVTabBar.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtGui/QTextOption>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTabBar>

namespace {

constexpr int kCloseImageSize = 14;

// A cross in a disc; the edited variants show a dot until the pointer comes near.
QPixmap drawCloseImage(bool dirty, int state)
{
    // Twice the pixels for sharp edges on dense screens: the pixmap is 28 by 28 pixels, but with
    // the ratio set the painter works in 14 by 14 units.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(kCloseImageSize, kCloseImageSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it has to be cleared before anything is drawn over
    // it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, kCloseImageSize - 2, kCloseImageSize - 2);
    // State 0 gets a fully transparent disc, which the alpha test below skips, leaving the bare
    // mark.
    const QColor disc = state == 2 ? QColor(90, 90, 90) : state == 1 ? QColor(130, 130, 130)
                                                                      : QColor(0, 0, 0, 0);
    const QColor mark = state == 0 ? QColor(110, 110, 110) : QColor(255, 255, 255);
    if (disc.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(box);
    }
    // Edited matters in state 0 alone; hovered or pressed, both variants show the same cross in a
    // disc.
    if (dirty && state == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(box.center(), 3, 3);
        return pixmap;
    }
    QPen pen(mark, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The box runs from 1 to 13, so the cross spans 5 to 9 both ways.
    const qreal inset = 4;
    p.drawLine(QPointF(box.left() + inset, box.top() + inset),
               QPointF(box.right() - inset, box.bottom() - inset));
    p.drawLine(QPointF(box.right() - inset, box.top() + inset),
               QPointF(box.left() + inset, box.bottom() - inset));
    return pixmap;
}

} // namespace

QVTabStyle::QVTabStyle()
{
    loadImages();
}

void QVTabStyle::loadImages()
{
    // The order must match CloseImageType: type 4, for instance, becomes edited with state 1,
    // which is CloseDirtyOver.
    for (int type = 0; type < 6; ++type)
        m_closeImages[size_t(type)] = drawCloseImage(type >= 3, type % 3);
}

QPixmap QVTabStyle::closeButtonImageOfType(int type) const
{
    // Keeps the array index within 0 to 5 whatever the caller passes.
    if (type < 0 || type > 5)
        type = CloseStandard;
    return m_closeImages[size_t(type)];
}

void QVTabStyle::drawBezelOfTabBarView(QPainter* painter, const QRect& rect,
                                       const QPalette& palette)
{
    // The bottom row is left to the caller; QVTabBar draws its grid line there.
    painter->fillRect(QRect(rect.x(), rect.y(), rect.width(), rect.height() - 1),
                      palette.color(QPalette::Window));
}

void QVTabStyle::drawBezelOfTabCell(QPainter* painter, const QRect& frame, bool selected,
                                    bool mouseOver, bool isOverflowButton, const QPalette& palette)
{
    const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    const QColor grid = palette.color(QPalette::Mid);
    if (selected) {
        painter->fillRect(QRect(x, y, w, h - 1), palette.color(QPalette::Highlight));
        painter->fillRect(QRect(x + w - 1, y, 1, h), grid);
        painter->fillRect(QRect(x, y + h - 1, w - 1, 1), grid);
        return;
    }
    // The fill covers the whole frame, so the lines must be drawn after it.
    painter->fillRect(frame, mouseOver ? palette.color(QPalette::Window)
                                       : palette.color(QPalette::Base));
    if (!isOverflowButton)
        painter->fillRect(QRect(x + w - 1, y, 1, h), grid);
    painter->fillRect(QRect(x, y + h - 1, w, 1), grid);
}

void QVTabStyle::drawBezelOfOverflowButton(QPainter* painter, const QRect& rect,
                                           bool lastTabSliding, bool lastTabSelected,
                                           bool mouseOverLastTab, const QPalette& palette)
{
    if (lastTabSliding || lastTabSelected || !mouseOverLastTab)
        return;
    painter->save();
    // Colours only where something is already painted, in proportion to its opacity. The save and
    // restore keep this mode from reaching later drawing.
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter->fillRect(rect.adjusted(0, 0, 5, 0), palette.color(QPalette::Light));
    painter->restore();
}

QRect QVTabStyle::titleRectForFrame(const QRect& frame)
{
    // The cell's title area: the frame less a small side inset, moved up 3 points and 3 taller.
    QRect r = frame.adjusted(6, 0, -6, 0);
    // The bottom edge stays put while the top rises, so centred text sits slightly high. A frame
    // at (10, 0) of 100 by 26 gives (16, -3) of 88 by 29.
    return QRect(r.x(), r.y() - 3, r.width(), r.height() + 3);
}

QRect QVTabStyle::labelFrameForTab(const QRect& tabRect, int leftButtonWidth, int rightButtonWidth)
{
    // The title rectangle insets 6 points itself; past a button it needs only the button.
    QRect frame = tabRect;
    // Moving an edge changes the width and leaves the opposite edge alone. A tab spanning 0 to 99
    // with 20 taken on the right ends at 79, and its title area then spans 6 to 73.
    if (leftButtonWidth > 0)
        frame.setLeft(frame.left() + leftButtonWidth);
    if (rightButtonWidth > 0)
        frame.setRight(frame.right() - rightButtonWidth);
    return frame;
}

void QVTabStyle::drawTitleOfTabCell(QPainter* painter, const QRect& frame, const QString& title,
                                    bool selected, const QPalette& palette)
{
    const QRect rect = titleRectForFrame(frame);
    painter->save();
    QFont font = painter->font();
    font.setBold(true);
    font.setPixelSize(titlePixelSize);
    painter->setFont(font);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                             : palette.color(QPalette::WindowText));
    // Measured with the same bold font that is drawn; QVTabBar sizes its tabs with that weight and
    // pixel size too, so changing one side alone would cut titles short or waste room.
    const QString elided = QFontMetrics(font).elidedText(title, Qt::ElideRight, rect.width());
    painter->drawText(rect, Qt::AlignCenter, elided);
    painter->restore();
}

void QVTabStyle::drawControl(ControlElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const
{
    // Null when the option is not a tab's, which sends the call on to the base style.
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (tab && element == CE_TabBarTabShape) {
        drawBezelOfTabCell(painter, tab->rect, tab->state & State_Selected,
                           tab->state & State_MouseOver, false, tab->palette);
        return;
    }
    if (tab && element == CE_TabBarTabLabel) {
        // A button hidden by the bar's delegate leaves the title the whole tab.
        const auto* bar = qobject_cast<const QTabBar*>(widget);
        // The option is not asked for an index; the tab is found by the centre of its rectangle.
        // Without a bar or a tab at that point the index is -1 and the reported button sizes are
        // used instead.
        const int index = bar ? bar->tabAt(tab->rect.center()) : -1;
        const auto taken = [&](QTabBar::ButtonPosition side, const QSize& size) {
            if (size.isEmpty())
                return 0;
            const QWidget* button = index >= 0 ? bar->tabButton(index, side) : nullptr;
            // Tests isHidden() rather than visibility, so a button not explicitly hidden still
            // counts while its window is not yet shown.
            if (button && button->isHidden())
                return 0;
            // From the tab's edge to the button's far side, margin included.
            if (button)
                return side == QTabBar::LeftSide ? button->geometry().right() - tab->rect.left() + 1
                                                 : tab->rect.right() - button->geometry().left() + 1;
            // No button widget was found, so the reported width plus a margin of 6 stands in for
            // its geometry.
            return size.width() + 6;
        };
        const QRect frame = labelFrameForTab(tab->rect, taken(QTabBar::LeftSide, tab->leftButtonSize),
                                             taken(QTabBar::RightSide, tab->rightButtonSize));
        drawTitleOfTabCell(painter, frame, tab->text, tab->state & State_Selected, tab->palette);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void QVTabStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const
{
    // No base line is drawn; the bar paints its own bottom line.
    if (element == PE_FrameTabBarBase)
        return;
    if (element == PE_IndicatorTabClose) {
        int type = CloseStandard;
        // Pressed is tested first because a pressed button is usually under the pointer as well.
        if (option->state & State_Sunken)
            type = ClosePressed;
        else if (option->state & State_MouseOver)
            type = CloseOver;
        const QPixmap image = closeButtonImageOfType(type);
        // The size in logical units, 14 by 14; the raw pixel size would draw the image twice as
        // large.
        const QSize size = image.deviceIndependentSize().toSize();
        const QRect r = option->rect;
        painter->drawPixmap(QRect(r.center() - QPoint(size.width() / 2, size.height() / 2), size),
                            image);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QRect QVTabStyle::subElementRect(SubElement element, const QStyleOption* option,
                                 const QWidget* widget) const
{
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    // Both arrows move by the same reserve, so they keep their spacing. With a reserve of 28, an
    // arrow at x 172 lands at 144; a reserve of 0 leaves it in place.
    if (element == SE_TabBarScrollLeftButton || element == SE_TabBarScrollRightButton)
        if (const auto* bar = qobject_cast<const QVTabBar*>(widget))
            rect.translate(-bar->trailingReserve(), 0);
    return rect;
}

int QVTabStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const
{
    // Zero overlap and shift keep neighbouring tabs edge to edge, as the single separator on each
    // tab's right expects, and keep the selected tab level with the rest. The indicator size
    // shares the images' constant, so the close button and its picture change together.
    switch (metric) {
    case PM_TabBarTabOverlap:
    case PM_TabBarBaseOverlap:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
        return 0;
    case PM_TabCloseIndicatorWidth:
    case PM_TabCloseIndicatorHeight:
        return kCloseImageSize;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
