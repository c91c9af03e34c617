/*
 * Draws records as field boxes onto PDF pages, measuring in points from the paper's top left.
 * write() gives PrintRows::savePdf a callback that draws into the device it receives, and a page
 * count comes back only when the save succeeded too. While drawing, one running position `y` moves
 * down the page, and starting a page puts it back at the top margin. Each box is placed by
 * comparing its height with the space left below `y`.
 */
#include "printing/RecordDetailsPdf.h"

#include "printing/PrintRowSupport.h"
#include "printing/QVPrintRecordDetailsView.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "foundation/QVError.h"

#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

namespace {

// Points left between two records; the boxes of one record follow each other without a gap.
constexpr double kRecordDetailsGap = 12;

std::optional<int> recordDetailsDrawPages(QIODevice& device, const std::shared_ptr<QVForm>& form,
                             const std::shared_ptr<QVSearch>& search,
                             const QList<std::shared_ptr<QVFormEntry>>& records, QVDatabaseDocument* document,
                             const RecordDetailsPdf::Options& options);

} // namespace

QPageSize RecordDetailsPdf::defaultPaper()
{
    // Only the US imperial system gives Letter; a locale with the UK imperial system gets A4.
    return QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                : QPageSize::A4);
}

std::optional<int> RecordDetailsPdf::write(const QString& path, const std::shared_ptr<QVForm>& form,
                                           const std::shared_ptr<QVSearch>& search,
                                           const QList<std::shared_ptr<QVFormEntry>>& records,
                                           QVDatabaseDocument* document, const Options& options,
                                           QVError* error)
{
    std::optional<int> pages;
    const bool saved = PrintRows::savePdf(
        path, QStringLiteral("RecordDetailsPdf"),
        [&](QIODevice& device) {
            // The count leaves through the captured `pages`, since the callback itself can only
            // report success or failure.
            pages = recordDetailsDrawPages(device, form, search, records, document, options);
            return pages.has_value();
        },
        error);
    return saved ? pages : std::nullopt;
}

namespace {

// The pages drawn into `device`; their count, or nothing when the writer failed.
std::optional<int> recordDetailsDrawPages(QIODevice& device, const std::shared_ptr<QVForm>& form,
                             const std::shared_ptr<QVSearch>& search,
                             const QList<std::shared_ptr<QVFormEntry>>& records, QVDatabaseDocument* document,
                             const RecordDetailsPdf::Options& options)
{
    QPdfWriter writer(&device);
    // One unit is one point: the rows and boxes measure in points.
    writer.setResolution(72);
    writer.setPageSize(options.paper);
    // The writer gets no margins because `area` applies them; the painter's origin is then the
    // paper's corner. Page setup has to come before painter.begin(), which opens the first page
    // with it.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setTitle(options.title);
    writer.setCreator(QStringLiteral("Quorvel"));
    QPainter painter;
    if (!painter.begin(&writer))
        return std::nullopt;
    const QSizeF page = options.paper.size(QPageSize::Point);
    const QRectF area = QRectF(QPointF(0, 0), page).marginsRemoved(options.margins);
    auto pictures = std::make_shared<PrintRows::ImageCache>();
    // begin() has already opened a page, so the count starts at 1 and stays there when nothing is
    // drawn.
    int pages = 1;
    double y = area.top();
    auto newPage = [&] {
        writer.newPage();
        ++pages;
        y = area.top();
    };

    const auto fields = form ? form->fields() : PrintRows::FieldList();
    bool firstRecord = true;
    for (const auto& record : records) {
        if (!record)
            continue;
        if (!firstRecord)
            y += kRecordDetailsGap;
        firstRecord = false;
        for (const auto& field : fields) {
            if (!field || field->hideField())
                continue;
            // The top is 0 because drawPart gets the place on the page; only the width and height
            // of the area matter here.
            QVPrintRecordDetailsView box(form, search, record, field, QRectF(area.left(), 0, area.width(), area.height()),
                                         document);
            box.setImageCache(pictures);
            const double height = box.frame().height();
            // A box that does not fit the rest of the page starts the next one, unless the page
            // is still empty: then it is taller than a page and goes on in bands.
            if (y + height > area.bottom() && y > area.top())
                newPage();
            double from = 0;
            // On Letter with 36 point margins the area runs from 36 to 756. A box 1000 high whose
            // last whole line ends at 710 draws 710 here, then the remaining 290 on the next page,
            // leaving `y` at 326. The loop relies on pageBreakBefore returning a position beyond
            // `from`.
            while (height - from > area.bottom() - y) {
                // Ends at a whole line, so no line is printed half on each page.
                const double band = box.pageBreakBefore(from, from + area.bottom() - y) - from;
                box.drawPart(painter, QPointF(area.left(), y), from, band);
                from += band;
                newPage();
            }
            box.drawPart(painter, QPointF(area.left(), y), from, height - from);
            y += height - from;
        }
    }
    if (!painter.end())
        return std::nullopt;
    return pages;
}

} // namespace
