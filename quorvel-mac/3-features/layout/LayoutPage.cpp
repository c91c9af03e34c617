/*
 * Works out a layout's page in whole points and keeps the printer and paper choice in step with
 * the layout. setLayout() drops what belonged to the previous layout, and load() then reads the
 * new one. The select methods go the other way: they take a choice, write it to the layout and
 * save it. Paper and label pages are sized by setupForPaper(), reached through setupPageSize(),
 * while a screen page is left for fitScreenLayout(). The selected printer name or paper index must
 * be set before selectPrinter() or selectPaperSize() is called.
 */
#include "layout/LayoutPage.h"

#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "printing/PrinterPapers.h"
#include "foundation/QVError.h"

#include <cmath>

namespace {

const QString kLayoutPagePaperName = QStringLiteral("paper_name");
const QString kLayoutPagePaperSize = QStringLiteral("paper_size");

// The step through float drops tiny excesses before rounding up: 612.000001 becomes 612, where a
// plain ceil would give 613. A real fraction still counts, so 595.2 gives 596.
int roundedUpSinglePrecision(double points)
{
    return int(std::ceil(double(float(points))));
}

// The text form in which a page size is given to the layout, such as {612, 792}; load() reads the
// stored size back with sizeFromString().
QString sizeText(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

} // namespace

double LayoutPage::pointsPerLabelUnit(const QString& units)
{
    return units == u"inches" ? 72.0 : double(float(72.0 / 25.4));
}

std::optional<LayoutPage::Setup> LayoutPage::setupForPaper(const QVFormLayout& layout,
                                                           const QVariantMap& paper)
{
    // Required for labels too, although their size comes from the layout and not from the paper.
    const QVariant sizeValue = paper.value(kLayoutPagePaperSize);
    if (!sizeValue.isValid())
        return std::nullopt;
    Setup setup;
    // A label 2 by 1 inches gives a page of 144 by 72. Orientation plays no part here.
    if (layout.layoutTarget() == u"labels") {
        const double factor = pointsPerLabelUnit(layout.labelUnits());
        const double width = double(float(layout.labelWidth())) * factor;
        const double height = double(float(layout.labelHeight())) * factor;
        setup.size = QSize(roundedUpSinglePrecision(width), roundedUpSinglePrecision(height));
        setup.viewShape = layout.valueForKey(QStringLiteral("labelShape")).toString();
        return setup;
    }
    QSizeF size = sizeValue.toSizeF();
    // Only the page is turned: a 612 by 792 paper gives a page 792 wide and 612 high, and the
    // entry keeps its own size.
    if (layout.orientation() == u"landscape")
        size.transpose();
    setup.size = QSize(roundedUpSinglePrecision(size.width()), roundedUpSinglePrecision(size.height()));
    return setup;
}

LayoutPage::Fit LayoutPage::fitScreenLayout(const QSizeF& view, const QRectF& itemsBounds,
                                            bool inspectorShown, double textStripHeight)
{
    // Each direction is judged on its own, and an exact fit does not count as too big. In a pane
    // of 800 by 600, items reaching 900 across and 400 down need 950 by 500, so the page is 950 by
    // 600 and follows only the pane's height.
    const QSizeF needed(itemsBounds.right() + 50, itemsBounds.bottom() + 100);
    const bool wider = needed.width() > view.width();
    const bool taller = needed.height() > view.height();
    Fit fit;
    if (wider && taller) {
        fit.size = needed;
    } else if (taller) {
        fit.size = QSizeF(view.width(), needed.height());
        fit.resizesWidth = true;
    } else if (wider) {
        fit.size = QSizeF(needed.width(), view.height());
        fit.resizesHeight = true;
    } else {
        fit.size = QSizeF(view.width() + 2 + (inspectorShown ? 270 : 0), view.height() - textStripHeight);
        fit.resizesWidth = fit.resizesHeight = true;
    }
    return fit;
}

LayoutPage::LayoutPage(std::shared_ptr<QVFormLayout> layout) : m_layout(std::move(layout)) {}

void LayoutPage::setLayout(std::shared_ptr<QVFormLayout> layout)
{
    m_layout = std::move(layout);
    // load() fills these only when it finds a printer or a matching paper, so values left here
    // would show the previous layout's papers or label shape. The printer name is not cleared;
    // load() replaces it for a layout that is not a screen one.
    m_selectedPageSizes.clear();
    m_selectedPaperSize.clear();
    m_selectedPaperSizeIndex = 0;
    m_pageSize = QSize();
    m_viewShape.clear();
}

// No layout, or one without a target, counts as a screen layout.
bool LayoutPage::isScreen() const
{
    return !m_layout || m_layout->layoutTarget() == u"screen" || m_layout->layoutTarget().isEmpty();
}

void LayoutPage::load()
{
    m_printerNames = PrinterPapers::printerNames();
    if (!m_layout)
        return;
    // The starting value, kept for a screen layout and when no paper below gives a page.
    const QSizeF stored = QVLayoutItem::sizeFromString(m_layout->pageSize());
    m_pageSize = QSize(int(std::ceil(stored.width())), int(std::ceil(stored.height())));
    if (isScreen()) {
        m_orientationEnabled = false;
        m_printerChoiceEnabled = false;
        return;
    }
    m_orientationEnabled = true;
    m_printerChoiceEnabled = true;
    m_selectedPrinterName = m_layout->printerName();
    if (!m_selectedPrinterName.isEmpty())
        m_selectedPageSizes = PrinterPapers::paperSizesAndNamesForPrinter(m_selectedPrinterName);
    bool found = false;
    for (int i = 0; i < m_selectedPageSizes.size(); ++i) {
        const QVariantMap entry = m_selectedPageSizes.at(i).toMap();
        if (entry.value(kLayoutPagePaperName).toString() == m_layout->pageSizeName()) {
            m_selectedPaperSize = entry;
            m_selectedPaperSizeIndex = i;
            // The loop runs on after a match, so if several papers share the name the last one is
            // selected. Once one of them has given a page, `found` stays true.
            found = setupPageSize(entry) || found;
        }
    }
    // Without that printer here the stored paper still gives the page, turned or a label.
    if (!found)
        setupStoredPageSize();
}

bool LayoutPage::setupStoredPageSize()
{
    if (!m_layout)
        return false;
    const QSizeF stored = QVLayoutItem::sizeFromString(m_layout->pageSize());
    // An unreadable or zero size is refused, which leaves the current page alone.
    if (!stored.isValid() || stored.isEmpty())
        return false;
    // Wrapped as a paper entry so that orientation and label size are applied as for a printer's
    // own paper.
    return setupPageSize({{kLayoutPagePaperSize, stored}});
}

bool LayoutPage::setupPageSize(const QVariantMap& paper)
{
    if (!m_layout)
        return false;
    const auto setup = setupForPaper(*m_layout, paper);
    if (!setup)
        return false;
    m_pageSize = setup->size;
    m_viewShape = setup->viewShape;
    return true;
}

bool LayoutPage::selectPrinter(QVError* error)
{
    if (!m_layout)
        return false;
    const QVariantList papers = PrinterPapers::paperSizesAndNamesForPrinter(m_selectedPrinterName);
    if (papers.isEmpty())
        return false;
    m_selectedPageSizes = papers;
    m_layout->setPrinterName(m_selectedPrinterName);
    // The printer is saved before a paper is chosen, and selectPaperSize() saves again with the
    // paper. If this save fails, the paper index and the page stay as they were.
    if (!m_layout->save(error))
        return false;
    m_selectedPaperSizeIndex = 0;
    return selectPaperSize(error);
}

bool LayoutPage::selectPaperSize(QVError* error)
{
    if (!m_layout || m_selectedPaperSizeIndex < 0 || m_selectedPaperSizeIndex >= m_selectedPageSizes.size())
        return false;
    m_selectedPaperSize = m_selectedPageSizes.at(m_selectedPaperSizeIndex).toMap();
    setupPageSize(m_selectedPaperSize);
    m_layout->setPageSizeName(m_selectedPaperSize.value(kLayoutPagePaperName).toString());
    // The paper's own size is stored, not the turned page. setupForPaper() applies the orientation
    // each time, so storing a turned size would turn it twice.
    if (const QVariant size = m_selectedPaperSize.value(kLayoutPagePaperSize); size.isValid())
        m_layout->setPageSize(sizeText(size.toSizeF()));
    return m_layout->save(error);
}

// Any other segment changes nothing in the layout but still saves it.
bool LayoutPage::selectLayoutTarget(int segment, QVError* error)
{
    if (!m_layout)
        return false;
    if (segment == 0) {
        // The printer name is dropped with the paper page. The empty page size tells the host to
        // fit the page itself.
        m_layout->setLayoutTarget(QStringLiteral("screen"));
        m_layout->setPrinterName(QString());
        m_printerChoiceEnabled = false;
        m_pageSize = QSize();
        m_orientationEnabled = false;
    } else if (segment == 1 || segment == 2) {
        const bool labels = segment == 2;
        // Set before setupPageSize() below, which reads the target to choose between a label and a
        // sheet of paper.
        m_layout->setLayoutTarget(labels ? QStringLiteral("labels") : QStringLiteral("printer"));
        m_printerChoiceEnabled = true;
        m_printerNames = PrinterPapers::printerNames();
        if (!m_printerNames.isEmpty()) {
            const QVariantList papers = PrinterPapers::paperSizesAndNamesForPrinter(m_printerNames.first());
            // A printer without papers keeps the page and the layout as they are.
            if (!papers.isEmpty()) {
                m_selectedPrinterName = m_printerNames.first();
                m_selectedPageSizes = papers;
                m_selectedPaperSizeIndex = 0;
                m_selectedPaperSize = papers.first().toMap();
                m_layout->setPrinterName(m_selectedPrinterName);
                // A label sheet keeps the paper its template named.
                if (!labels)
                    m_layout->setPageSizeName(m_selectedPaperSize.value(kLayoutPagePaperName).toString());
                // For labels the paper only has to carry a size; the page comes from the label's
                // width and height.
                setupPageSize(m_selectedPaperSize);
                m_orientationEnabled = true;
            }
        }
    }
    return m_layout->save(error);
}
