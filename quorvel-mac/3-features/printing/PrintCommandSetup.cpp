/*
 * Fills a QVPrintInfo, and the column widths kept in the fields, before a form prints. The
 * functions share no state: what one leaves in the info is what the next one reads. That makes
 * order matter, because applyFieldWidths divides up the paper width it finds and applyModeMargins
 * looks at options already stored there. applyLayoutPrinter hands a label layout on to
 * applyLabelSheetPaper last, so the size of a label sheet overrides the paper and orientation set
 * before it.
 */
#include "printing/PrintCommandSetup.h"

#include "printing/PrinterPapers.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include <cmath>

namespace PrintCommandSetup {

StartingPrintInfo printInfoForForm(const std::shared_ptr<QVUserDefaults>& settings, const QString& formID)
{
    // Missing settings, an empty form ID and data that does not unarchive all end at the shared
    // info.
    if (settings && !formID.isEmpty())
        if (auto stored = QVPrintInfo::unarchive(settings->dataForKey(QVPrintInfo::settingsKey(formID))))
            return {std::make_shared<QVPrintInfo>(*stored), false};
    return {std::make_shared<QVPrintInfo>(QVPrintInfo::shared()), true};
}

double applyFieldWidths(const QList<std::shared_ptr<QVField>>& fields, const QVPrintInfo& info)
{
    const QString widthKey = QStringLiteral("printColumnWidth");
    const double paperWidth = info.paperSize().width();
    QStringList chosen;
    for (const QVariant& id : info.dictionary().value(PrintOptionKeys::fields).toList())
        chosen.append(id.toString());
    qsizetype printed = 0;
    // A stored list overrules the selection the fields came with and rewrites it; an empty or
    // missing list leaves the selection alone and only counts it.
    if (!chosen.isEmpty()) {
        for (const auto& field : fields) {
            field->setIsSelected(chosen.contains(field->documentID()));
            const QVariant width = field->valueForKey(widthKey);
            // A missing width reads as 0, so it becomes 50 here, as does a width up to 9.
            if (width.toInt() <= 9)
                field->setValueForKey(widthKey, 50);
        }
        printed = chosen.size();
    } else {
        for (const auto& field : fields)
            if (field->isSelected() && field->fieldType() != u"section" &&
                !field->valueForKey(QStringLiteral("printColumnHidden")).toBool())
                ++printed;
    }
    double total = 0;
    for (const auto& field : fields) {
        if (field->fieldType() == u"section")
            continue;
        // On paper 612 points wide with four printed columns, a column without a width gets 612 /
        // 4 = 153.
        if (field->valueForKey(widthKey).toInt() <= 1)
            // With no printed field the one column takes the paper's width, never a division
            // by zero.
            field->setValueForKey(widthKey, printed > 0 ? paperWidth / double(printed) : paperWidth);
        if (field->isSelected())
            total += field->valueForKey(widthKey).toInt();
    }
    return total;
}

void applyPagination(QVPrintInfo& info)
{
    info.setHorizontalPagination(QVPrintInfo::Pagination::Fit);
    info.setVerticalPagination(QVPrintInfo::Pagination::Automatic);
    info.setHorizontallyCentered(false);
    info.setVerticallyCentered(false);
    info.setScalingFactor(1.0);
}

void applyLayoutPrinter(QVPrintInfo& info, const QVFormLayout* layout)
{
    if (!layout)
        return;
    const QString printer = layout->printerName();
    // A printer the printing system does not know keeps the current printer and paper.
    if (!printer.isEmpty() && printer != u"screen" &&
        PrinterPapers::printerNames().contains(printer, Qt::CaseInsensitive)) {
        info.setPrinterName(printer);
        if (!layout->pageSizeName().isEmpty())
            info.setPaperName(layout->pageSizeName());
    }
    const QString orientation = layout->orientation();
    if (orientation == u"landscape")
        info.setOrientation(QPageLayout::Landscape);
    else if (orientation == u"portrait")
        info.setOrientation(QPageLayout::Portrait);
    // Labels are placed from the edges of their own sheet: printed on any other paper they
    // would land off the labels or off the page, whichever printer is chosen or known.
    if (layout->layoutTarget() == u"labels")
        applyLabelSheetPaper(info, *layout);
}

void applyLabelSheetPaper(QVPrintInfo& info, const QVFormLayout& layout)
{
    const QSizeF sheet = QVLayoutItem::sizeFromString(layout.pageSize());
    if (sheet.width() > 0 && sheet.height() > 0) {
        // The sheet as it lies under the labels: a wide one is a landscape page of the
        // upright paper, which a standard size then names.
        const bool landscape = sheet.width() > sheet.height();
        // A 792 by 612 sheet is turned to 612 by 792, which is exactly US Letter, and the page is
        // then set to landscape. A size that matches no standard stays a custom one.
        info.setPaper(QPageSize(landscape ? sheet.transposed() : sheet, QPageSize::Point, QString(),
                                QPageSize::ExactMatch));
        info.setOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        return;
    }
    // Reached only without a usable size. The names are tried in order until setPaperName accepts
    // one; the orientation stays as it was.
    for (const QString& name : {layout.valueForKey(QStringLiteral("labelPageSizeName")).toString(), layout.pageSizeName()})
        if (!name.isEmpty() && info.setPaperName(name))
            return;
}

void applyModeMargins(QVPrintInfo& info, const QVFormLayout* layout)
{
    // Table mode is tested first, so it keeps its margins even when a layout is given. The order
    // is left, top, right, bottom: the top is 75 with the form name option on and 55 without.
    if (info.dictionary().value(PrintOptionKeys::layout).toString() == u"table")
        info.setMargins(QMarginsF(36, info.boolOption(PrintOptionKeys::formName) ? 75 : 55, 36, 54));
    else if (layout)
        info.setMargins(QMarginsF(0, 0, 0, 0));
    else
        info.setMargins(QMarginsF(36, 55, 36, 36));
}

QString jobTitle(const QVFormLayout* layout, const QVSearch* search, const QVForm* form)
{
    // The first object that exists decides, even when its name is empty.
    if (layout)
        return layout->name();
    if (search)
        return search->name();
    return form ? form->name() : QString();
}

} // namespace PrintCommandSetup
