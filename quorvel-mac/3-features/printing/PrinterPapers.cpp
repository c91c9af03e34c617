/*
 * Builds the list of papers for one printer as plain maps: the installed source supplies the
 * printer's papers, the application defaults supply the custom ones, and both pass through
 * entryForPaper() so that sizes and margins have one form. The source sits in a single
 * function-local static that the other lookups reach through source().
 */
#include "printing/PrinterPapers.h"

#include "foundation/ApplicationDefaults.h"

#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <algorithm>

namespace {

std::shared_ptr<PrinterPaperSource>& installedPaperSource()
{
    static std::shared_ptr<PrinterPaperSource> source;
    return source;
}

const QString kPaperName = QStringLiteral("paper_name");
const QString kLocalisedPaperName = QStringLiteral("localised_paper_name");
const QString kPaperSize = QStringLiteral("paper_size");
const QString kPrintableMargins = QStringLiteral("printable_margins");

// Going through float drops digits: a stored 595.276 comes back as about 595.276001, so the result
// should not be compared exactly with the stored double.
double customPaperNumber(const QVariantMap& paper, const char* key)
{
    // Read in single precision, as the printing panel stores them; a missing number is 0.
    return double(float(paper.value(QString::fromLatin1(key)).toDouble()));
}

} // namespace

// The system source is created on first use, which is also how installing null returns to it: the
// next call finds the slot empty. The caller's shared pointer keeps its source alive even if
// setSource() replaces it meanwhile.
std::shared_ptr<PrinterPaperSource> PrinterPapers::source()
{
    auto& installed = installedPaperSource();
    if (!installed)
        installed = std::make_shared<SystemPrinterPaperSource>();
    return installed;
}

void PrinterPapers::setSource(std::shared_ptr<PrinterPaperSource> source)
{
    installedPaperSource() = std::move(source);
}

QStringList PrinterPapers::printerNames()
{
    return source()->printerNames();
}

QVariantMap PrinterPapers::entryForPaper(const PrinterPaper& paper)
{
    QVariantMap entry;
    entry.insert(kPaperName, paper.key);
    entry.insert(kLocalisedPaperName, paper.name);
    entry.insert(kPaperSize, paper.size);
    // A 595 by 842 paper with margins of 18 on each side gives the origin (18, 18) and the size
    // 559 by 806.
    entry.insert(kPrintableMargins,
                 QRectF(paper.left, paper.top, paper.size.width() - paper.left - paper.right,
                        paper.size.height() - paper.top - paper.bottom));
    return entry;
}

QVariantList PrinterPapers::paperSizesAndNamesForPrinter(const QString& printerName)
{
    QVariantList result;
    const auto papers = source();
    // The loop passes on the source's own spelling of the name, because papersOfPrinter() wants it
    // exact. The first match ends the search, so names that differ only in case do not mix their
    // papers.
    for (const QString& name : papers->printerNames()) {
        if (name.compare(printerName, Qt::CaseInsensitive) != 0)
            continue;
        for (const PrinterPaper& paper : papers->papersOfPrinter(name))
            result.append(entryForPaper(paper));
        break;
    }

    QVariantList custom;
    const QVariantMap stored =
        qv::ApplicationDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("custom-papers"));
    for (const QVariant& value : stored) {
        const QVariantMap paper = value.toMap();
        PrinterPaper made;
        made.size = QSizeF(customPaperNumber(paper, "width"), customPaperNumber(paper, "height"));
        made.left = customPaperNumber(paper, "left");
        made.top = customPaperNumber(paper, "top");
        made.right = customPaperNumber(paper, "right");
        made.bottom = customPaperNumber(paper, "bottom");
        QVariantMap entry = entryForPaper(made);
        // entryForPaper() has just written the empty key and name of `made`, so both come out
        // before a real name goes in.
        entry.remove(kPaperName);
        entry.remove(kLocalisedPaperName);
        // A paper without a name has neither name key.
        if (const QString name = paper.value(QStringLiteral("name")).toString(); !name.isEmpty()) {
            entry.insert(kPaperName, name);
            entry.insert(kLocalisedPaperName, name);
        }
        custom.append(entry);
    }
    // A missing name reads as an empty string, so nameless papers come first. The comparison goes
    // by character code, which puts "Zeta" before "alpha", and papers of equal name keep the order
    // of the stored map.
    std::stable_sort(custom.begin(), custom.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(kPaperName).toString() < b.toMap().value(kPaperName).toString();
    });
    result.append(custom);
    return result;
}

QStringList SystemPrinterPaperSource::printerNames() const
{
    return QPrinterInfo::availablePrinterNames();
}

QList<PrinterPaper> SystemPrinterPaperSource::papersOfPrinter(const QString& name) const
{
    QList<PrinterPaper> papers;
    const QPrinterInfo printer = QPrinterInfo::printerInfo(name);
    if (printer.isNull())
        return papers;
    // The printer's own printable area for each paper comes through a printer set to it; one
    // that cannot be opened leaves the quarter inch all round that desktop drivers commonly
    // keep.
    QPrinter device(printer, QPrinter::HighResolution);
    const bool opened = device.isValid();
    for (const QPageSize& size : printer.supportedPageSizes()) {
        PrinterPaper paper;
        paper.key = size.key();
        paper.name = size.name();
        paper.size = size.size(QPageSize::Point);
        // Sizes here are in points, 72 to the inch, so 18 is the quarter inch. It stays in place
        // for a paper the device refuses.
        paper.left = paper.top = paper.right = paper.bottom = 18;
        if (opened && device.setPageSize(size)) {
            // The layout is a copy: changing its units converts the minimum margins to points and
            // leaves the device as it was.
            QPageLayout layout = device.pageLayout();
            layout.setUnits(QPageLayout::Point);
            const QMarginsF margins = layout.minimumMargins();
            paper.left = margins.left();
            paper.top = margins.top();
            paper.right = margins.right();
            paper.bottom = margins.bottom();
        }
        papers.append(paper);
    }
    return papers;
}
