#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QTextDocument;
class QTextLayout;

// The one way printed rows and boxes put text on paper: laid out from the top of a rectangle
// with QTextLayout, wrapping within its width; the lines that fit its height are drawn and the
// last visible one is truncated when text remains. Drawing and measuring share the layout, so
// a box measured here is exactly as high as what is drawn.
class PrintText
{
public:
    struct Style
    {
        QFont font;
        Qt::Alignment alignment = Qt::AlignLeft;
        // None: black, the paper's ink, whatever the painter's pen.
        std::optional<QColor> colour;
        // Where the last visible line is cut when the text does not fit.
        Qt::TextElideMode elide = Qt::ElideRight;
        bool underline = false;
        // A link target written into the output (a PDF link annotation); empty for none.
        QString link;
    };

    PrintText() = delete;

    // A rectangle this high holds all of any text: drawing needs no measuring first.
    static constexpr double kWholeText = 1e9;

    // The height of the whole text wrapped at `width`; 0 for an empty text.
    static double heightForWidth(const QString& text, const QFont& font, double width);
    // The lines of `text` wrapped at `width` as draw() lays them out: where each starts in the
    // text, how many characters it takes, and its top and bottom from the top of the text.
    struct Line
    {
        qsizetype start = 0;
        qsizetype length = 0;
        double top = 0;
        double bottom = 0;
    };
    static QList<Line> lines(const QString& text, const QFont& font, double width);
    // The width of `text` laid out on one line, as draw() lays it out.
    static double naturalWidth(const QString& text, const QFont& font);
    // Draws `text` in `rect` and returns the height used.
    static double draw(QPainter& painter, const QString& text, const QRectF& rect,
                       const Style& style);

    // A text read for its number ("12345678901234567", "Avg: 19.416666666666668") is never cut:
    // "12345678…" reads as another number. It is fitted into the cell instead: whole on one
    // line, or broken only between its words (a label over its number), in the given type or a
    // smaller one down to half its size; where that does not hold it, in the largest such type
    // whose lines fit, breaking between digits; and where the cell is lower than one line of the
    // smallest type, on one line running past the cell's free side. Draw `text` in `font` and
    // `rect` with draw().
    struct Fitted
    {
        QString text;
        QFont font;
        QRectF rect;
    };
    static Fitted fitWhole(const QString& text, const QFont& font, const QRectF& cell,
                           Qt::Alignment alignment);
    // draw() of the text fitted into `rect` with fitWhole(); the style's font is the largest.
    static double drawWhole(QPainter& painter, const QString& text, const QRectF& rect,
                            const Style& style);

    // A plain text measured once and drawn later from the same layout: a box measures its value
    // when pages are built and draws it when they are printed, and shaping the text twice was
    // much of that work. Drawing gives exactly what draw() of the same text, style and width
    // gives; when the layout cannot serve (another width, lines cut, a styled text, or the
    // memory kept for such layouts at its limit) it simply is draw().
    class Measured
    {
    public:
        Measured() = default;
        Measured(const QString& text, const Style& style, double width);
        ~Measured();
        Measured(Measured&& other) noexcept;
        Measured& operator=(Measured&& other) noexcept;
        Measured(const Measured&) = delete;
        Measured& operator=(const Measured&) = delete;

        const QString& text() const { return m_text; }
        const Style& style() const { return m_style; }
        // heightForWidth() of the text at the measured width.
        double height() const { return m_height; }
        double draw(QPainter& painter, const QRectF& rect) const;

    private:
        void release();

        QString m_text;
        Style m_style;
        double m_width = 0;
        double m_height = 0;
        std::unique_ptr<QTextLayout> m_layout;
        qsizetype m_keptCost = 0;
    };

    // Rich text: the document laid out at `width`; its full height.
    static double heightForWidth(QTextDocument& document, double width);
    // Draws the lines of the document that fit in `rect` (whole lines only) and returns the
    // height used. With `visible` (document coordinates, from the top of the text), only the
    // lines inside it are drawn: a band of a text continued over several pages.
    static double draw(QPainter& painter, QTextDocument& document, const QRectF& rect,
                       const std::optional<std::pair<double, double>>& visible = std::nullopt);
};
