#pragma once

#include "printing/QVPrintInfo.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class QVField;
class QVForm;
class QVFormLayout;
class QVSearch;
class QVUserDefaults;

// The steps of the print command that need no window: the starting print info of a form, the
// printed fields and their widths, the printer, paper, orientation and margins a layout asks
// for, and the job's title.
namespace PrintCommandSetup {

struct StartingPrintInfo
{
    std::shared_ptr<QVPrintInfo> info;
    // No stored print info: the options still have to be written into it.
    bool isNew = false;
};

// The form's stored print info, else a copy of the shared one.
StartingPrintInfo printInfoForForm(const std::shared_ptr<QVUserDefaults>& settings, const QString& formID);

// Marks the printed fields from the stored field list and gives columns without a width a
// share of the paper; returns the total width of the printed columns in points.
double applyFieldWidths(const QList<std::shared_ptr<QVField>>& fields, const QVPrintInfo& info);

// The paper fitted across, pages cut automatically, nothing centred, no scaling.
void applyPagination(QVPrintInfo& info);

// A layout's printer and paper, when the printing system knows that printer, and its
// orientation when it names one; a label layout's sheet (`applyLabelSheetPaper`) in any case.
void applyLayoutPrinter(QVPrintInfo& info, const QVFormLayout* layout);

// The paper and orientation of a label layout's sheet: its `pageSize` (points), else the
// paper it names. Nothing changes for a sheet that gives neither.
void applyLabelSheetPaper(QVPrintInfo& info, const QVFormLayout& layout);

// The margins of the print mode.
void applyModeMargins(QVPrintInfo& info, const QVFormLayout* layout);

// The layout's name, else the search's, else the form's.
QString jobTitle(const QVFormLayout* layout, const QVSearch* search, const QVForm* form);

} // namespace PrintCommandSetup
