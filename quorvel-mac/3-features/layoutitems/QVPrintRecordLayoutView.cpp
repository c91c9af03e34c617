#include "layoutitems/QVPrintRecordLayoutView.h"

#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Layout geometry is stored in single precision: a hair past a page's end is on the page.
constexpr double kPrintLayoutTolerance = 0.01;
// However tall a damaged or hostile layout claims an item to be, one record prints on at most
// this many pages of it.
constexpr qsizetype kPrintLayoutMaxPages = 500;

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
    setupLayout();
}

QVPrintRecordLayoutView::~QVPrintRecordLayoutView() = default;

std::shared_ptr<PrintedRecordLayout>
QVPrintRecordLayoutView::make(std::shared_ptr<QVForm> form, std::shared_ptr<QVFormEntry> record,
                              std::shared_ptr<QVFormLayout> layout, const QRectF& frame,
                              bool showBorders, QVDatabaseDocument* document)
{
    return std::make_shared<QVPrintRecordLayoutView>(
        std::move(form), std::move(record), std::move(layout), frame, showBorders, document);
}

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
        if (m_layoutItemViews.at(i)->className() == u"NoteFieldLayoutItem")
            m_layoutItemViews.at(i)->setViewTag(int(i));
    }
}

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
    painter.setClipRect(QRectF(QPointF(0, 0), rect.size()), Qt::IntersectClip);
    paintItems(painter, QRectF(QPointF(0, 0), rect.size()), std::nullopt);
    painter.restore();
}

void QVPrintRecordLayoutView::drawBand(QPainter& painter, const QPointF& at, double fromY, double height)
{
    painter.save();
    painter.translate(at.x(), at.y() - fromY);
    // The layout's colour fills the whole page, the frame's size, even where the band ends
    // above the page's end. Each item clips itself: a whole item is not cut by the band, only
    // the slices of one taller than a page are.
    paintItems(painter, QRectF(0, fromY, m_frame.width(), std::max(height, m_frame.height())),
               std::make_pair(fromY, fromY + height));
    painter.restore();
}

void QVPrintRecordLayoutView::paintItems(QPainter& painter, const QRectF& page,
                                         const std::optional<std::pair<double, double>>& band)
{
    // The colour the user chose for the layout; the screen's default grey prints as white paper.
    if (const QColor paper = m_layout ? m_layout->printedBackgroundColour() : QColor();
        paper.isValid())
        painter.fillRect(page.adjusted(0, 1, 0, -1), paper);

    LayoutPaintContext context;
    context.printing = true;
    context.showBorders = m_showBorders;
    context.alternatingRows = m_alternatingRowBackground;
    context.record = m_record;
    context.palette = QGuiApplication::palette();
    for (LayoutItemView* item : paintOrder()) {
        const QRectF bounds = item->bounds();
        QRectF clip = item->drawingBounds();
        if (band) {
            // An item belongs to the band it begins in; only one taller than a page crosses
            // into others, and there it is drawn in the slice each band shows.
            const bool begins = bounds.top() >= band->first && bounds.top() < band->second;
            const bool continues = bounds.top() < band->first && bounds.bottom() > band->first;
            if (!begins && !continues)
                continue;
            if (continues || bounds.bottom() > band->second + kPrintLayoutTolerance)
                clip &= QRectF(page.left(), band->first, page.width(), band->second - band->first);
        }
        if (auto* field = dynamic_cast<FieldLayoutItem*>(item))
            field->setShowBorders(m_showBorders);
        if (!item->isFieldItem())
            item->setFormEntry(m_record);
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        item->paint(painter, context);
        painter.restore();
    }
}

QList<double> QVPrintRecordLayoutView::pageTops(double pageHeight) const
{
    QList<QRectF> items;
    double bottom = 0;
    for (const auto& view : m_layoutItemViews) {
        const QRectF bounds = view->bounds();
        if (!std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom()))
            continue;
        items.append(bounds);
        bottom = std::max(bottom, bounds.bottom());
    }
    QList<double> tops{0};
    if (!(pageHeight > 0) || !std::isfinite(pageHeight))
        return tops;
    const auto hasItemIn = [&](double top, double end) {
        return std::any_of(items.cbegin(), items.cend(), [&](const QRectF& r) {
            return (r.top() >= top && r.top() < end) || (r.top() < top && r.bottom() > top);
        });
    };
    double top = 0;
    while (top + pageHeight < bottom - kPrintLayoutTolerance && tops.size() < kPrintLayoutMaxPages) {
        double end = top + pageHeight;
        // An item the page's end would cut and that fits on a page starts the next page; moving
        // the end up may cut another such item, which then goes too.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRectF& r : items) {
                if (r.top() > top && r.top() < end && r.bottom() > end + kPrintLayoutTolerance &&
                    r.height() <= pageHeight + kPrintLayoutTolerance) {
                    end = r.top();
                    moved = true;
                }
            }
        }
        top = end;
        // Pages with nothing on them are skipped, whole pages at a time, so the pages after
        // keep the places the layout gives their items.
        if (!hasItemIn(top, top + pageHeight)) {
            double next = bottom;
            for (const QRectF& r : items)
                if (r.top() >= top)
                    next = std::min(next, r.top());
            top += std::floor((next - top) / pageHeight) * pageHeight;
        }
        if (hasItemIn(top, top + pageHeight))
            tops.append(top);
    }
    return tops;
}
