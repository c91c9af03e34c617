/*
 * Picks a pill's colours in two steps and paints it: draw() turns theme, selection and palette
 * into a Case with caseFor(), then coloursFor() maps that case to fill, stroke and text. The dark
 * cases and the light one on a dark palette use fixed colours; the rest follow the palette.
 * widthForTitle() measures with the same font that draw() paints with, so the two agree.
 */
#include "widgets/QVBadgeButtonCell.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

QVBadgeButtonCell::QVBadgeButtonCell()
{
    m_badgeFont = QGuiApplication::font();
    // Two points below the application font but at least 8: 13 gives 11, 9 gives 8.
    m_badgeFont.setPointSizeF(std::max(8.0, m_badgeFont.pointSizeF() - 2));
    m_badgeFont.setWeight(QFont::Medium);
}

bool QVBadgeButtonCell::isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QVBadgeButtonCell::Case QVBadgeButtonCell::caseFor(bool darkTheme, int backgroundStyle,
                                                   const QPalette& palette)
{
    if (darkTheme)
        return backgroundStyle == 1 ? Case::DarkSelected : Case::DarkNormal;
    if (backgroundStyle == 1)
        return Case::LightSelected;
    // The palette is looked at only for an unselected row of the light theme.
    return isDarkPalette(palette) ? Case::LightNormalOnDarkPalette : Case::LightNormal;
}

QVBadgeButtonCell::Colours QVBadgeButtonCell::coloursFor(Case c, const QPalette& palette)
{
    switch (c) {
    case Case::DarkSelected:
        return {QColor::fromRgbF(0.231f, 0.525f, 0.961f), QColor::fromRgbF(0.047f, 0.349f, 0.6f),
                Qt::white};
    case Case::DarkNormal:
    case Case::LightNormalOnDarkPalette:
        return {QColor::fromRgbF(1, 1, 1, 0.8f), QColor::fromRgbF(0.33f, 0.33f, 0.33f),
                QColor::fromRgbF(0.137f, 0.176f, 0.231f)};
    case Case::LightSelected:
        return {palette.color(QPalette::Highlight), palette.color(QPalette::Highlight).darker(130),
                palette.color(QPalette::HighlightedText)};
    case Case::LightNormal:
        return {palette.color(QPalette::Midlight), palette.color(QPalette::Mid),
                palette.color(QPalette::PlaceholderText)};
    }
    return {};
}

double QVBadgeButtonCell::widthForTitle(const QString& title) const
{
    // Leaves 7 on each side of the centred title, as much as the pill's corner radius.
    return QFontMetricsF(m_badgeFont).horizontalAdvance(title) + 14;
}

void QVBadgeButtonCell::draw(QPainter* painter, const QRectF& frame, const QString& title,
                             const QPalette& palette) const
{
    const Colours colours = coloursFor(caseFor(m_isDarkTheme, m_backgroundStyle, palette), palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // The inset of 1 keeps the 1.25 wide stroke inside the frame, as it reaches 0.625 beyond the
    // path.
    pill.addRoundedRect(frame.adjusted(1, 1, -1, -1), 7, 7);
    painter->fillPath(pill, colours.fill);
    painter->setPen(QPen(colours.stroke, 1.25));
    painter->drawPath(pill);
    painter->setFont(m_badgeFont);
    painter->setPen(colours.text);
    painter->drawText(frame, Qt::AlignCenter, title);
    painter->restore();
}
