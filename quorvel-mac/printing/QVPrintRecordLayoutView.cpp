/*
 * Prints one record through a layout by turning the layout's items into views and painting them
 * with a QPainter. The constructor takes the shared form, record and layout and builds the views
 * at once, so drawing only reads that list. Each draw call asks paintOrder() for the stacking,
 * moves the origin to the target rectangle and paints every item inside its own clip. The record
 * reaches field items during setup and the other items just before they are painted.
 */
#include "printing/QVPrintRecordLayoutView.h"

#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

namespace {

// Tells lines apart by class name, which paintOrder() uses to put them in a pass of their own.
bool printLayoutIsLine(const LayoutItemView& item)
{
    return item.className() == u"LineLayoutItem";
}

} // namespace

QVPrintRecordLayoutView::QVPrintRecordLayoutView(std::shared_ptr<QVForm> form,
                                                 std::shared_ptr<QVFormEntry> record,
                                                 std::shared_ptr<QVFormLayout> layout,
                                                 const QRectF& frame, bool showBorders,
                                                 QVDatabaseDocument* document)
    : m_form(std::move(form)), m_record(std::move(record)), m_layout(std::move(layout)),
      m_document(document), m_frame(frame), m_showBorders(showBorders)
{
    // Runs last because it reads m_layout, m_record and m_document, which the initialiser list has
    // filled by now.
    setupLayout();
}

QVPrintRecordLayoutView::~QVPrintRecordLayoutView() = default;

// Without a layout the list of views stays empty, and a draw paints no items. An item for which
// the factory returns no view is skipped.
void QVPrintRecordLayoutView::setupLayout()
{
    if (!m_layout)
        return;
    for (const auto& item : m_layout->layoutItems()) {
        auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, m_document);
        if (!view)
            continue;
        view->setIsPrinting(true);
        view->setLayout(m_layout);
        if (view->isFieldItem())
            view->setFormEntry(m_record);
        m_layoutItemViews.append(view);
    }
    // Note items are found again by their place on the layout.
    for (qsizetype i = 0; i < m_layoutItemViews.size(); ++i) {
        // The tag is the index in m_layoutItemViews, so it is set only after the list is complete.
        if (m_layoutItemViews.at(i)->className() == u"NoteFieldLayoutItem")
            m_layoutItemViews.at(i)->setViewTag(int(i));
    }
}

// Goes backwards, so the first item of the layout is painted after the later ones and lies on top
// of them; lines follow in a second pass, above everything else. Items A, line, B come out as B,
// A, line. The pointers are borrowed: m_layoutItemViews still owns the views.
QList<LayoutItemView*> QVPrintRecordLayoutView::paintOrder() const
{
    QList<LayoutItemView*> order;
    for (qsizetype i = m_layoutItemViews.size() - 1; i >= 0; --i) {
        if (!printLayoutIsLine(*m_layoutItemViews.at(i)))
            order.append(m_layoutItemViews.at(i).get());
    }
    for (qsizetype i = m_layoutItemViews.size() - 1; i >= 0; --i) {
        if (printLayoutIsLine(*m_layoutItemViews.at(i)))
            order.append(m_layoutItemViews.at(i).get());
    }
    return order;
}

void QVPrintRecordLayoutView::drawRecordUseBounds(QPainter& painter, bool useBounds,
                                                  const QRectF& rect)
{
    Q_UNUSED(useBounds);
    painter.save();
    painter.translate(rect.topLeft());
    // Set after the translation, so the clip starts at the new origin. Intersecting keeps any
    // narrower clip the caller has set.
    painter.setClipRect(QRectF(QPointF(0, 0), rect.size()), Qt::IntersectClip);
    // The layout's own colour, as the designer shows it on paper.
    if (m_layout && !m_layout->selectedTheme().isEmpty())
        painter.fillRect(QRectF(QPointF(0, 0), rect.size()).adjusted(0, 1, 0, -1),
                         m_layout->selectedThemeColor());

    LayoutPaintContext context;
    context.printing = true;
    context.showBorders = m_showBorders;
    context.alternatingRows = m_alternatingRowBackground;
    context.record = m_record;
    context.palette = QGuiApplication::palette();
    for (LayoutItemView* item : paintOrder()) {
        if (auto* field = dynamic_cast<FieldLayoutItem*>(item))
            field->setShowBorders(m_showBorders);
        if (!item->isFieldItem())
            item->setFormEntry(m_record);
        // Saved and restored around each item; otherwise the clips would add up and an item could
        // paint only where it overlaps all those before it.
        painter.save();
        painter.setClipRect(item->drawingBounds(), Qt::IntersectClip);
        item->paint(painter, context);
        painter.restore();
    }
    painter.restore();
}
