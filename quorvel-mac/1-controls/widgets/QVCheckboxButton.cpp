/*
 * Draws a check box that can pass for a radio button and can place its title on any side of the
 * box. usesOwnLayout decides the path: with the default title place and alignment, sizing and
 * painting are left to Qt; otherwise sizeHint and paintEvent work out the layout from
 * indicatorSize and have to agree on the gap. Tab is taken in event, before the base class sees
 * it.
 */
#include "widgets/QVCheckboxButton.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>

QVCheckboxButton::QVCheckboxButton(QWidget* parent) : QCheckBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void QVCheckboxButton::setRadio(bool radio)
{
    m_radio = radio;
    // The radio indicator may differ in size from the check box, so the layout has to measure
    // again.
    updateGeometry();
    update();
}

void QVCheckboxButton::setTitlePosition(TitlePosition position)
{
    m_titlePosition = position;
    updateGeometry();
    update();
}

void QVCheckboxButton::setTitleAlignment(Qt::Alignment alignment)
{
    m_titleAlignment = alignment;
    update();
}

bool QVCheckboxButton::usesOwnLayout() const
{
    // An exact comparison: AlignLeft combined with a vertical flag also counts as own layout.
    return m_titlePosition != TitlePosition::Right || m_titleAlignment != Qt::AlignLeft;
}

QSize QVCheckboxButton::indicatorSize() const
{
    const auto width = m_radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth;
    const auto height = m_radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight;
    return {style()->pixelMetric(width, nullptr, this), style()->pixelMetric(height, nullptr, this)};
}

QSize QVCheckboxButton::sizeHint() const
{
    if (!usesOwnLayout())
        return QCheckBox::sizeHint();
    const QSize box = indicatorSize();
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    constexpr int gap = 4;
    // A 14 by 14 box with a 50 by 16 title hints 52 by 36 when stacked and 70 by 18 side by side.
    if (m_titlePosition == TitlePosition::Above || m_titlePosition == TitlePosition::Below)
        return {std::max(box.width(), text.width()) + 2, box.height() + gap + text.height() + 2};
    return {box.width() + gap + text.width() + 2, std::max(box.height(), text.height()) + 2};
}

QSize QVCheckboxButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Lets a layout squeeze the title to about 20 pixels beside the box; in the own layout
    // paintEvent then elides it.
    return {std::min(hint.width(), indicatorSize().width() + 20), hint.height()};
}

bool QVCheckboxButton::hitButton(const QPoint& pos) const
{
    // The whole widget reacts to clicks, blank space around the title included.
    return rect().contains(pos);
}

void QVCheckboxButton::paintEvent(QPaintEvent* event)
{
    if (!m_radio && !usesOwnLayout()) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!usesOwnLayout()) {
        // Only the look changes here; toggling stays that of QCheckBox.
        painter.drawControl(QStyle::CE_RadioButton, option);
        return;
    }
    const QSize box = indicatorSize();
    constexpr int gap = 4;
    QRect boxRect(QPoint(0, 0), box);
    QRect textRect = rect();
    switch (m_titlePosition) {
    case TitlePosition::Above:
        textRect.setBottom(height() - box.height() - gap);
        boxRect.moveTopLeft({(width() - box.width()) / 2, height() - box.height() - 1});
        break;
    case TitlePosition::Below:
        boxRect.moveTopLeft({(width() - box.width()) / 2, 1});
        textRect.setTop(box.height() + gap);
        break;
    case TitlePosition::Left:
        // In a width of 100 a 14-pixel box starts at 85 and the title ends at 81.
        boxRect.moveTopLeft({width() - box.width() - 1, (height() - box.height()) / 2});
        textRect.setRight(boxRect.left() - gap);
        break;
    case TitlePosition::Right:
        boxRect.moveTopLeft({1, (height() - box.height()) / 2});
        textRect.setLeft(boxRect.right() + gap);
        break;
    }
    QStyleOptionButton indicator = option;
    indicator.rect = boxRect;
    painter.drawPrimitive(m_radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox,
                          indicator);
    // Stacked titles sit against the box. This supplies the vertical part, so m_titleAlignment
    // should hold horizontal flags only.
    const Qt::Alignment vertical = m_titlePosition == TitlePosition::Above ? Qt::AlignBottom
                                   : m_titlePosition == TitlePosition::Below ? Qt::AlignTop
                                                                              : Qt::AlignVCenter;
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
    style()->drawItemText(&painter, textRect, int(m_titleAlignment | vertical), option.palette,
                          isEnabled(), shown, QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = textRect.adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool QVCheckboxButton::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift-Tab can arrive as Key_Backtab or as Key_Tab with Shift held. Returning true even
        // when the focus stays put keeps the key from the parent.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            const bool back = key->key() == Qt::Key_Backtab
                              || key->modifiers().testFlag(Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    return QCheckBox::event(event);
}
