#include "PrintFixture.h"

#include "printing/QVPrintRecordColumnsView.h"

#include <QtCore/QBuffer>

class RecordRowsTest : public PrintFixture
{
protected:
    QVPrintRecordColumnsView row(const std::shared_ptr<QVFormEntry>& record, const QRectF& frame)
    {
        QVPrintRecordColumnsView view(form, nullptr, record, frame);
        view.setCustomValueFont(dejaVu(10));
        return view;
    }

    static QByteArray png(const QColor& colour, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
};

// Four columns without widths share a 400-point row: 100-point columns whose 85-point cells
// start 11 points in (text) or end 96 points in (numbers, right-aligned).
TEST_F(RecordRowsTest, ColumnsShareTheRowAndNumbersEndAtTheirCellsRightEdge)
{
    auto name = addField(form, "text", "Name");
    auto city = addField(form, "text", "City");
    auto qty = addField(form, "number", "Qty");
    auto note = addField(form, "text", "Memo");
    auto record = addRecord(form, {{name, "Ann"}, {city, "Oslo"}, {qty, 42}, {note, "Fine"}});
    auto view = row(record, QRectF(0, 0, 400, 20));
    const auto all = words(renderPdf("grid", {400, 20}, [&](QPainter& p) { view.draw(p); }));

    ASSERT_TRUE(word(all, "Ann") && word(all, "Oslo") && word(all, "42") && word(all, "Fine"))
        << texts(all).join(' ').toStdString();
    EXPECT_NEAR(word(all, "Ann")->box.left(), 11, 1);
    EXPECT_NEAR(word(all, "Oslo")->box.left(), 111, 1);
    EXPECT_NEAR(word(all, "42")->box.right(), 296, 1.5);
    EXPECT_NEAR(word(all, "Fine")->box.left(), 311, 1);
    EXPECT_EQ(view.fields()->size(), 4);
}

// A column ending more than 12 points past the row's edge stops the row: neither it nor a
// narrower column after it is drawn.
TEST_F(RecordRowsTest, AColumnPastTheTwelvePointAllowanceEndsTheRow)
{
    auto a = addField(form, "text", "A");
    auto b = addField(form, "text", "B");
    auto c = addField(form, "text", "C");
    a->setValueForKey(QStringLiteral("printColumnWidth"), 60);
    b->setValueForKey(QStringLiteral("printColumnWidth"), 60);
    c->setValueForKey(QStringLiteral("printColumnWidth"), 5);
    auto record = addRecord(form, {{a, "one"}, {b, "two"}, {c, "x"}});
    auto view = row(record, QRectF(0, 0, 100, 20));
    const auto all = words(renderPdf("stop", {200, 20}, [&](QPainter& p) { view.draw(p); }));
    EXPECT_EQ(texts(all), QStringList({"one"}));

    // Within the allowance (6 + 60 + 60 = 126 <= 114 + 12) both print.
    auto wider = row(record, QRectF(0, 0, 114, 20));
    const auto both = words(renderPdf("allow", {200, 20}, [&](QPainter& p) { wider.draw(p); }));
    EXPECT_TRUE(word(both, "two"));
}

// A header row at scale 0.5: half-width columns, a bold font of half the value size, and a
// divider half as long as the row.
TEST_F(RecordRowsTest, HeaderRowScalesColumnsFontAndDivider)
{
    addField(form, "text", "Name");
    addField(form, "number", "Total");
    auto header = row(nullptr, QRectF(0, 0, 400, 20));
    header.setPrintFieldNamesOnly(true);
    header.setDrawHorizontalDividerLine(true);
    header.setPrintScaleFactor(0.5);
    const QString pdf = renderPdf("header", {400, 20}, [&](QPainter& p) { header.draw(p); });
    EXPECT_DOUBLE_EQ(header.headerFontHeight(), 5);

    const auto all = words(pdf);
    ASSERT_TRUE(word(all, "Name") && word(all, "Total")) << texts(all).join(' ').toStdString();
    // Columns of 100 points: names 4 points into the first, numbers 7 into the second, then
    // right-aligned in its 85-point cell.
    EXPECT_NEAR(word(all, "Name")->box.left(), 10, 1);
    EXPECT_NEAR(word(all, "Total")->box.right(), 106 + 7 + 85, 1.5);
    EXPECT_LT(word(all, "Name")->box.height(), 7);

    const QImage image = pixels(pdf, 72);
    EXPECT_GT(inked(image, QRectF(150, 19, 2, 1)), 0);
    EXPECT_EQ(inked(image, QRectF(250, 19, 2, 1)), 0);
}

// Numbers, check marks, pictures and the colour bar, cell by cell.
TEST_F(RecordRowsTest, CellsDrawNegativesChecksPicturesAndTheColourBar)
{
    auto owed = addField(form, "number", "Owed");
    owed->setValueForKey(QStringLiteral("highlightNegativeNumbers"), true);
    auto paid = addField(form, "number", "Paid");
    auto done = addField(form, "check_mark", "Done");
    auto photo = addField(form, "photo", "Photo");
    auto missing = addField(form, "photo", "Missing");
    auto status = addField(form, "text", "Status");
    auto list = newModel<QVPickList>();
    list->setValueForKey(QStringLiteral("values"),
                   QVariantList{QVariantMap{{"value", "Late"}, {"valueColour", "0xFF00C000"}}});
    status->setToOne(QStringLiteral("pickList"), list);
    form->setToOne(QStringLiteral("recordColourField"), status);

    auto record = addRecord(form, {{owed, -5}, {paid, -7}, {done, true}, {photo, "pic.png"},
                                   {missing, QVariantList{QVariantMap{{"filename", "gone.png"}}}},
                                   {status, "Late"}});
    record->setAttachment(QStringLiteral("pic.png"), QStringLiteral("image/png"),
                          png(QColor(0, 0, 255), {40, 20}));
    auto unchecked = addRecord(form, {{done, false}});

    // Six columns of 100 points, rows 40 high.
    auto first = row(record, QRectF(0, 0, 600, 40));
    auto second = row(unchecked, QRectF(0, 40, 600, 40));
    const QString pdf = renderPdf("cells", {600, 80}, [&](QPainter& p) {
        first.draw(p);
        second.draw(p);
    });
    const QImage image = pixels(pdf, 144);
    pixels(pdf, 150, QStringLiteral("print-record-row"));

    const auto all = words(pdf);
    ASSERT_TRUE(word(all, "-5") && word(all, "-7")) << texts(all).join(' ').toStdString();
    EXPECT_GT(reddish(image, word(all, "-5")->box, 2), 5);
    EXPECT_EQ(reddish(image, word(all, "-7")->box, 2), 0);

    // The check mark: 15 points square, its left edge 10 points left of the column's centre.
    EXPECT_GT(inked(image, QRectF(200 + 40, 2, 15, 15), 2), 10);
    EXPECT_EQ(inked(image, QRectF(200 + 40, 42, 15, 15), 2), 0);

    // The picture is centred in its cell; the missing attachment leaves its cell empty.
    const QRectF pictureCell(306 + 5, 1, 85, 38);
    int blue = 0;
    for (int y = 4; y < 70; ++y)
        for (int x = int(pictureCell.left() * 2); x < int(pictureCell.right() * 2); ++x)
            blue += QColor(image.pixel(x, y)).blue() > 200 && QColor(image.pixel(x, y)).red() < 80;
    EXPECT_GT(blue, 500);
    EXPECT_GE(QColor(image.pixel(int(pictureCell.center().x() * 2), 20)).blue(), 250);
    EXPECT_EQ(inked(image, QRectF(411, 2, 85, 36), 2), 0);

    // The colour bar of the record colour field's value: 1.25 points at the row's left.
    const QColor bar(image.pixel(4, 40));
    EXPECT_GT(bar.green(), 150);
    EXPECT_LT(bar.red(), 60);
    EXPECT_EQ(inked(image, QRectF(2, 42, 1.25, 36), 2), 0);
}

// Rows of a table field's sub-list: the table's sub-fields as columns, no colour bar; a
// row without columns draws only its background and divider.
TEST_F(RecordRowsTest, SubListRowsAndRowsWithoutColumns)
{
    auto table = addField(form, "table", "Lines");
    auto item = newModel<QVField>();
    item->setFieldType(QStringLiteral("text"));
    item->setName(QStringLiteral("Item"));
    item->setForm(form);
    item->setValueForKey(QStringLiteral("printColumnWidth"), 0);
    item->setToOne(QStringLiteral("tableField"), table);
    table->insertObjectInTableFieldsAtIndex(item, 0);
    auto sub = newModel<QVFormEntry>();
    sub->setType(table->documentID());
    sub->setTableField(table);
    sub->setValue(QStringLiteral("bolt"), item);

    QVPrintRecordColumnsView subRow(table, sub, QRectF(0, 0, 300, 20));
    subRow.setCustomValueFont(dejaVu(10));
    subRow.setShadeRowBackground(true);

    auto empty = newForm(QStringLiteral("Empty"));
    QVPrintRecordColumnsView bare(empty, nullptr, addRecord(empty, {}), QRectF(0, 20, 300, 20));
    bare.setShadeRowBackground(true);
    bare.setDrawHorizontalDividerLine(true);
    bare.setPrintScaleFactor(1);
    const QString pdf = renderPdf("sublist", {300, 40}, [&](QPainter& p) {
        subRow.draw(p);
        bare.draw(p);
    });
    EXPECT_EQ(texts(words(pdf)), QStringList({"bolt"}));
    const QImage image = pixels(pdf, 72);
    EXPECT_NEAR(qGray(image.pixel(150, 30)), 230, 2);
    EXPECT_LT(qGray(image.pixel(150, 39)), 120);
    EXPECT_TRUE(bare.fields()->isEmpty());
}

// A list of many rows decodes each photo once for the whole job.
TEST_F(RecordRowsTest, PhotosAreDecodedOncePerPrintJob)
{
    auto photo = addField(form, "photo", "Photo");
    auto record = addRecord(form, {{photo, "pic.png"}});
    record->setAttachment(QStringLiteral("pic.png"), QStringLiteral("image/png"),
                          png(Qt::red, {30, 30}));
    auto cache = std::make_shared<PrintRows::ImageCache>();
    renderPdf("cache", {200, 200}, [&](QPainter& p) {
        for (int i = 0; i < 5; ++i) {
            auto view = row(record, QRectF(0, i * 30, 200, 30));
            view.setImageCache(cache);
            view.draw(p);
        }
    });
    EXPECT_EQ(cache->decodeCount(), 1);
}

// A number is never cut: from a roomy column down to one narrower than its digits at the row's
// type, a 16-digit number prints whole (smaller, or over two lines only where even the smallest
// type cannot hold it on one), right-aligned inside its column, and the text beside it stays.
TEST_F(RecordRowsTest, LongNumbersPrintWholeInsideTheirColumnAtEveryWidth)
{
    auto serial = addField(form, "number", "Serial");
    auto name = addField(form, "text", "Name");
    auto record = addRecord(form, {{serial, 1234567890123456.0}, {name, "Ann"}});
    for (const int width : {200, 110, 90, 75, 60}) {
        SCOPED_TRACE(width);
        serial->setValueForKey(QStringLiteral("printColumnWidth"), width);
        name->setValueForKey(QStringLiteral("printColumnWidth"), 100);
        auto view = row(record, QRectF(0, 0, width + 100, 20));
        const QString pdf = renderPdf(QStringLiteral("serial-%1").arg(width), {double(width) + 100, 20},
                                      [&](QPainter& p) { view.draw(p); });
        const auto all = words(pdf);
        EXPECT_EQ(texts(all).join(QString()).remove(QStringLiteral("Ann")), u"1234567890123456")
            << texts(all).join(u' ').toStdString();
        EXPECT_FALSE(texts(all).join(QString()).contains(QChar(0x2026)));
        for (const PdfWord& w : all) {
            if (w.text == u"Ann")
                continue;
            // Inside the cell: from the column's start to 15 points short of its end, moved 5 in.
            EXPECT_GE(w.box.left(), 6 + 5 - 1) << w.text.toStdString();
            EXPECT_LE(w.box.right(), 6 + width - 15 + 5 + 1) << w.text.toStdString();
        }
        ASSERT_TRUE(word(all, "Ann"));
    }
}
