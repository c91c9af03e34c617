// Label sheets: the catalogue's mapping onto a layout, the chooser's filter, the sheet's
// geometry and share-out, and label sheets printed to PDF and read back with poppler's tools.
#include "../layout/LayoutFixture.h"

#include "printing/PrintCommandSetup.h"
#include "printing/PrinterPapers.h"
#include "printing/QVPrintInfo.h"
#include "printing/QVPrintRecordsView.h"
#include "printing/labels/LabelSheetGeometry.h"
#include "printing/labels/LabelTemplate.h"

#include "Screenshots.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>

namespace {

// Holds one label layout, one text field and one set of print settings that the tests change and
// then check in two ways: by asking LabelSheetGeometry or the view for numbers, or by writing a
// PDF and reading it back. In a printing test, records makes the items, labelView builds a view on
// them, pdfOf writes the file, and labelsOnPage turns the words of a page back into rows and
// columns. Both the view and labelsOnPage work from the fixture's layout, so a test changes the
// layout before it builds the view and reads the PDF back before it changes the layout again.
class LabelSheetTest : public LayoutFixture
{
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        // Must come before addItem below, which asks for its item by the kind name
        // TextFieldLayoutItem.
        LayoutItemFactory::registerFieldItems();
        name = addField(QStringLiteral("text"), QStringLiteral("Name"));
        layout->setLayoutTarget(QStringLiteral("labels"));
        // An address sheet: 3 × 10 labels of 2.625 × 1 in on US Letter.
        layout->setPageSize(QStringLiteral("{612, 792}"));
        layout->setLabelUnits(QStringLiteral("inches"));
        // Across, 0.1875 + 3 × 2.625 + 2 × 0.125 = 8.3125 of the paper's 8.5 in; down, 0.5 + 10 ×
        // 1 = 10.5 of 11 in. The whole grid fits, so a label found off the page points to the
        // printing and not to these sizes.
        layout->setLabelWidth(2.625);
        layout->setLabelHeight(1);
        layout->setLabelColumns(3);
        layout->setLabelRows(10);
        set("labelLeftMargin", 0.1875);
        set("labelTopMargin", 0.5);
        set("labelGutterHorizontal", 0.125);
        set("labelGutterVertical", 0);
        layout->setHasMultipleRecordsPerPage(true);
        // A label is 189 × 72 points and the item ends at x 158 and y 50, so a printed name lies
        // inside its own label. labelsOnPage relies on that when it places a word by its middle.
        auto item = addItem(QStringLiteral("TextFieldLayoutItem"), {8, 10, 150, 40}, QStringLiteral("Name"));
        item->setField(name);
        info = std::make_shared<QVPrintInfo>();
        info->setPaper(QPageSize(QPageSize::Letter));
    }

    void TearDown() override
    {
        // Registering an empty maker takes back what SetUp registered. The factory is called
        // through its class and not through an object of this fixture, so the makers would
        // otherwise stay for the tests that follow.
        for (const QString& kind : LayoutItemFactory::fieldItemClassNames())
            LayoutItemFactory::registerMaker(kind, {});
        LayoutFixture::TearDown();
    }

    // Writes a layout value by its stored key. The margins and gutters SetUp gives this way are in
    // the layout's label units, here inches.
    void set(const char* key, const QVariant& value) { layout->setValueForKey(QString::fromLatin1(key), value); }

    // Makes records named R01, R02 and so on, in list order, so that a name read from a page tells
    // which record was printed there. Keep count at 99 or below: the patterns that read the names
    // back take exactly two digits, and R100 would not be found.
    QList<PrintListItem> records(int count)
    {
        QList<PrintListItem> items;
        for (int i = 1; i <= count; ++i) {
            auto record = newModel<QVFormEntry>();
            record->setType(form->documentID());
            record->setForm(form);
            record->setValue(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')), name);
            items.append({PrintListItem::Record, record, {}});
        }
        return items;
    }

    // Builds a view that prints all the given items, headings and summaries included in the
    // selection. The start row and column count from 1, unlike the rows and columns of labelRect
    // and labelsOnPage, which count from 0.
    std::unique_ptr<QVPrintRecordsView> labelView(const QList<PrintListItem>& items, int startRow = 1,
                                                  int startColumn = 1)
    {
        auto view = std::make_unique<QVPrintRecordsView>(info, nullptr);
        view->setForm(form);
        view->setSelectedLayout(layout);
        view->setFormEntries(items);
        // The range spans the whole list, and it has to be set before selectSelectedRecords makes
        // the selection from it.
        view->setPreviousSelectedRows(qv::IndexSet::withRange(0, items.size()));
        view->selectSelectedRecords();
        view->switchPrintLayout(false);
        view->setLabelStartRow(startRow);
        view->setLabelStartColumn(startColumn);
        return view;
    }

    // Runs one of the command line tools and returns what it wrote to standard output. A tool that
    // does not start, takes over 30 seconds or exits with an error fails the test, but the
    // function still returns, so callers go on with text that may be empty.
    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Writes the view to a file in the test's temporary folder and returns the path even when
    // writing failed; the failure is recorded here with the view's own message.
    QString pdfOf(QVPrintRecordsView& view, const QString& fileName)
    {
        const QString path = QDir(temp.path()).filePath(fileName);
        QVError error;
        EXPECT_TRUE(view.writePdf(path, QStringLiteral("Labels"), &error)) << error.message().toStdString();
        return path;
    }

    static int pageCount(const QString& pdf)
    {
        // Without a match the captured text is empty and toInt gives 0, so unreadable output shows
        // up as a wrong page count.
        const QRegularExpression pages(QStringLiteral(R"(Pages:\s+(\d+))"));
        return pages.match(run(QStringLiteral("pdfinfo"), {pdf})).captured(1).toInt();
    }

    // Each printed record name on `page` (from 1) with the label (row, column, from 0) its
    // middle lies on; (-1, -1) when it lies on none.
    QMultiMap<QString, QPair<int, int>> labelsOnPage(const QString& pdf, int page)
    {
        // The same page as first and last limits the output to that page, -bbox adds each word's
        // box in points from the top left corner, and the final dash sends it to standard output.
        const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page),
                                                               QStringLiteral("-l"), QString::number(page),
                                                               QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        // The coordinates allow no minus sign, so a name reaching past the left or top edge of the
        // page is left out of the result instead of being reported at (-1, -1).
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(R\d\d)</word>)re"));
        const LabelSheetGeometry sheet(*layout);
        QMultiMap<QString, QPair<int, int>> found;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const QPointF middle((m.captured(1).toDouble() + m.captured(3).toDouble()) / 2,
                                 (m.captured(2).toDouble() + m.captured(4).toDouble()) / 2);
            // The search does not stop at the first hit. The labels touch vertically, with a
            // gutter of 0, and QRectF::contains counts the edges, so a middle exactly on a shared
            // edge goes to the lower label.
            QPair<int, int> at(-1, -1);
            for (int r = 0; r < sheet.rows(); ++r)
                for (int c = 0; c < sheet.columns(); ++c)
                    if (sheet.labelRect(r, c)->contains(middle))
                        at = {r, c};
            // A multimap, because a sheet of copies carries the same name on many labels;
            // count(name) then gives the number of copies and size() all the names on the page.
            found.insert(m.captured(5), at);
        }
        return found;
    }

    std::shared_ptr<QVField> name;
    // Shared with the views, which are built on this same object; a test that needs other paper
    // sets it here before it calls labelView.
    std::shared_ptr<QVPrintInfo> info;
};

} // namespace

// Every unit spelling is stored as "mm" or "inches" and sizes the paper with it; pitches stay
// the gaps they are; a key the template lacks clears what the layout had.
TEST_F(LabelSheetTest, TemplatesMapOntoTheLayoutInOneUnitSpelling)
{
    struct Case
    {
        // An invalid variant stands for a template with no unit_of_measure key at all, which must
        // be read as inches.
        QVariant unit;
        QString stored;
        double pointsPerUnit;
    };
    // The millimetre factor is 72 / 25.4 in single precision; over a width of 210 it differs from
    // the exact quotient by less than 0.0001 point, well inside the tolerance below.
    const Case cases[] = {{QStringLiteral("MM"), QStringLiteral("mm"), 2.8346457481384277},
                          {QStringLiteral("mm"), QStringLiteral("mm"), 2.8346457481384277},
                          {QStringLiteral("in"), QStringLiteral("inches"), 72},
                          {QStringLiteral("inch"), QStringLiteral("inches"), 72},
                          {QStringLiteral("inches"), QStringLiteral("inches"), 72},
                          {QVariant(), QStringLiteral("inches"), 72}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit.toString().toStdString());
        // The same numbers serve both units, so only the factor differs: a width of 210 gives
        // 595.28 points as millimetres and 15120 as inches. The entry has no product code and no
        // row count, which the checks on labelCode and labelRows depend on.
        QVariantMap entry{{QStringLiteral("page_width"), 210},      {QStringLiteral("page_height"), 297},
                          {QStringLiteral("horizontal_pitch"), 2.5}, {QStringLiteral("vertical_pitch"), 0},
                          {QStringLiteral("label_width"), 63.5},     {QStringLiteral("page_orientation"), "Portrait"}};
        if (c.unit.isValid())
            entry.insert(QStringLiteral("unit_of_measure"), c.unit);
        auto scratch = newModel<QVFormLayout>();
        // Planted so that the check below can tell a value that was cleared from one that was
        // never there.
        scratch->setValueForKey(QStringLiteral("labelCode"), QStringLiteral("old code"));
        LabelTemplate::applyToLayout(entry, *scratch);
        EXPECT_EQ(scratch->labelUnits(), c.stored);
        const QSizeF paper = QVLayoutItem::sizeFromString(scratch->pageSize());
        EXPECT_NEAR(paper.width(), 210 * c.pointsPerUnit, 1e-3);
        EXPECT_NEAR(paper.height(), 297 * c.pointsPerUnit, 1e-3);
        // The pitch arrives unchanged as the gutter: it is neither converted to points nor reduced
        // by the label's width.
        EXPECT_DOUBLE_EQ(scratch->labelGutterHorizontal(), 2.5);
        // The expected width passes through float; 63.5 is exact in single precision, so the
        // comparison can be strict.
        EXPECT_DOUBLE_EQ(scratch->labelWidth(), double(63.5f));
        EXPECT_EQ(scratch->orientation(), u"portrait");
        EXPECT_FALSE(scratch->storedValue(QStringLiteral("labelCode")).isValid());
        EXPECT_FALSE(scratch->storedValue(QStringLiteral("labelRows")).isValid());
        // Reading the paper back agrees with the unit the template was written in.
        EXPECT_NEAR(scratch->pageSizeWidth().value_or(0), c.stored == u"mm" ? 210 : 210 * 72 / 72.0, 1e-3);
        scratch->discardChanges();
    }
    // Only the paper and its unit are given, so the mapping also has to cope without label sizes.
    // The result is A4 in points: 210 × 72 / 25.4 = 595.276 and 297 × 72 / 25.4 = 841.890.
    QVariantMap a4{{QStringLiteral("page_width"), 210}, {QStringLiteral("page_height"), 297},
                   {QStringLiteral("unit_of_measure"), QStringLiteral("mm")}};
    auto scratch = newModel<QVFormLayout>();
    LabelTemplate::applyToLayout(a4, *scratch);
    const QSizeF points = QVLayoutItem::sizeFromString(scratch->pageSize());
    EXPECT_NEAR(points.width(), 595.28, 0.01);
    EXPECT_NEAR(points.height(), 841.89, 0.01);
    scratch->discardChanges();
}

// Sends each bundled template through applyToLayout and LabelSheetGeometry, the route a layout's
// labels take, and checks that the grid lies on the paper the template names. A template added
// with a wrong margin, pitch or count fails here under its product code.
TEST_F(LabelSheetTest, EveryCatalogueTemplateParsesAndFitsItsPaper)
{
    const auto catalogue = LabelTemplate::bundledCatalogue();
    // Stops the test on a catalogue that did not load, since the loop below would pass without
    // checking anything.
    ASSERT_GE(catalogue.size(), 14);
    QSet<QString> papers;
    for (const QVariantMap& entry : catalogue) {
        const QString code = entry.value(QStringLiteral("product_code")).toString();
        SCOPED_TRACE(code.toStdString());
        papers.insert(entry.value(QStringLiteral("paper_size")).toString());
        const QString unit = entry.value(QStringLiteral("unit_of_measure")).toString();
        // Stricter than the mapping, which also takes spellings such as "MM" and "in": the bundled
        // entries must use the two stored forms.
        EXPECT_TRUE(unit == u"mm" || unit == u"inches");
        auto scratch = newModel<QVFormLayout>();
        LabelTemplate::applyToLayout(entry, *scratch);
        const LabelSheetGeometry sheet(*scratch);
        // Has to end the test and not merely record a failure, because the rectangles below are
        // dereferenced without a further check.
        ASSERT_FALSE(sheet.isEmpty());
        const QSizeF paper = QVLayoutItem::sizeFromString(scratch->pageSize());
        const QRectF first = *sheet.labelRect(0, 0);
        // The first and last labels are opposite corners of the grid, so their outer edges stand
        // for all the labels between them.
        const QRectF last = *sheet.labelRect(sheet.rows() - 1, sheet.columns() - 1);
        EXPECT_GE(first.left(), 0);
        EXPECT_GE(first.top(), 0);
        EXPECT_LE(last.right(), paper.width() + 1e-6) << "across";
        EXPECT_LE(last.bottom(), paper.height() + 1e-6) << "down";
        scratch->discardChanges();
    }
    // Compared as a whole set: a template with a differently spelled paper name fails, and so does
    // a catalogue that has lost all its templates for one of the two papers.
    EXPECT_EQ(papers, (QSet<QString>{QStringLiteral("A4"), QStringLiteral("US Letter")}));
    // A missing or malformed catalogue gives no templates.
    EXPECT_TRUE(LabelTemplate::loadCatalogue(QDir(temp.path()).filePath(QStringLiteral("none.json"))).isEmpty());
    const QString broken = QDir(temp.path()).filePath(QStringLiteral("broken.json"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The JSON stops after a key, so the file exists and can be read but does not parse, unlike
    // the missing file above.
    file.write("[{\"product_code\": ");
    file.close();
    EXPECT_TRUE(LabelTemplate::loadCatalogue(broken).isEmpty());
}

// Text and paper must both match, and an empty one matches everything. The text is trimmed,
// compared without regard to case or accents ("etiquettes" finds "Étiquettes") and may start
// inside a word, as "a4-21" does in "QVA4-21".
TEST_F(LabelSheetTest, FilterMatchesTextAndPaperSize)
{
    const QVariantMap entry{{QStringLiteral("product_description"), QStringLiteral("Étiquettes adresse")},
                            {QStringLiteral("product_code"), QStringLiteral("QVA4-21")},
                            {QStringLiteral("paper_size"), QStringLiteral("A4")}};
    struct Case
    {
        const char* text;
        const char* paper;
        bool passes;
    };
    const Case cases[] = {{"", "", true},          {"  ", "", true},         {"etiquettes", "", true},
                          {"ÉTIQUETTES", "", true}, {"qva4", "", true},       {"a4-21", "A4", true},
                          {"", "A4", true},         {"", "US Letter", false}, {"qva4", "US Letter", false},
                          {"letter", "", false}};
    // The accented case is written as UTF-8 bytes, so the strings are converted with fromUtf8.
    for (const Case& c : cases)
        EXPECT_EQ(LabelTemplate::matchesFilter(entry, QString::fromUtf8(c.text), QString::fromUtf8(c.paper)),
                  c.passes)
            << c.text << " / " << c.paper;
}

// Millimetres in any case, anything else inches; a place off the sheet has no rectangle.
TEST_F(LabelSheetTest, LabelRectanglesFollowTheUnitAndStayOnTheSheet)
{
    // The view gets a layout but no form or records: the rectangles depend on the layout alone.
    QVPrintRecordsView view(info, nullptr);
    view.setSelectedLayout(layout);
    // Row and column count from 0 here, so this is the second row and the third column: x = 5.6875
    // × 72 = 409.5 and y = 1.5 × 72 = 108.
    const auto third = view.labelRectForStartingLabelRow(1, 2);
    ASSERT_TRUE(third);
    EXPECT_NEAR(third->x(), (0.1875 + 2 * (2.625 + 0.125)) * 72, 1e-6);
    EXPECT_NEAR(third->y(), (0.5 + 1) * 72, 1e-6);
    EXPECT_NEAR(third->width(), 2.625 * 72, 1e-6);
    for (const auto& [units, factor] : {std::pair{"Mm", 2.8346457481384277}, {"mm", 2.8346457481384277},
                                        {"cm", 72.0}, {"", 72.0}}) {
        // The view received the layout before this change, so it must work from the layout's
        // present unit. The width goes from about 7.44 points in millimetres to 189 for the other
        // units.
        layout->setLabelUnits(QString::fromLatin1(units));
        EXPECT_NEAR(view.labelRectForStartingLabelRow(0, 0)->width(), double(2.625f) * factor, 1e-9) << units;
    }
    // Valid rows are 0 to 9 and valid columns 0 to 2, so these are the first places beyond each
    // end.
    EXPECT_FALSE(view.labelRectForStartingLabelRow(10, 0));
    EXPECT_FALSE(view.labelRectForStartingLabelRow(0, 3));
    EXPECT_FALSE(view.labelRectForStartingLabelRow(-1, 0));
}

// How records are shared out over sheets: counts per sheet and the first places filled.
TEST_F(LabelSheetTest, ShareOutFitsEverySheet)
{
    LabelSheetGeometry sheet(*layout); // 3 across, 10 down
    struct Case
    {
        const char* what;
        bool down;
        bool multiple;
        qsizetype records;
        // Counted from 1 and brought into the sheet's range by shareOut, whereas the expected
        // first position counts row, column and record from 0.
        int startRow, startColumn;
        QList<int> perSheet;
        LabelSheetGeometry::Position first;
    };
    // Across from row 2, column 3 skips 3 + 2 = 5 places and leaves 25 of 30. Down from row 2,
    // column 2 has 9 places in that column and 10 in the next, so 19. A start at 50, 9 becomes the
    // last label, with room for one record. With one record a sheet, the first fills the 25 places
    // from the start and the second a whole sheet of 30.
    const Case cases[] = {
        {"across from row 2, column 3", false, true, 40, 2, 3, {25, 15}, {1, 2, 0}},
        {"down from row 2, column 2", true, true, 25, 2, 2, {19, 6}, {1, 1, 0}},
        {"down from row 1, column 1", true, true, 12, 1, 1, {12}, {0, 0, 0}},
        {"start beyond the sheet", false, true, 3, 50, 9, {1, 2}, {9, 2, 0}},
        {"start before the sheet", false, true, 2, 0, -4, {2}, {0, 0, 0}},
        {"one record a sheet", false, false, 2, 2, 3, {25, 30}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sheet.setFillsDown(c.down);
        sheet.setHasMultipleRecordsPerPage(c.multiple);
        const auto sheets = sheet.shareOut(c.records, c.startRow, c.startColumn);
        QList<int> counts;
        // A set, so that copies of a record count once: the last case fills 55 labels but shows
        // only 2 records.
        QSet<qsizetype> shown;
        for (const auto& s : sheets) {
            counts.append(int(s.size()));
            for (const auto& at : s) {
                EXPECT_TRUE(sheet.labelRect(at.row, at.column)) << at.row << "," << at.column;
                shown.insert(at.record);
            }
        }
        EXPECT_EQ(counts, c.perSheet);
        ASSERT_FALSE(sheets.isEmpty());
        EXPECT_EQ(sheets.first().first(), c.first);
        EXPECT_EQ(shown.size(), c.records) << "every record gets a label";
    }
    // Down the columns from column 2: the column before stays empty, the next column starts
    // at the top.
    sheet.setFillsDown(true);
    // The last case left this off, which would fill the sheet with copies of one record.
    sheet.setHasMultipleRecordsPerPage(true);
    const auto down = sheet.shareOut(25, 2, 2).first();
    // Rows 1 to 9 of the middle column take records 0 to 8, so record 8 is at the foot of it and
    // record 9 at the top of the right-hand column.
    EXPECT_EQ(down.at(8), (LabelSheetGeometry::Position{9, 1, 8}));
    EXPECT_EQ(down.at(9), (LabelSheetGeometry::Position{0, 2, 9}));
    // A sheet without rows has nowhere to print.
    layout->setLabelRows(0);
    EXPECT_TRUE(LabelSheetGeometry(*layout).shareOut(5, 1, 1).isEmpty());
}

// The print command gives a label layout its own sheet whatever paper the form last printed
// on and with no printer known: a US Letter sheet printed from an A4 set-up is a Letter PDF
// with every label, the right-hand column too, on the page; a wide sheet prints landscape.
TEST_F(LabelSheetTest, PrintsOnItsOwnSheetWithoutAPrinter)
{
    auto none = std::make_shared<FixedPrinterPaperSource>();
    PrinterPapers::setSource(none);
    struct Case
    {
        QString sheet;
        int rows;
        QString pageSize;
        QSizeF page;
    };
    // The wide sheet has 7 rows because it is only 8.5 in high: 0.5 + 7 × 1 = 7.5 in fits, while
    // ten rows would need 10.5.
    for (const Case& c : {Case{QStringLiteral("{612, 792}"), 10, QStringLiteral("612 x 792 pts (letter)"), {612, 792}},
                          Case{QStringLiteral("{792, 612}"), 7, QStringLiteral("792 x 612 pts (letter)"), {792, 612}}}) {
        SCOPED_TRACE(c.sheet.toStdString());
        layout->setPageSize(c.sheet);
        layout->setLabelRows(c.rows);
        layout->setPrinterName(QStringLiteral("Nowhere Laser"));
        // Set again for each sheet, since the calls below change info and the second pass would
        // otherwise start from the first one's result.
        info->setPaper(QPageSize(QPageSize::A4));
        info->setOrientation(QPageLayout::Portrait);
        // Both steps work on info before the view is built on it. After them the A4 portrait
        // set-up has to report the sheet's own size, with the long side across for the wide sheet.
        PrintCommandSetup::applyLayoutPrinter(*info, layout.get());
        PrintCommandSetup::applyModeMargins(*info, layout.get());
        EXPECT_EQ(info->paperSize(), c.page);

        // Exactly one sheetful, 30 or 21 records, so each place is used and a single page is
        // expected.
        auto view = labelView(records(3 * c.rows));
        const QString pdf = pdfOf(*view, QStringLiteral("own-sheet.pdf"));
        const QString pdfInfo = run(QStringLiteral("pdfinfo"), {pdf});
        // The page size holds brackets, as in "(letter)", which would form a group in the pattern
        // if they were not escaped.
        EXPECT_TRUE(pdfInfo.contains(QRegularExpression(QStringLiteral("Page size:\\s+") +
                                                        QRegularExpression::escape(c.pageSize))))
            << pdfInfo.toStdString();
        EXPECT_EQ(pageCount(pdf), 1);

        const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        // Unlike the pattern in labelsOnPage, this one accepts negative coordinates, so a name
        // that starts off the page is still found and fails the check below.
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">(R\d\d)</word>)re"));
        QStringList seen;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
            EXPECT_TRUE(QRectF(QPointF(0, 0), c.page).contains(box)) << m.captured(5).toStdString();
            seen.append(m.captured(5));
        }
        // Catches names that are missing from the output altogether, which the loop over the words
        // found cannot notice.
        EXPECT_EQ(seen.size(), 3 * c.rows);
        const auto placed = labelsOnPage(pdf, 1);
        for (int i = 1; i <= 3 * c.rows; ++i) {
            const QString name = QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0'));
            // Across the rows, three to a row: R06 has i - 1 = 5, so row 5 / 3 = 1 and column 5 %
            // 3 = 2.
            EXPECT_EQ(placed.value(name), qMakePair((i - 1) / 3, (i - 1) % 3)) << name.toStdString();
        }
    }
    // The source is set for the whole program, so it is put back for later tests. The loop above
    // uses only EXPECT checks, which do not return early, so a failed check does not skip this
    // line.
    PrinterPapers::setSource(nullptr);
}

// Across from row 2, column 3: five labels stay empty on the first sheet, the second starts
// at the first label, and nothing else is printed on a sheet.
TEST_F(LabelSheetTest, PrintsAcrossFromTheStartLabel)
{
    // With the five skipped labels, record n takes place n + 4 counted from 0: R10 is at place 14,
    // row 4 and column 2, R25 at place 29, the last on the sheet, and R26 opens the second.
    QList<PrintListItem> items = records(40);
    // Headings and summaries among the records take no label.
    items.insert(10, {PrintListItem::Heading, nullptr, QStringLiteral("Group")});
    items.insert(11, {PrintListItem::Summary, nullptr, {}});
    auto view = labelView(items, 2, 3);
    const QString pdf = pdfOf(*view, QStringLiteral("across.pdf"));
    EXPECT_EQ(pageCount(pdf), 2);
    const auto first = labelsOnPage(pdf, 1);
    EXPECT_EQ(first.size(), 25);
    EXPECT_EQ(first.value(QStringLiteral("R01")), qMakePair(1, 2));
    EXPECT_EQ(first.value(QStringLiteral("R02")), qMakePair(2, 0));
    EXPECT_EQ(first.value(QStringLiteral("R10")), qMakePair(4, 2));
    EXPECT_EQ(first.value(QStringLiteral("R11")), qMakePair(5, 0)) << "the heading took no label";
    EXPECT_EQ(first.value(QStringLiteral("R25")), qMakePair(9, 2));
    const auto second = labelsOnPage(pdf, 2);
    EXPECT_EQ(second.size(), 15);
    EXPECT_EQ(second.value(QStringLiteral("R26")), qMakePair(0, 0));
    // Searches the plain text of all pages, because labelsOnPage picks out only record names and
    // would not show a printed heading.
    EXPECT_FALSE(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QStringLiteral("Group")));

    // The five labels before the start hold no ink at all.
    const QString base = pdf.chopped(4) + QStringLiteral("-page");
    // At 72 dots per inch a pixel is a point, so the label rectangles can be used on the image as
    // they are. With -singlefile the output is the base name plus .png, with no page number added.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                                     base});
    const QImage image = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    qvtest::saveScreenshot(image, QStringLiteral("label-sheet-row2-column3"));
    const LabelSheetGeometry sheet(*layout);
    // Counts the pixels darker than a light grey. The area is cut to the image first, because
    // QImage::pixel must not be asked for a place outside it.
    const auto inked = [&image](const QRectF& area) {
        int count = 0;
        const QRect r = area.toRect() & image.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += qGray(image.pixel(x, y)) < 200;
        return count;
    };
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}})
        EXPECT_EQ(inked(*sheet.labelRect(r, c)), 0) << r << "," << c;
    // Also guards the zeros above: an image that failed to load has no pixels, so those checks
    // would pass on it, but this one would not.
    EXPECT_GT(inked(*sheet.labelRect(1, 2)), 0);
}

// Down the columns from column 2 every record is printed; one record a sheet fills the sheet
// with copies; a sheet without columns refuses to print.
TEST_F(LabelSheetTest, PrintsDownTheColumnsCopiesAndRefusesAnEmptySheet)
{
    layout->setValueForKey(QStringLiteral("labelPrintDirection"), QStringLiteral("vert"));
    // Starting at row 2, column 2 leaves 9 + 10 = 19 places, so R19 ends the first sheet and R20
    // begins the second at its top left label.
    auto down = labelView(records(25), 2, 2);
    const QString pdf = pdfOf(*down, QStringLiteral("down.pdf"));
    EXPECT_EQ(pageCount(pdf), 2);
    const auto first = labelsOnPage(pdf, 1);
    const auto second = labelsOnPage(pdf, 2);
    EXPECT_EQ(first.size() + second.size(), 25);
    EXPECT_EQ(first.value(QStringLiteral("R01")), qMakePair(1, 1));
    EXPECT_EQ(first.value(QStringLiteral("R09")), qMakePair(9, 1));
    EXPECT_EQ(first.value(QStringLiteral("R10")), qMakePair(0, 2));
    EXPECT_EQ(second.value(QStringLiteral("R20")), qMakePair(0, 0));
    EXPECT_FALSE(first.contains(QStringLiteral("R20")));

    layout->setHasMultipleRecordsPerPage(false);
    auto copies = labelView(records(2));
    const QString copiesPdf = pdfOf(*copies, QStringLiteral("copies.pdf"));
    EXPECT_EQ(pageCount(copiesPdf), 2);
    const auto sheetOne = labelsOnPage(copiesPdf, 1);
    EXPECT_EQ(sheetOne.count(QStringLiteral("R01")), 30);
    // With 30 copies of R01 counted above, a total of 30 means no other record's name is on this
    // sheet.
    EXPECT_EQ(sheetOne.size(), 30);
    EXPECT_EQ(labelsOnPage(copiesPdf, 2).count(QStringLiteral("R02")), 30);

    // Changed before the view is made; the view then gives the reason through labelSheetProblem,
    // and writePdf refuses with an error that names it.
    layout->setLabelColumns(0);
    auto empty = labelView(records(3));
    EXPECT_FALSE(empty->labelSheetProblem().isEmpty());
    QVError error;
    EXPECT_FALSE(empty->writePdf(QDir(temp.path()).filePath(QStringLiteral("empty.pdf")), QStringLiteral("x"), &error));
    EXPECT_TRUE(error.message().contains(QStringLiteral("no rows or no columns"))) << error.message().toStdString();
}
