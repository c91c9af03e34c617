#include "../layout/LayoutFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "printing/QVPrintInfo.h"
#include "layoutitems/QVPrintRecordLayoutView.h"
#include "printing/QVPrintRecordsView.h"

#include "Screenshots.h"

#include <QtCore/QProcess>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>

namespace {

// A line item as its own folder will make it: a stroke across its bounds.
class PrintTestLine : public LayoutItemView
{
public:
    using LayoutItemView::LayoutItemView;
    QString className() const override { return QStringLiteral("LineLayoutItem"); }
    QPainterPath bezierPathForDrawing() const override
    {
        QPainterPath path;
        path.moveTo(bounds().topLeft());
        path.lineTo(bounds().bottomRight());
        return path;
    }
};

} // namespace

class PrintLayoutPageTest : public LayoutFixture
{
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        LayoutItemFactory::registerFieldItems();
        LayoutItemFactory::registerMaker(QStringLiteral("LineLayoutItem"),
                                         [](const auto& item, const LayoutItemFactory::Choice&) {
                                             return std::make_unique<PrintTestLine>(item);
                                         });
        name = addField(QStringLiteral("text"), QStringLiteral("Name"));
        record = newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);
        record->setValue(QStringLiteral("Annabel"), name);

        auto field = addItem(QStringLiteral("TextFieldLayoutItem"), {20, 20, 200, 31}, QStringLiteral("Name"));
        field->setField(name);
        auto line = addItem(QStringLiteral("LineLayoutItem"), {10, 70, 300, 1}, QStringLiteral("Rule"));
        line->setIsDrawingStroke(true);
        line->setStrokeWidth(2);
        auto text = addItem(QStringLiteral("TextLayoutItem"), {20, 90, 200, 30}, QStringLiteral("Greeting"));
        QTextDocument words;
        words.setPlainText(QStringLiteral("Welcome"));
        text->setAttributedTextValue(&words);
        addItem(QStringLiteral("MysteryLayoutItem"), {20, 140, 100, 20}, QStringLiteral("Mystery"));
        auto second = addItem(QStringLiteral("LineLayoutItem"), {10, 130, 300, 1}, QStringLiteral("Rule 2"));
        second->setIsDrawingStroke(true);
    }

    void TearDown() override
    {
        for (const QString& kind : LayoutItemFactory::fieldItemClassNames())
            LayoutItemFactory::registerMaker(kind, {});
        LayoutItemFactory::registerMaker(QStringLiteral("LineLayoutItem"), {});
        LayoutFixture::TearDown();
    }

    QImage pageAt(QVPrintRecordLayoutView& page, double scale)
    {
        QImage image(QSize(int(400 * scale), int(300 * scale)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(scale, scale);
        page.draw(painter);
        return image;
    }

    std::shared_ptr<QVField> name;
    std::shared_ptr<QVFormEntry> record;
};

// Items the factory does not know are left out; the others are made for printing, field
// items with the record, and painted with every item before the lines, each group from the
// last to the first.
TEST_F(PrintLayoutPageTest, UnknownItemsAreSkippedAndLinesPaintLast)
{
    QVPrintRecordLayoutView page(form, record, layout, {0, 0, 400, 300}, false, nullptr);
    const auto& views = page.layoutItemViews();
    ASSERT_EQ(views.size(), 4);
    for (const auto& view : views)
        EXPECT_TRUE(view->isPrinting());
    EXPECT_EQ(views[0]->formEntry(), record);

    QStringList order;
    for (LayoutItemView* item : page.paintOrder())
        order.append(item->layoutItem()->name());
    EXPECT_EQ(order, QStringList({"Greeting", "Name", "Rule 2", "Rule"}));
}

// With borders off the field prints without its frame; the page is the designer's paper
// picture at the same scale, and its words are in the PDF.
TEST_F(PrintLayoutPageTest, PrintsAsTheCanvasPaintsPaper)
{
    QVPrintRecordLayoutView page(form, record, layout, {0, 0, 400, 300}, true, nullptr);

    LayoutDisplayView canvas;
    canvas.setTheLayout(layout);
    canvas.setPageSize({400, 300});
    QList<LayoutItemViewPtr> views;
    for (const auto& item : layout->layoutItems()) {
        if (auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, nullptr))
            views.append(view);
    }
    canvas.setLayoutItemViews(views);
    canvas.setRecord(record);
    for (const auto& view : views)
        view->setFormEntry(record);
    EXPECT_EQ(pageAt(page, 2), canvas.renderPage(2, true));

    page.setShowBorders(false);
    const QImage bordered = canvas.renderPage(2, true);
    const QImage plain = pageAt(page, 2);
    auto* field = dynamic_cast<FieldLayoutItem*>(page.layoutItemViews()[0].get());
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->showBorders());
    EXPECT_NE(plain, bordered);

    const QString pdf = temp.filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        page.setShowBorders(true);
        page.draw(painter);
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("Annabel"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("Welcome"))) << words.toStdString();
    if (!qEnvironmentVariable("QV_SCREENSHOT_DIR").isEmpty()) {
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                           QStringLiteral("-singlefile"), pdf,
                           qEnvironmentVariable("QV_SCREENSHOT_DIR") + QStringLiteral("/print-layout-page")});
    }
}

// Paper stays white unless the user chose a colour for the layout: the light grey every new
// layout shows on screen is not printed. Read back from the PDF as a printer would get it.
TEST_F(PrintLayoutPageTest, TheBackgroundPrintsWhiteUnlessAColourWasChosen)
{
    struct Case
    {
        const char* what;
        QString theme;
        QColor paper;
    };
    const Case cases[] = {
        {"a new layout's grey", layout->selectedTheme(), Qt::white},
        {"no colour", QString(), Qt::white},
        {"a chosen colour", QStringLiteral("0xFF336699"), QColor(0x33, 0x66, 0x99)},
        {"grey chosen by hand", QStringLiteral("0xFFC0C0C0"), QColor(0xC0, 0xC0, 0xC0)},
    };
    ASSERT_EQ(layout->selectedTheme().toUpper(), QStringLiteral("0XFFF9F9F9"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout->setSelectedTheme(c.theme);
        QVPrintRecordLayoutView page(form, record, layout, {0, 0, 400, 300}, false, nullptr);
        const QString pdf = temp.filePath(QStringLiteral("paper.pdf"));
        {
            QPdfWriter writer(pdf);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            page.draw(painter);
        }
        const QString png = temp.filePath(QStringLiteral("paper"));
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                               QStringLiteral("-singlefile"), pdf, png}),
            0);
        const QImage printed(png + QStringLiteral(".png"));
        ASSERT_FALSE(printed.isNull());
        // Corners and a spot between the items: nothing but the paper there.
        for (const QPoint at :
             {QPoint(3, 3), QPoint(printed.width() - 4, printed.height() - 4), QPoint(350, 40)})
            EXPECT_EQ(QColor(printed.pixel(at)).name(), c.paper.name()) << at.x() << "," << at.y();
    }
}

// A layout taller than the paper goes on over further pages: an item below a page's end is
// on the next page, one the end would cut starts the next page, one taller than a page is
// drawn in slices; each item is printed once, whole, on its page, and the footer counts
// every page.
TEST_F(PrintLayoutPageTest, ALayoutTallerThanThePageGoesOnOverPages)
{
    auto tall = newModel<QVFormLayout>();
    tall->setForm(form);
    tall->setName(QStringLiteral("Tall"));
    tall->setPageSize(QStringLiteral("{400, 1400}"));
    const struct
    {
        const char* word;
        QRectF bounds;
        int page;     // from 1
        double top;   // on that page
    } cases[] = {
        {"Alpha", {20, 20, 200, 30}, 1, 20},
        // Cut by the first page's end at 300: the second page starts with it.
        {"Bravo", {20, 280, 200, 40}, 2, 0},
        {"Charlie", {20, 400, 200, 30}, 2, 120},
        // Wholly below the second page's end at 580.
        {"Delta", {20, 600, 200, 30}, 3, 20},
        // The fourth page holds only a slice of the rule.
        {"Echo", {20, 1350, 200, 30}, 5, 170},
    };
    for (const auto& c : cases) {
        auto item = newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("TextLayoutItem"));
        item->setName(QString::fromLatin1(c.word));
        item->setBounds(c.bounds);
        item->setLayout(tall);
        item->setSortOrder(double(tall->layoutItems().size()));
        tall->insertObject(item, tall->layoutItems().size());
        QTextDocument words;
        words.setPlainText(QString::fromLatin1(c.word));
        item->setAttributedTextValue(&words);
    }
    // A rule taller than a whole page, beside the words: printed in slices.
    auto rule = newModel<QVLayoutItem>();
    rule->setObjectType(QStringLiteral("LineLayoutItem"));
    rule->setBounds({380, 10, 1, 1000});
    rule->setIsDrawingStroke(true);
    rule->setStrokeWidth(2);
    rule->setLayout(tall);
    tall->insertObject(rule, tall->layoutItems().size());

    auto info = std::make_shared<QVPrintInfo>();
    info->setPaper(QPageSize(QSizeF(400, 300), QPageSize::Point, QStringLiteral("Short"), QPageSize::ExactMatch));
    QVPrintRecordsView view(info, nullptr);
    view.setForm(form);
    view.setFormEntries({{PrintListItem::Record, record, {}}});
    view.setPreviousSelectedRows(qv::IndexSet::withRange(0, 1));
    view.selectSelectedRecords();
    view.setSelectedLayout(tall);
    view.switchPrintLayout(false);
    view.toggleDate(false);
    view.toggleTime(false);
    ASSERT_TRUE(view.beginDocument());
    ASSERT_EQ(view.pageCount(), 5);
    for (int page = 0; page < view.pageCount(); ++page)
        for (const PrintedBand& band : view.bandsOfPage(page))
            EXPECT_LE(band.y + band.height, 300) << page;

    const QString pdf = temp.filePath(QStringLiteral("tall.pdf"));
    QVError error;
    ASSERT_TRUE(view.writePdf(pdf, QStringLiteral("Tall"), &error)) << error.message().toStdString();
    for (int page = 1; page <= view.pageCount(); ++page) {
        SCOPED_TRACE(page);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                 QString::number(page), QStringLiteral("-bbox"), pdf,
                                                 QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString html = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(html.contains(QStringLiteral(">%1/5<").arg(page))) << html.toStdString();
        for (const auto& c : cases) {
            static const QString kWord = QStringLiteral(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">%1</word>)re");
            const QRegularExpression word(kWord.arg(QString::fromLatin1(c.word)));
            int count = 0;
            for (auto it = word.globalMatch(html); it.hasNext();) {
                const auto m = it.next();
                ++count;
                EXPECT_GE(m.captured(1).toDouble(), c.top) << c.word;
                EXPECT_LE(m.captured(2).toDouble(), c.top + c.bounds.height()) << c.word;
            }
            EXPECT_EQ(count, c.page == page ? 1 : 0) << c.word;
        }
    }
}
