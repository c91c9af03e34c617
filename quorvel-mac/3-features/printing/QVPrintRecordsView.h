#pragma once

#include "printing/QVPrintInfo.h"

#include "foundation/IndexSet.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QPagedPaintDevice;
class QPainter;
class QVDatabaseDocument;
class QVError;
class QVForm;
class QVFormEntry;
class QVFormLayout;
class QVSearch;

// One item of the printed list: a record, a group heading or a group's summary.
struct PrintListItem
{
    enum Kind
    {
        Record,
        Heading,
        Summary
    };
    Kind kind = Record;
    std::shared_ptr<QVFormEntry> record;
    QString text; // the heading's title
};

// What was placed on a page, for the preview and for checking a print.
struct PrintedBand
{
    enum Kind
    {
        RecordRow,
        HeadingRow,
        SummaryRow,
        TotalsRow,
        DetailsBox,
        LayoutPage,
        Label
    };
    Kind kind = RecordRow;
    QString text; // the record's id, the heading, the field's or layout's name
    bool shaded = false;
    bool coloured = false;
    double y = 0;      // from the top of the page's printable area, in the page's units
    double height = 0; // in the page's units
    // Draws the band with its top left at `at` (printable area coordinates).
    std::function<void(QPainter&, QPointF)> draw;
    // A label's place on its sheet (from 0); -1 for every other band.
    int labelRow = -1;
    int labelColumn = -1;
    // The same for a page with no clip of its own, the band's clip left set for the next band
    // to replace (details boxes: see QVPrintRecordDetailsView::BandClip); none for other bands.
    std::function<void(QPainter&, QPointF)> drawReplacingClip = nullptr;
};

// The pages of one print of a record list, built widget-free in points: a list of rows with
// headings, summaries and a totals row; each record's fields as details boxes; or each record
// through a layout and the layouts chained after it. Each page gets a title, a header row of
// field names and a footer of page number, record count, date and time as the options say.
// The pages are rebuilt only when the paper, the orientation or an option changed, so a
// preview and the print after it share them.
class QVPrintRecordsView
{
public:
    QVPrintRecordsView(std::shared_ptr<QVPrintInfo> printInfo, QVDatabaseDocument* document);
    ~QVPrintRecordsView();

    std::shared_ptr<QVPrintInfo> printInfo() const { return m_printInfo; }
    QVDatabaseDocument* databaseDocument() const { return m_document; }

    void setForm(std::shared_ptr<QVForm> form) { m_form = std::move(form); }
    std::shared_ptr<QVForm> form() const { return m_form; }
    void setSelectedSearch(std::shared_ptr<QVSearch> search) { m_selectedSearch = std::move(search); }
    void setSearchTerm(const QString& term) { m_searchTerm = term; }
    QString searchTerm() const { return m_searchTerm; }
    void setSearchPredicate(const QString& predicate) { m_searchPredicate = predicate; }
    void setSelectedLayout(std::shared_ptr<QVFormLayout> layout) { m_selectedLayout = std::move(layout); }
    std::shared_ptr<QVFormLayout> selectedLayout() const { return m_selectedLayout; }
    void setFormEntries(QList<PrintListItem> items) { m_formEntries = std::move(items); }
    const QList<PrintListItem>& formEntries() const { return m_formEntries; }
    void setIsShowingColumnView(bool on) { m_isShowingColumnView = on; }
    void setIsPrintingList(bool on) { m_isPrintingList = on; }
    bool isPrintingList() const { return m_isPrintingList; }
    void setSelectedRows(const qv::IndexSet& rows) { m_selectedRows = rows; }
    const qv::IndexSet& selectedRows() const { return m_selectedRows; }
    void setPreviousSelectedRows(const qv::IndexSet& rows) { m_previousSelectedRows = rows; }
    void setSelectedRecordCount(qsizetype count) { m_selectedRecordCount = count; }
    qsizetype selectedRecordCount() const { return m_selectedRecordCount; }
    void setTotalColumnsWidth(int width) { m_totalColumnsWidth = width; }
    int totalColumnsWidth() const { return m_totalColumnsWidth; }
    double fitPaginationScale() const { return m_fitPaginationScale; }

    // Options; each marks a change, so the next beginDocument builds the pages again.
    void toggleHeader(bool on) { m_showHeader = on; changed(); }
    void toggleFormName(bool on) { m_showFormName = on; changed(); }
    void toggleHeaderEachPage(bool on) { m_showHeaderOnEachPage = on; changed(); }
    void toggleAlternatingRows(bool on) { m_showAlternatingRows = on; changed(); }
    void toggleColouredRows(bool on) { m_showColouredRows = on; changed(); }
    void toggleShowBorders(bool on) { m_showBorders = on; changed(); }
    void toggleDate(bool on) { m_showDate = on; changed(); }
    void toggleTime(bool on) { m_showTime = on; changed(); }
    void togglePageNumbers(bool on) { m_showPageNumbers = on; changed(); }
    void togglePrintEmptyFields(bool on) { m_printEmptyFields = on; changed(); }
    void setRowHeightMultiplier(int multiplier) { m_rowHeightMultiplier = multiplier; changed(); }
    void toggleFields() { changed(); }
    // The first free label of the first sheet, counted from 1.
    void setLabelStartRow(int row) { m_labelStartRow = row; changed(); }
    void setLabelStartColumn(int column) { m_labelStartColumn = column; changed(); }
    int labelStartRow() const { return m_labelStartRow; }
    int labelStartColumn() const { return m_labelStartColumn; }
    void selectAllRecords();
    void selectSelectedRecords();
    // List mode or not; sets the margins of the mode on the print info.
    void switchPrintLayout(bool list);

    bool showHeader() const { return m_showHeader; }
    bool showFormName() const { return m_showFormName; }
    bool showHeaderOnEachPage() const { return m_showHeaderOnEachPage; }
    bool showDate() const { return m_showDate; }
    bool showTime() const { return m_showTime; }
    bool showPageNumbers() const { return m_showPageNumbers; }
    bool showBorders() const { return m_showBorders; }
    bool accessoryPropertyChanged() const { return m_accessoryPropertyChanged; }
    // Label sheets: on for a labels layout outside the list mode, and it stays on.
    bool isPrintingLabels() const { return m_isPrintingLabels; }
    // Why the records cannot be printed on the selected label sheet; empty when they can.
    QString labelSheetProblem() const;
    // The label at `row`, `column` (from 0) on the sheet, in points from the paper's top left;
    // none for a place off the sheet.
    std::optional<QRectF> labelRectForStartingLabelRow(int row, int column) const;

    // Builds the pages unless they were built for the same paper, orientation and options;
    // true when it built them.
    bool beginDocument();
    int pageCount() const { return int(m_pages.size()); }
    const QList<PrintedBand>& bandsOfPage(int page) const { return m_pages.at(page); }
    // The printable area's height in points: the paper less the top and bottom margins.
    double printHeight() const;

    // Draws page `page` (from 0) whole, in points with the paper's top left at 0,0.
    void drawPage(QPainter& painter, int page);
    // Draws the pages first..last (from 1; 0 for every page) onto a device already set to the
    // paper, one device page each; the painter is begun on it.
    void renderPages(QPagedPaintDevice& device, QPainter& painter, int first = 0, int last = 0);
    // Builds when needed and writes every page to a PDF file; false (with the error) when the
    // file cannot be written.
    bool writePdf(const QString& path, const QString& title, QVError* error = nullptr);

    // The footer's record count: "1 record", "%li records" or "no records".
    static QString recordCountText(qsizetype count);
    // The footer's page text, "- 1/3 -".
    static QString pageNumberText(int page, int pages);

private:
    void changed() { m_accessoryPropertyChanged = true; }
    void printRecordsList();
    void printRecordsDetail();
    void printRecordsForSelectedLayout();
    void printRecordLabels();
    bool isLabelsLayoutSelected() const;
    void drawPageBorder(QPainter& painter, int page);
    QString printDateText() const;
    QRectF printableArea() const;

    std::shared_ptr<QVPrintInfo> m_printInfo;
    QPointer<QVDatabaseDocument> m_document;
    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVSearch> m_selectedSearch;
    std::shared_ptr<QVFormLayout> m_selectedLayout;
    QString m_searchTerm;
    QString m_searchPredicate;
    QList<PrintListItem> m_formEntries;
    qv::IndexSet m_selectedRows;
    qv::IndexSet m_previousSelectedRows;
    qsizetype m_selectedRecordCount = 0;
    int m_totalColumnsWidth = 0;
    double m_fitPaginationScale = 0;
    bool m_isShowingColumnView = false;
    bool m_isPrintingList = false;
    bool m_isPrintingLabels = false;
    int m_labelStartRow = 1;
    int m_labelStartColumn = 1;
    bool m_showHeader = true;
    bool m_showHeaderOnEachPage = false;
    bool m_showFormName = true;
    bool m_showAlternatingRows = true;
    bool m_showColouredRows = true;
    bool m_showDate = true;
    bool m_showTime = true;
    bool m_showPageNumbers = true;
    bool m_showBorders = false;
    bool m_printEmptyFields = true;
    int m_rowHeightMultiplier = 1;
    bool m_accessoryPropertyChanged = false;
    // The date and time in the footers of the pages being rendered; none between prints.
    std::optional<QString> m_printDateText;
    bool m_built = false;
    QString m_paperName;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    // Pages in print order; each band placed in the printable area (list rows in the list's
    // own units, scaled to the paper when drawn).
    QList<QList<PrintedBand>> m_pages;
};
