#pragma once

#include <QtCore/QHash>
#include <QtGui/QAbstractTextDocumentLayout>

class QTextBlock;

// The layout of a long note: only the paragraphs the window shows (or a caret or click
// reaches) are laid out, each when it is first needed; every other paragraph is given its
// height from its length and its line breaks until then. Qt's own layout lays out the whole
// text up to any point it is asked about, a step at a time behind the window: on a note of
// megabytes in short lines that took seconds before the end could be shown, and past some
// eight million pixels of text its steps stopped getting further while still taking the
// main thread whole. Here the place of a paragraph is the sum of the heights before it, which
// the text keeps as its paragraphs' line counts (one per pixel) in its own tree, so that
// finding the paragraph at a height, or the height of a paragraph, costs as little at the end
// of the note as at its start.
//
// It lays out a text of paragraphs: alignment, left and right margins, the space above and
// below and a minimum line height are kept; a text with tables or other frames is left to
// Qt's layout.
class NoteTextLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT
public:
    explicit NoteTextLayout(QTextDocument* text);

    // A text longer than this many characters is laid out this way where it suits.
    static constexpr int kLongText = 100000;
    // At least the height of any screen a note window is shown on.
    static constexpr int kScreenHeight = 2400;

    // Whether `text` can be laid out this way (it has no frame but its root).
    static bool suits(const QTextDocument* text);
    // Gives `text` this layout, before a view shows it, when it is long (or is to be `length`
    // long) and suits it; whether it has it now.
    static bool useForLongText(QTextDocument* text, qsizetype length = -1);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // The text's width for its paragraphs, margins left out.
    qreal textWidth() const;
    // Lays `block` out when it is not, and keeps its height; its top.
    qreal ensureLaidOut(const QTextBlock& block) const;
    void layOut(const QTextBlock& block) const;
    struct Measures
    {
        qreal lineHeight = 0;
        qreal perLine = 1; // letters to a line
        qreal spacing = 0; // above and below the paragraph
    };
    using Estimates = QHash<quint64, Measures>;
    // The height a paragraph not laid out yet is given; `known` keeps the measures of the
    // formats met so far.
    int estimatedHeight(const QTextBlock& block, QStringView words, Estimates& known) const;
    qreal top(const QTextBlock& block) const;
    QTextBlock blockAt(qreal y) const;
    void reestimate(QTextBlock from, const QTextBlock& to);
    void ensureEstimated() const;
    // A height of a paragraph changed: the scroll bars follow, at once or after drawing.
    void heightsChanged() const;

    mutable bool m_sizeChangePending = false;
    bool m_drawing = false;
    // The width and length the paragraphs were last estimated at; -1 before.
    qreal m_lastWidth = -1;
    int m_lastLength = -1;
};
