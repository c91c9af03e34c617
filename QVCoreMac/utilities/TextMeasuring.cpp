/*
 * Measures text by laying out a private clone, because setting a margin and width would change the
 * caller's document. The height and plain-text overloads all end in the styled sizeForWidth,
 * passing the largest float as height where no limit is wanted. firstBaseline does its own layout
 * with the same margin and width, so its result fits those sizes.
 */
#include "utilities/TextMeasuring.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

QSizeF TextMeasuring::sizeForWidth(const QTextDocument& text, float width, float height)
{
    if (text.isEmpty())
        return {0, 0};
    std::unique_ptr<QTextDocument> doc(text.clone());
    // Qt's default margin would narrow the lines and be counted in the height.
    doc->setDocumentMargin(0);
    doc->setTextWidth(width);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    double used = layout->documentSize().height();
    // A final line break leaves an empty block behind it; it holds no text to measure.
    const QTextBlock last = doc->lastBlock();
    // A block's length includes its separator, so an empty one has length 1. "A\n" has two blocks
    // and loses the second's height.
    if (last.isValid() && last.length() <= 1 && doc->blockCount() > 1)
        used -= layout->blockBoundingRect(last).height();
    // The ideal width is what the lines really use, so short text reports less than the box; a
    // word too long to break is capped at it.
    const double usedWidth = std::min<double>(doc->idealWidth(), width);
    return {std::max(0.0, usedWidth), std::clamp<double>(used, 0.0, height)};
}

double TextMeasuring::heightForWidth(const QTextDocument& text, float width)
{
    return sizeForWidth(text, width, std::numeric_limits<float>::max()).height();
}

QSizeF TextMeasuring::sizeForWidth(const QString& plainText, float width, float height)
{
    QTextDocument doc;
    doc.setPlainText(plainText);
    return sizeForWidth(doc, width, height);
}

double TextMeasuring::heightForWidth(const QString& plainText, float width)
{
    return sizeForWidth(plainText, width, std::numeric_limits<float>::max()).height();
}

double TextMeasuring::firstBaseline(const QTextDocument& text, float width)
{
    if (text.isEmpty())
        return 0;
    std::unique_ptr<QTextDocument> doc(text.clone());
    doc->setDocumentMargin(0);
    doc->setTextWidth(width);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    layout->documentSize(); // lays the text out
    const QTextBlock first = doc->firstBlock();
    const QTextLayout* lines = first.layout();
    if (!lines || lines->lineCount() == 0)
        return 0;
    const QTextLine line = lines->lineAt(0);
    const double top = lines->position().y();
    // The line's y is relative to its block's layout, hence the added top. Narrowing to float
    // before rounding up keeps a tiny excess such as 12.0000000001 from becoming 13.
    return std::ceil(float(top + line.y() + line.ascent()));
}
