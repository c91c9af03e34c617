#include "recordeditor/KBLinedTextView.h"

#include "base/QVDatabaseDocument.h"
#include "recordeditor/NoteSoftBreaks.h"
#include "recordeditor/NoteTextLayout.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QMimeData>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Pasted text longer than this is laid out after it is in place, a step at a time while the
// window stays in use, rather than all of it before the paste returns.
constexpr qsizetype kLaidOutAtOnce = 200000;

// Stands in for the text's layout while a long paste goes in: it lays out nothing, so the
// insertion costs no layout of the pasted lines.
class PendingTextLayout : public QAbstractTextDocumentLayout
{
public:
    explicit PendingTextLayout(QTextDocument* text) : QAbstractTextDocumentLayout(text) {}

    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

} // namespace

KBLinedTextView::KBLinedTextView(QWidget* parent)
    : OSxTextView(parent)
    , m_lineColor(QColor::fromRgbF(0.2f, 0.6f, 1.0f, 0.2f))
{
    QFont typing = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    typing.setPointSizeF(13);
    setCurrentFont(typing);
    // Any change of the text moves lines below it: the whole visible area is ruled again.
    connect(this, &QTextEdit::textChanged, viewport(), qOverload<>(&QWidget::update));
}

void KBLinedTextView::setLineColor(const QColor& colour)
{
    m_lineColor = colour;
    viewport()->update();
}

void KBLinedTextView::setImage(const QImage& image)
{
    m_image = image;
    viewport()->update();
}

void KBLinedTextView::setDrawsLinesAndImage(bool draws)
{
    m_drawsLinesAndImage = draws;
    viewport()->update();
}

void KBLinedTextView::changeFont(const QFont& font)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    mergeCurrentCharFormat(format);
    if (const auto document = databaseDocument())
        if (const auto defaults = document->documentDefaults()) {
            defaults->setObject(font.family(), QStringLiteral("font_name_notes"));
            defaults->setFloat(font.pointSizeF(), QStringLiteral("font_size_notes"));
        }
}

qreal KBLinedTextView::defaultLineHeight() const
{
    const qreal height = QFontMetricsF(currentCharFormat().font()).lineSpacing();
    return height > 0 ? height : 14;
}

QList<QRectF> KBLinedTextView::lineFragmentsInRect(const QRectF& rect) const
{
    QList<QRectF> fragments;
    const QTextDocument* text = document();
    const auto* layout = text->documentLayout();
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // From the block at the top of `rect` (the one before it too, whose last line may reach
    // into it): walking down from the first block of a note of many lines on every repaint
    // cost a key typed near its end a good part of a second.
    const int top = layout->hitTest(rect.topLeft() - offset, Qt::FuzzyHit);
    QTextBlock first = top > 0 ? text->findBlock(top) : text->begin();
    if (first.isValid() && first.previous().isValid())
        first = first.previous();
    if (!first.isValid())
        first = text->begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!lines)
            continue;
        const QRectF blockRect = layout->blockBoundingRect(block).translated(offset);
        if (blockRect.top() > rect.bottom())
            break;
        if (blockRect.bottom() < rect.top())
            continue;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QRectF line = lines->lineAt(i).rect().translated(blockRect.topLeft());
            if (line.bottom() >= rect.top() && line.top() <= rect.bottom())
                fragments.append(line);
        }
    }
    return fragments;
}

QList<qreal> KBLinedTextView::ruledLinePositions(const QRectF& rect, const QList<QRectF>& fragments,
                                                 qreal defaultLineHeight)
{
    QList<qreal> ys;
    qreal spacing = defaultLineHeight;
    qreal y = rect.top();
    for (const QRectF& fragment : fragments) {
        y = fragment.top() + fragment.height();
        ys.append(std::floor(y) + 0.5);
        spacing = fragment.height();
    }
    if (spacing <= 0)
        return ys;
    while (y < rect.bottom()) {
        y += spacing;
        ys.append(std::floor(y) + 0.5);
    }
    return ys;
}

QRectF KBLinedTextView::imageRectInRect(const QSizeF& imageSize, const QRectF& rect)
{
    if (imageSize.isEmpty() || rect.isEmpty())
        return {};
    qreal width = imageSize.width() * rect.height() / imageSize.height();
    if (width <= rect.width())
        return QRectF(rect.left() + (rect.width() - width) / 2, rect.top(), width, rect.height());
    const qreal height = imageSize.height() * rect.width() / imageSize.width();
    return QRectF(rect.left(), rect.top() + (rect.height() - height) / 2, rect.width(), height);
}

QRectF KBLinedTextView::ruledRect() const
{
    return QRectF(viewport()->rect());
}

void KBLinedTextView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        painter.setClipRect(event->rect());
        const QRectF rect = ruledRect();
        bool lines = true;
        if (!m_image.isNull()) {
            painter.setOpacity(0.25);
            painter.drawImage(imageRectInRect(m_image.size(), rect), m_image);
            painter.setOpacity(1);
            lines = m_drawsLinesAndImage;
        }
        if (lines) {
            QPen pen(m_lineColor);
            pen.setWidthF(1);
            painter.setPen(pen);
            for (const qreal y : ruledLinePositions(rect, lineFragmentsInRect(rect), defaultLineHeight()))
                painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right() + 1, y));
        }
    }
    OSxTextView::paintEvent(event);
}

void KBLinedTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source || isReadOnly())
        return;
    const bool styled =
        acceptRichText() && (source->hasHtml() || source->hasFormat(QStringLiteral("text/markdown")) ||
                             source->hasFormat(QStringLiteral("application/x-qrichtext")));
    const QString pasted = !styled && !source->hasImage() ? source->text() : QString();
    if (pasted.size() <= kLaidOutAtOnce) {
        OSxTextView::insertFromMimeData(source);
        return;
    }
    // Qt lays out every pasted line before the paste returns (a paste of megabytes held the
    // window for many seconds), while a text given a layout afresh is laid out a step at a time
    // as the window goes on. So a long paste goes in under a layout that does nothing, and the
    // text then gets a new one of Qt's own. The text goes in as typed text does, in the caret's
    // styles: Qt's own paste first builds a document of the pasted text and then copies it in.
    QTextDocument* text = document();
    if (NoteTextLayout::useForLongText(text, text->characterCount() + pasted.size())) {
        // The long text's layout lays out only what is shown: the paste goes straight in.
        QTextCursor cursor = textCursor();
        cursor.insertText(pasted);
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    QPaintDevice* device = text->documentLayout()->paintDevice();
    text->setDocumentLayout(new PendingTextLayout(text));
    QTextCursor cursor = textCursor();
    cursor.insertText(pasted);
    setTextCursor(cursor);
    // Without a layout the text makes its own, the standard one, on first being asked.
    text->setDocumentLayout(nullptr);
    text->documentLayout()->setPaintDevice(device);
    followCaretOnceLaidOut();
}

QMimeData* KBLinedTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!m_softBreaks || !cursor.hasSelection())
        return OSxTextView::createMimeDataFromSelection();
    const QList<int> breaks = m_softBreaks->positions();
    const int from = cursor.selectionStart();
    const auto inside = std::lower_bound(breaks.cbegin(), breaks.cend(), from);
    if (inside == breaks.cend() || *inside >= cursor.selectionEnd())
        return OSxTextView::createMimeDataFromSelection();
    // Only the words: Qt's html of the selection would hold the breaks as paragraphs.
    auto* data = new QMimeData;
    data->setText(m_softBreaks->removeFrom(cursor.selection().toPlainText(), from));
    return data;
}

void KBLinedTextView::followCaretOnceLaidOut()
{
    // The caret is shown once the layout has reached it; a caret the user has moved since is
    // left where it is.
    const int position = textCursor().position();
    auto* layout = document()->documentLayout();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this,
                          [this, position, connection] {
                              const QTextCursor caret = textCursor();
                              if (caret.position() != position) {
                                  disconnect(*connection);
                                  return;
                              }
                              const QTextLayout* lines = caret.block().layout();
                              if (!lines || lines->lineCount() == 0)
                                  return;
                              disconnect(*connection);
                              ensureCursorVisible();
                          });
}

void KBLinedTextView::scrollContentsBy(int dx, int dy)
{
    OSxTextView::scrollContentsBy(dx, dy);
    viewport()->update();
}
