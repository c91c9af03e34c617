#pragma once

#include "widgets/OSxTextView.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <memory>

class NoteSoftBreaks;
class QVDatabaseDocument;

// The note editor's text view: ruled lines under the text like a writing pad, one under each
// line of text and then, below the text, spaced by the height of the last line (or by the
// typing font's line height when the view is empty). An optional background picture is shown
// at a quarter opacity, with or without the lines. Font changes made in the view are kept as
// the document's note font, which new notes start in.
class KBLinedTextView : public OSxTextView
{
    Q_OBJECT
public:
    explicit KBLinedTextView(QWidget* parent = nullptr);

    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& colour);
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // With a picture, rule the lines as well (without one they are always ruled).
    bool drawsLinesAndImage() const { return m_drawsLinesAndImage; }
    void setDrawsLinesAndImage(bool draws);
    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_databaseDocument.lock(); }
    void setDatabaseDocument(const std::weak_ptr<QVDatabaseDocument>& document) { m_databaseDocument = document; }

    // The breaks the text holds only to be shown, which a copy leaves out; not owned.
    void setSoftBreaks(const NoteSoftBreaks* breaks) { m_softBreaks = breaks; }

    // Gives the selection (or what is typed next) `font`, then stores it as the document's
    // note font ("font_name_notes", "font_size_notes").
    void changeFont(const QFont& font);

    // The line height of the typing font; 14 when it gives none.
    qreal defaultLineHeight() const;
    // The rectangles of the laid-out lines of text that meet `rect` (viewport coordinates),
    // top-down.
    QList<QRectF> lineFragmentsInRect(const QRectF& rect) const;
    // Where the ruled lines go across `rect`: under each fragment (taking its height as the
    // spacing), then below the text every spacing to the bottom of `rect`; from the top of
    // `rect` when there are no fragments. A spacing of 0 or less rules nothing below the text.
    // Each y is the whole part of the line's position plus 0.5.
    static QList<qreal> ruledLinePositions(const QRectF& rect, const QList<QRectF>& fragments,
                                           qreal defaultLineHeight);
    // Where a picture of `imageSize` is drawn in `rect`: fitted keeping its proportions, by
    // height and centred across unless that is too wide, then by width and centred down.
    static QRectF imageRectInRect(const QSizeF& imageSize, const QRectF& rect);
    // The rectangle the lines are computed over: always the whole visible area, so that the
    // ruling does not shift when only part of the view is repainted.
    QRectF ruledRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // A long paste is laid out after it is in place, a step at a time: the window stays in use.
    void insertFromMimeData(const QMimeData* source) override;
    // A selection across a break put in only to show the note is copied without it.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void followCaretOnceLaidOut();

    QColor m_lineColor;
    QImage m_image;
    bool m_drawsLinesAndImage = false;
    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    const NoteSoftBreaks* m_softBreaks = nullptr;
};
