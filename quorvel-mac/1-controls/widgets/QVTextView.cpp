#include "widgets/QVTextView.h"

#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVControlSupport.h"
#include "widgets/QVWidgetNotifications.h"

#include "foundation/Scheduler.h"
#include "utilities/DateUtilities.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include <cmath>

QVTextView::QVTextView(QWidget* parent) : OSxTextView(parent)
{}

double QVTextView::baselineFor(double padding, double lineHeight, double descender)
{
    const float d = std::min(0.0f, static_cast<float>(descender));
    return std::ceil(static_cast<float>(padding + lineHeight) + d);
}

double QVTextView::baseline()
{
    if (m_baseline <= 0)
        m_baseline = computeBaseline();
    return m_baseline;
}

double QVTextView::computeBaseline()
{
    QTextDocument* doc = document();
    const double padding = doc->documentMargin();
    if (doc->isEmpty())
        return baselineFor(padding, 0, 0);
    const QTextBlock first = doc->begin();
    doc->documentLayout()->documentSize(); // finishes any layout still pending
    // A view never shown has no lines yet: its whole first paragraph stands for the line.
    int lineEnd = first.position() + first.length();
    if (const QTextLayout* layout = first.layout(); layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineAt(0);
        lineEnd = first.position() + line.textStart() + line.textLength();
    }
    // The deepest descender among the fonts of the first line, and the line height of the
    // font that has it.
    float descender = 0;
    double lineHeight = 0;
    for (auto it = first.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || fragment.position() >= lineEnd)
            break;
        const QFont font = fragment.charFormat().font().resolve(doc->defaultFont());
        const QFontMetricsF metrics(font);
        const float d = -static_cast<float>(metrics.descent());
        if (d < descender) {
            descender = d;
            lineHeight = metrics.lineSpacing();
        }
    }
    return baselineFor(padding, lineHeight, descender);
}

void QVTextView::setIsDrawingBaseline(bool drawing)
{
    m_isDrawingBaseline = drawing;
    viewport()->update();
}

void QVTextView::paintEvent(QPaintEvent* event)
{
    OSxTextView::paintEvent(event);
    if (!m_isDrawingBaseline)
        return;
    QPainter painter(viewport());
    const double y = baseline() - 1 - verticalScrollBar()->value();
    LayoutDrawingProperties::drawBaselineGuide(painter, viewport()->width(), y);
}

// Not editable, the view is only a picture of the text: the layout under it gets the clicks
// (the layout designer selects and drags the item) and nothing gets selected.
void QVTextView::mousePressEvent(QMouseEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    OSxTextView::mousePressEvent(event);
}

void QVTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    OSxTextView::mouseDoubleClickEvent(event);
}

void QVTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    OSxTextView::mouseMoveEvent(event);
}

void QVTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    OSxTextView::mouseReleaseEvent(event);
}

void QVTextView::focusInEvent(QFocusEvent* event)
{
    OSxTextView::focusInEvent(event);
    // Sent with the document as sender: the layout designer of this document listens, and
    // controls of other documents' windows do not.
    QVControlSupport::announceFirstResponder(
        m_databaseDocument.data(), m_handlesView, nullptr,
        {{QVWidgetNotifications::textViewKey, QVariant::fromValue(static_cast<QObject*>(this))},
         {QVWidgetNotifications::layoutItemKey,
          QVariant::fromValue(static_cast<QObject*>(m_layoutItemView.data()))}});
}

void QVTextView::insertDate()
{
    textCursor().insertText(DateUtilities::formatShortDate(qv::Scheduler::current().now()));
}

void QVTextView::insertTime()
{
    textCursor().insertText(DateUtilities::formatShortTime(qv::Scheduler::current().now()));
}

void QVTextView::insertDateTime()
{
    textCursor().insertText(DateUtilities::formatShortDateTime(qv::Scheduler::current().now()));
}
