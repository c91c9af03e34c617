/*
 * Checks how a layout gets its page: from a printer's paper, from label measures, or from the
 * screen pane and the items in it. A fixed source of printers replaces the real one, so the paper
 * lists and sizes are known. The tests cover the pure size calculations first, then a loaded page
 * whose selections are set and afterwards applied to the layout, and finally the paper lists
 * themselves. The paper source and the custom papers live outside the fixture, so they are reset
 * after each test.
 */
#include "LayoutFixture.h"

#include "layout/LayoutPage.h"
#include "printing/PrinterPapers.h"

#include "foundation/ApplicationDefaults.h"

namespace {

// The side margins are 18 and the top and bottom ones 12; being different, they reveal a mix-up of
// the two directions.
PrinterPaper paperOf(const char* key, double w, double h)
{
    PrinterPaper paper;
    paper.key = QString::fromLatin1(key);
    paper.name = paper.key;
    paper.size = QSizeF(w, h);
    paper.left = paper.right = 18;
    paper.top = paper.bottom = 12;
    return paper;
}

// A paper in the map form that setupForPaper reads, with the name optional because the size alone
// decides the page.
QVariantMap paperEntry(double w, double h, const char* name = "Paper")
{
    return {{QStringLiteral("paper_name"), QString::fromLatin1(name)},
            {QStringLiteral("paper_size"), QSizeF(w, h)}};
}

} // namespace

// Offers one printer with two papers and one with none, which is the case where a selection has
// nothing to fall on.
class LayoutPageTest : public LayoutFixture
{
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        printers = std::make_shared<FixedPrinterPaperSource>();
        printers->addPrinter(QStringLiteral("Office Laser"),
                             {paperOf("Letter", 612, 792), paperOf("A4", 595.28, 841.89)});
        printers->addPrinter(QStringLiteral("Empty Tray"), {});
        // Set through a static call, so it outlasts this object until TearDown replaces it.
        PrinterPapers::setSource(printers);
    }
    void TearDown() override
    {
        PrinterPapers::setSource(nullptr);
        // Overwrites the custom papers with an invalid value, so that those of one test do not
        // show up in the lists of another.
        qv::ApplicationDefaults::standardUserDefaults().setObject(QVariant(), QStringLiteral("custom-papers"));
        LayoutFixture::TearDown();
    }

    std::shared_ptr<FixedPrinterPaperSource> printers;
};

TEST_F(LayoutPageTest, PagesFromPapersAndLabels)
{
    struct Case
    {
        const char* name;
        const char* target;
        const char* orientation;
        const char* units;
        double labelWidth, labelHeight;
        QSizeF paper;
        QSize page;
    };
    // Sides that are not whole are rounded up: 595.28 x 841.89 becomes 596 x 842, and 99.1 mm,
    // about 280.9 points, becomes 281. Landscape swaps the sides of a paper but not those of a
    // label. A label takes its size from its own measures, so 2.625 inches times 72 gives 189
    // whatever the paper is.
    const Case cases[] = {
        {"letter portrait", "printer", "portrait", "", 0, 0, {612, 792}, {612, 792}},
        {"letter landscape", "printer", "landscape", "", 0, 0, {612, 792}, {792, 612}},
        {"A4 rounds up", "printer", "portrait", "", 0, 0, {595.28, 841.89}, {596, 842}},
        // 50.8 mm x 2.8346457... is 144.0000018 in double, 144 in single precision.
        {"label in mm", "labels", "portrait", "mm", 50.8, 25.4, {612, 792}, {144, 72}},
        {"label 99.1 mm", "labels", "portrait", "mm", 99.1, 25.4, {612, 792}, {281, 72}},
        {"label in inches", "labels", "portrait", "inches", 2.625, 1, {612, 792}, {189, 72}},
        {"landscape label keeps its own sides", "labels", "landscape", "inches", 2.625, 1, {612, 792}, {189, 72}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout->setLayoutTarget(QString::fromLatin1(c.target));
        layout->setOrientation(QString::fromLatin1(c.orientation));
        layout->setLabelUnits(QString::fromLatin1(c.units));
        layout->setLabelWidth(c.labelWidth);
        layout->setLabelHeight(c.labelHeight);
        // Only the size is passed, which shows that a paper's name is not needed.
        const auto setup = LayoutPage::setupForPaper(*layout, {{QStringLiteral("paper_size"), c.paper}});
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->size, c.page);
    }
    // An oval label outlines its oval; a paper without a size changes nothing.
    layout->setValueForKey(QStringLiteral("labelShape"), QStringLiteral("ellipse"));
    // The layout still has the labels target from the last row of the table, which is why the
    // label's shape matters here.
    EXPECT_EQ(LayoutPage::setupForPaper(*layout, paperEntry(1, 1))->viewShape, u"ellipse");
    EXPECT_FALSE(LayoutPage::setupForPaper(*layout, {{QStringLiteral("paper_name"), QStringLiteral("A4")}}));
}

TEST_F(LayoutPageTest, ScreenLayoutsFitTheirItemsOrThePane)
{
    struct Case
    {
        const char* name;
        QRectF items;
        bool inspector;
        double strip;
        QSizeF page;
        // True where the items fit and the page's side may follow the pane, false where the items
        // dictate it.
        bool width, height;
    };
    const QSizeF pane(800, 600);
    // Items need 50 to spare on the right and 100 below. Ending at (900, 700) they ask for 950 x
    // 800; ending at 550 down they ask for a height of 650. If both sides fit, the page is the
    // pane plus 2 in width, 802 x 600. The inspector adds 270 to that, giving 1072, and a strip of
    // 30 comes off the height, leaving 570.
    const Case cases[] = {
        {"taller only", {0, 0, 700, 550}, false, 0, {800, 650}, true, false},
        {"wider only", {0, 0, 900, 100}, false, 0, {950, 600}, false, true},
        {"both", {0, 0, 900, 700}, false, 0, {950, 800}, false, false},
        {"fits", {0, 0, 100, 100}, false, 0, {802, 600}, true, true},
        {"fits beside the inspector", {0, 0, 100, 100}, true, 0, {1072, 600}, true, true},
        {"fits under the text strip", {0, 0, 100, 100}, false, 30, {802, 570}, true, true},
        // Equal counts as fitting: comparisons are strict.
        {"exactly the pane", {0, 0, 750, 500}, false, 0, {802, 600}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutPage::Fit fit = LayoutPage::fitScreenLayout(pane, c.items, c.inspector, c.strip);
        EXPECT_EQ(fit.size, c.page);
        EXPECT_EQ(fit.resizesWidth, c.width);
        EXPECT_EQ(fit.resizesHeight, c.height);
    }
}

TEST_F(LayoutPageTest, ChoosingPrintersPapersAndTargets)
{
    ASSERT_TRUE(saveAll());
    layout->setLayoutTarget(QStringLiteral("printer"));
    // Written in another case than the printer's own name, yet loading must find its papers: A4 is
    // the second one, index 1.
    layout->setPrinterName(QStringLiteral("office laser"));
    layout->setPageSizeName(QStringLiteral("A4"));
    LayoutPage page(layout);
    page.load();
    EXPECT_EQ(page.selectedPaperSizeIndex(), 1);
    EXPECT_EQ(page.pageSize(), QSize(596, 842));

    // Setting the index only marks a choice; selectPaperSize() applies it to the layout and stores
    // it, as the database read below confirms.
    page.setSelectedPaperSizeIndex(0);
    ASSERT_TRUE(page.selectPaperSize());
    EXPECT_EQ(layout->pageSizeName(), u"Letter");
    EXPECT_EQ(layout->pageSize(), u"{612, 792}");
    EXPECT_EQ(stored(layout->documentID()).value(QStringLiteral("pageSizeName")).toString(), u"Letter");

    // A printer without papers keeps the page and the layout as they are; so does an index
    // past the list's end.
    page.setSelectedPrinterName(QStringLiteral("Empty Tray"));
    EXPECT_FALSE(page.selectPrinter());
    page.setSelectedPaperSizeIndex(5);
    EXPECT_FALSE(page.selectPaperSize());
    // Still the original spelling, so the refused selections did not write a printer name.
    EXPECT_EQ(layout->printerName(), u"office laser");
    EXPECT_EQ(page.pageSize(), QSize(612, 792));

    // Back to the screen: the orientation is off and the target stored.
    EXPECT_TRUE(page.selectLayoutTarget(0));
    EXPECT_EQ(layout->layoutTarget(), u"screen");
    EXPECT_FALSE(page.orientationEnabled());
    // Printer: the target, and the first printer's first paper.
    EXPECT_TRUE(page.selectLayoutTarget(1));
    EXPECT_EQ(layout->printerName(), u"Office Laser");
    EXPECT_EQ(layout->pageSizeName(), u"Letter");
    EXPECT_TRUE(page.orientationEnabled());
}

TEST_F(LayoutPageTest, PapersOfAPrinterNamedInAnotherCaseThenCustomPapersSorted)
{
    // The second entry has no margins and the first has only a left one, so absent margins must
    // count as zero.
    QVariantMap custom;
    custom.insert(QStringLiteral("b"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Zine")},
                                                  {QStringLiteral("width"), 300},
                                                  {QStringLiteral("height"), 400},
                                                  {QStringLiteral("left"), 10}});
    custom.insert(QStringLiteral("a"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Card")},
                                                  {QStringLiteral("width"), 200},
                                                  {QStringLiteral("height"), 100}});
    qv::ApplicationDefaults::standardUserDefaults().setObject(custom, QStringLiteral("custom-papers"));

    auto names = [](const QVariantList& papers) {
        QStringList list;
        for (const QVariant& p : papers)
            list.append(p.toMap().value(QStringLiteral("paper_name")).toString());
        return list;
    };
    const QVariantList papers = PrinterPapers::paperSizesAndNamesForPrinter(QStringLiteral("OFFICE LASER"));
    // The printer's papers keep the order of the source, Letter before A4, and the custom ones
    // follow sorted by name.
    EXPECT_EQ(names(papers), (QStringList{"Letter", "A4", "Card", "Zine"}));
    const QVariantMap a4 = papers.at(1).toMap();
    EXPECT_EQ(a4.value(QStringLiteral("paper_size")).toSizeF(), QSizeF(595.28, 841.89));
    // The entry holds the printable rectangle and not four margins: origin (18, 12), with both
    // margins taken off each side, 18 + 18 across and 12 + 12 down.
    EXPECT_EQ(a4.value(QStringLiteral("printable_margins")).toRectF(), QRectF(18, 12, 595.28 - 36, 841.89 - 24));
    // With a left margin of 10 alone, a width of 300 leaves 290 and the height stays at 400.
    EXPECT_EQ(papers.at(3).toMap().value(QStringLiteral("printable_margins")).toRectF(), QRectF(10, 0, 290, 400));
    // Custom papers follow even a printer without papers, and an unknown one.
    EXPECT_EQ(names(PrinterPapers::paperSizesAndNamesForPrinter(QStringLiteral("Empty Tray"))),
              (QStringList{"Card", "Zine"}));
    EXPECT_EQ(names(PrinterPapers::paperSizesAndNamesForPrinter(QStringLiteral("Nowhere"))),
              (QStringList{"Card", "Zine"}));
}
