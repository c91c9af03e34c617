/*
 * Colours part of a button's title by giving that button a style of its own. setTextColor stores
 * the colour and range in the style and asks for a repaint; when the button next paints,
 * drawControl meets the label element, strips the mnemonic marks and draws the text itself through
 * a QTextLayout. The stored range is cut to the title only at that point, so it may be set before
 * the title is.
 */
#include "widgets/QVButtonTitleColour.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// Draws the labels of the one button it belongs to with a coloured run of characters; every
// other element is left to the style underneath.
class TitleColourStyle : public QProxyStyle
{
public:
    QColor colour;
    int position = 0;
    int length = 0;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const bool label = element == CE_CheckBoxLabel || element == CE_RadioButtonLabel
                           || element == CE_PushButtonLabel;
        // Titles with an icon go to the base style too, since the drawing below places text alone.
        if (!label || !button || !button->icon.isNull() || button->text.isEmpty()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QString title = button->text;
        // A single & marks a mnemonic and && a literal one, so pairs are parked as \x01 while the
        // single ones go: "A && &B" becomes "A & B". The range counts characters of this stripped
        // title.
        title.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        title.replace(QChar(1), QLatin1Char('&'));

        QTextLayout layout(title, widget ? widget->font() : painter->font());
        // Position 3 and length 10 on a 5-character title give from 3 and count 2; negative values
        // become 0.
        const int from = std::clamp(position, 0, int(title.size()));
        const int count = std::clamp(length, 0, int(title.size()) - from);
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = count;
        range.format.setForeground(colour);
        layout.setFormats({range});
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();

        const Qt::Alignment alignment = element == CE_PushButtonLabel
                                            ? Qt::AlignCenter
                                            : (Qt::AlignLeft | Qt::AlignVCenter);
        const QSize size(int(std::ceil(line.naturalTextWidth())), int(std::ceil(line.height())));
        // alignedRect mirrors the left alignment for right-to-left buttons.
        const QRect place = QStyle::alignedRect(button->direction, alignment, size, button->rect);
        const QPalette::ColorRole role =
            element == CE_PushButtonLabel ? QPalette::ButtonText : QPalette::WindowText;
        painter->save();
        // The pen colours the characters outside the run; inside it the format's foreground wins.
        painter->setPen(button->palette.color(role));
        layout.draw(painter, place.topLeft());
        painter->restore();
    }
};

} // namespace

void setTextColor(QAbstractButton* button, const QColor& colour, int position, int length)
{
    if (!button)
        return;
    auto* style = button->findChild<TitleColourStyle*>(QString(), Qt::FindDirectChildrenOnly);
    if (!style) {
        style = new TitleColourStyle;
        style->setParent(button); // the widget does not own a style it is given
        button->setStyle(style);
    }
    style->colour = colour;
    style->position = position;
    style->length = length;
    button->update();
}
