#pragma once

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <optional>

// Ruled paper: black lines across the view, one every line height of `linesViewFont` (16 points
// apart without a font), from the top edge down, and one more a point below the top edge. The
// note window's title area is drawn on it.
class LinesView : public QWidget
{
    Q_OBJECT
public:
    explicit LinesView(QWidget* parent = nullptr);

    std::optional<QFont> linesViewFont() const { return m_linesViewFont; }
    void setLinesViewFont(const std::optional<QFont>& font);

    // The spacing of the lines: the font's line height, or 16 without a font (or when the
    // font gives 0).
    qreal lineHeight() const;
    // The line height of `font` as ruled paper spaces it: ascent, descent and leading each
    // rounded (leading no less than 0); without leading the sum grows by a fifth of itself,
    // rounded.
    static qreal lineHeightForFont(const QFont& font);
    // The heights of the lines drawn in a view `height` points tall, with `spacing` between
    // them, in drawing order (view coordinates, y growing downwards).
    static QList<qreal> linePositions(qreal height, qreal spacing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QFont> m_linesViewFont;
};
