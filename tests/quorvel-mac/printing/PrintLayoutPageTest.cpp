#include "../layout/LayoutFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "printing/QVPrintRecordLayoutView.h"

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
