/*
 * Draws a small picture of a label sheet with two widgets: QVLabelPreview paints the background
 * and the paper, and its child QVLabelView paints the numbered labels over it. The preview fits
 * the paper into its own size, insets it and uses the result as the child's frame. The child works
 * its cells out afresh from the shared layout at each painting, but its unit factor is fixed at
 * construction. Setting a layout, painting and resizing keep the child present, absent or moved to
 * match the paper.
 */
#include "printing/labels/QVLabelPreview.h"

#include "printing/labels/LabelSheetGeometry.h"
#include "printing/labels/LabelTemplate.h"

#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/AppKitUtilities.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>
#include <optional>

namespace {

QSizeF labelPreviewPaperSize(const QVFormLayout& layout)
{
    return QVLayoutItem::sizeFromString(layout.pageSize());
}

// Narrows to single precision and turns NaN or an infinity into 0, so one bad length cannot spoil
// all the positions added up from it.
double labelPreviewFloat(double value)
{
    const float f = float(value);
    return std::isfinite(f) ? double(f) : 0.0;
}

} // namespace

// --- QVLabelView ---

QVLabelView::QVLabelView(std::shared_ptr<QVFormLayout> layout, double unitsToPoints, const QRect& frame,
                         QWidget* parent)
    : QWidget(parent), m_layout(std::move(layout)), m_factor(unitsToPoints)
{
    setGeometry(frame);
    // Mouse events pass through to the preview underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool QVLabelView::drawsOvals() const
{
    return m_layout && m_layout->valueForKey(QStringLiteral("labelShape")).toString() == u"ellipse";
}

QList<QVLabelView::Cell> QVLabelView::cells() const
{
    QList<Cell> result;
    if (!m_layout)
        return result;
    const QSizeF paper = labelPreviewPaperSize(*m_layout);
    // Written as negated comparisons so that NaN is refused as well as zero and negative sizes,
    // before the divisions below.
    if (!(paper.width() > 0) || !(paper.height() > 0))
        return result;
    // Points to view units, taken separately for each side because the frame is inset and rounded
    // and need not keep the paper's exact proportions. With 612-point paper in a view 306 wide, sx
    // is 0.5, and a label of 2.625 inches becomes 2.625 * 72 * 0.5 = 94.5 wide.
    const double sx = width() / paper.width();
    const double sy = height() / paper.height();
    const double f = m_factor;
    const double w = labelPreviewFloat(m_layout->labelWidth()) * f * sx;
    const double h = labelPreviewFloat(m_layout->labelHeight()) * f * sy;
    const double x0 = labelPreviewFloat(m_layout->labelLeftMargin()) * f * sx;
    const double y0 = labelPreviewFloat(m_layout->labelTopMargin()) * f * sy;
    const double dx = labelPreviewFloat(m_layout->labelGutterHorizontal()) * f * sx;
    const double dy = labelPreviewFloat(m_layout->labelGutterVertical()) * f * sy;
    const LabelSheetGeometry sheet(*m_layout);
    double y = y0;
    for (int r = 1; r <= sheet.rows(); ++r) {
        double x = x0;
        for (int c = 1; c <= sheet.columns(); ++c) {
            result.append({QRectF(x, y, w, h), sheet.labelNumber(r, c)});
            // The gutter is the gap between labels, so a step is label plus gap: 94.5 plus 4.5 for
            // a gap of 0.125 inches moves 99 to the right.
            x += w + dx;
        }
        y += h + dy;
    }
    return result;
}

// Repeats the font fitting of paintEvent from the same starting font, so a change to one must be
// made in the other. Without cells the result is 0.
double QVLabelView::numberPointSize() const
{
    const QList<Cell> all = cells();
    if (all.isEmpty())
        return 0;
    QFont font = QGuiApplication::font();
    font.setPointSizeF(4);
    return AppKitUtilities::fontSizedForAreaSize(all.first().rect.size(), QStringLiteral("9"), font).pointSizeF();
}

void QVLabelView::paintEvent(QPaintEvent*)
{
    const QList<Cell> all = cells();
    if (all.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = QGuiApplication::font();
    font.setPointSizeF(4);
    // One fitting serves the whole sheet, as the cells share one size. The sample is a single
    // digit, so longer numbers get the same font and simply run wider.
    font = AppKitUtilities::fontSizedForAreaSize(all.first().rect.size(), QStringLiteral("9"), font);
    painter.setFont(font);
    const double half = QFontMetricsF(font).height() * 0.5;
    // The corner radius is in view points, whatever the scale.
    const double radius = m_layout ? labelPreviewFloat(m_layout->labelCornerRadius()) : 0;
    const bool ovals = drawsOvals();
    const QColor stroke = QColor::fromRgbF(0.557f, 0.557f, 0.557f, 1.f);
    for (const Cell& cell : all) {
        QPainterPath path;
        if (ovals)
            path.addEllipse(cell.rect);
        else
            path.addRoundedRect(cell.rect, radius, radius);
        painter.fillPath(path, Qt::white);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
        painter.setPen(Qt::black);
        // The text is aligned to the top of a rectangle that starts half a line above the cell's
        // middle, which centres it vertically. In a cell 40 high with a line height of 10 it
        // starts 15 below the cell's top.
        const QRectF textRect = QRectF(cell.rect.x(), cell.rect.y() + cell.rect.height() * 0.5 - half,
                                       cell.rect.width(), cell.rect.height())
                                    .toAlignedRect();
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, QString::number(cell.number));
    }
}

// --- QVLabelPreview ---

QVLabelPreview::QVLabelPreview(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(120, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void QVLabelPreview::setLabelLayout(std::shared_ptr<QVFormLayout> layout)
{
    m_layout = std::move(layout);
    // The old view cannot be reused, since it takes its layout and factor in the constructor, and
    // ensureLabelView would keep it as long as the pointer is set. Deleting a null pointer is
    // harmless.
    delete m_labelView.data();
    m_labelView = nullptr;
    // Made now rather than while painting, so the first picture of the preview has it.
    ensureLabelView();
    update();
}

// The side with the larger ratio has room to spare and gets the centring offset. For 612 by 792
// paper in a view of 220 by 280 the ratios are about 0.359 and 0.354; the smaller gives a width of
// 216.4, so x is about 1.8 and y is 0. Zero-sized paper leads to infinite ratios and NaN sizes,
// which drawnPaperRect catches.
QRectF QVLabelPreview::scaledPaperRect() const
{
    const QSizeF bounds = size();
    const QSizeF paper = m_layout ? labelPreviewPaperSize(*m_layout) : QSizeF();
    if (paper == bounds)
        return QRectF(QPointF(0, 0), bounds);
    const double wr = bounds.width() / paper.width();
    const double hr = bounds.height() / paper.height();
    const double s = std::min(wr, hr);
    const QSizeF scaled = paper * s;
    if (hr > wr)
        return QRectF(QPointF(0, (bounds.height() - scaled.height()) * 0.5), scaled);
    if (wr > hr)
        return QRectF(QPointF((bounds.width() - scaled.width()) * 0.5, 0), scaled);
    return QRectF(QPointF(0, 0), scaled);
}

std::optional<QRectF> QVLabelPreview::drawnPaperRect() const
{
    // The negated form also turns away a NaN width or height.
    if (!m_layout || !(m_layout->labelWidth() > 0) || !(m_layout->labelHeight() > 0))
        return std::nullopt;
    const QRectF scaled = scaledPaperRect();
    // A missing paper size gives no numbers; the sheet still gets a page to sit on.
    if (!std::isfinite(scaled.x()) || !std::isfinite(scaled.y()) || !std::isfinite(scaled.width()) ||
        !std::isfinite(scaled.height()))
        return QRectF(4, 4, 100, 200);
    // Rounds outwards to whole units, so an x of 1.8 with a width of 216.4 becomes 1 to 219, a
    // width of 218. The inset then leaves 210, starting at 5.
    const QRectF paper = QRectF(scaled.toAlignedRect());
    const double w = paper.width() - 8;
    const double h = paper.height() - 8;
    return QRectF(paper.x() + 4, paper.y() + 4, w, h);
}

QVLabelView* QVLabelPreview::renderLabelPreviewIntoFrame(const QRect& frame)
{
    auto* view = new QVLabelView(m_layout, LabelTemplate::pointsPerUnit(m_layout->labelUnits()), frame, this);
    // Qt keeps a child hidden when it is added to a parent that is already visible, so it has to
    // be shown explicitly.
    view->show();
    return view;
}

// Returns an existing view as it is, without moving it; following a new size is left to
// resizeEvent.
QVLabelView* QVLabelPreview::ensureLabelView()
{
    const auto paper = drawnPaperRect();
    if (!paper)
        return nullptr;
    if (!m_labelView)
        m_labelView = renderLabelPreviewIntoFrame(paper->toAlignedRect());
    return m_labelView;
}

void QVLabelPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Midlight));
    painter.setPen(QPen(QColor(Qt::lightGray), 2));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    const auto paper = drawnPaperRect();
    if (!paper) {
        // The layout can lose its label size after the view was made. The child is then removed,
        // or it would stay on top of the empty background.
        delete m_labelView.data();
        m_labelView = nullptr;
        return;
    }
    painter.fillRect(*paper, QColor::fromRgbF(0.98f, 0.98f, 0.98f, 1.f));
    painter.setPen(QPen(QColor(Qt::darkGray), 1));
    painter.drawRect(*paper);
    // Covers a layout that had no label size when it was set and has gained one since.
    ensureLabelView();
}

void QVLabelPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The sheet follows the paper to its new size.
    if (m_labelView) {
        if (const auto paper = drawnPaperRect())
            m_labelView->setGeometry(paper->toAlignedRect());
    }
}
