#include "PrintFixture.h"

#include "printing/PrintText.h"
#include "printing/QVPrintRecordDetailsView.h"
#include "printing/RecordDetailsPdf.h"
#include "model/QVLinkRecord.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QUrl>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

class DetailsBoxTest : public PrintFixture
{
protected:
    QVPrintRecordDetailsView box(const std::shared_ptr<QVField>& field,
                                 const std::shared_ptr<QVFormEntry>& record, double width = 500,
                                 std::shared_ptr<QVUserDefaults> settings = nullptr)
    {
        return QVPrintRecordDetailsView(form, nullptr, record, field, QRectF(0, 0, width, 700),
                                        std::move(settings));
    }

    std::shared_ptr<QVUserDefaults> settingsWith(const QVariantMap& values)
    {
        auto settings = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(temp.filePath(QStringLiteral("DocumentProperties.plist"))));
        for (auto it = values.begin(); it != values.end(); ++it)
            settings->setObject(it.value(), it.key());
        return settings;
    }
};

// A 500-point box: a 113-point shaded label column, values from x 119; 10-point fonts
// without settings, the document's sizes with them (below 6 reads 10).
TEST_F(DetailsBoxTest, LabelAndValueColumnsAndFontSizes)
{
    auto city = addField(form, "text", "City");
    auto record = addRecord(form, {{city, "Bergen"}});
    auto plain = box(city, record);
    EXPECT_DOUBLE_EQ(plain.valueFontSize(), 10);
    EXPECT_DOUBLE_EQ(plain.labelFontSize(), 10);
    EXPECT_DOUBLE_EQ(QVPrintRecordDetailsView::valueColumnX(500), 119);
    EXPECT_DOUBLE_EQ(QVPrintRecordDetailsView::valueColumnWidth(500), 363);

    const QString pdf = renderPdf("details", {500, 40}, [&](QPainter& p) { plain.draw(p); });
    const auto all = words(pdf);
    ASSERT_TRUE(word(all, "Bergen") && word(all, "City")) << texts(all).join(' ').toStdString();
    EXPECT_NEAR(word(all, "Bergen")->box.left(), 119, 1);
    EXPECT_NEAR(word(all, "City")->box.left(), 6, 1);
    const QImage image = pixels(pdf);
    EXPECT_NEAR(qGray(image.pixel(100, 8)), 230, 2);
    EXPECT_EQ(qGray(image.pixel(118, 8)), 255);

    auto sized = box(city, record, 500, settingsWith({{"value-font-size", 14}, {"label-font-size", 3}}));
    EXPECT_DOUBLE_EQ(sized.valueFontSize(), 14);
    EXPECT_DOUBLE_EQ(sized.labelFontSize(), 10);
    EXPECT_GT(sized.frame().height(), plain.frame().height());
}

// Heights and drawings by type: check marks (the off box for NO), stars, web sites and a
// picture whose content is no image.
TEST_F(DetailsBoxTest, ValuesByType)
{
    auto done = addField(form, "check_mark", "Done");
    auto stars = addField(form, "rating", "Stars");
    auto photo = addField(form, "photo", "Photo");
    auto record = addRecord(form, {{done, false}, {stars, 3}, {photo, QVariantList{"scan.png"}}});
    record->setAttachment(QStringLiteral("scan.png"), QStringLiteral("image/png"), "not a picture");

    auto check = box(done, record);
    EXPECT_EQ(check.frame().height(), 18);
    const QImage off = pixels(renderPdf("off", {500, 18}, [&](QPainter& p) { check.draw(p); }));
    EXPECT_GT(inked(off, QRectF(120, 3, 12, 12)), 10);

    auto rating = box(stars, record);
    const auto ratingWords = words(renderPdf("stars", {500, 30}, [&](QPainter& p) { rating.draw(p); }));
    EXPECT_EQ(texts(ratingWords), QStringList({"Stars", "★", "★", "★"}));

    // Content that is no picture measures nothing: the box is as high as its label.
    auto picture = box(photo, record);
    EXPECT_EQ(picture.frame().height(),
              std::ceil(PrintText::heightForWidth(QStringLiteral("Photo"),
                                                  PrintRows::familyOrSystemFont({}, 10, true),
                                                  QVPrintRecordDetailsView::valueColumnX(500) - 6)) + 6);
}

// Only addresses that are safe to open become links in the PDF; every web value is still
// underlined and blue.
TEST_F(DetailsBoxTest, OnlySafeWebAddressesBecomeLinks)
{
    auto site = addField(form, "web_site", "Site");
    const struct
    {
        const char* value;
        bool linked;
    } cases[] = {{"https://example.com/a", true}, {"mailto:ann@example.com", true},
                 {"javascript:alert(1)", false}, {"file:///etc/passwd", false}, {"not a url", false}};
    for (const auto& c : cases) {
        auto record = addRecord(form, {{site, QString::fromLatin1(c.value)}});
        auto view = box(site, record);
        const QString pdf = renderPdf(QStringLiteral("site"), {500, view.frame().height()},
                                      [&](QPainter& p) { view.draw(p); });
        EXPECT_EQ(bytes(pdf).contains("/URI"), c.linked) << c.value;
        const QImage image = pixels(pdf, 144);
        int blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 238; x < image.width(); ++x)
                blue += QColor(image.pixel(x, y)).blue() > 200 && QColor(image.pixel(x, y)).red() < 100;
        EXPECT_GT(blue, 20) << c.value;
    }
}

// A link field with three linked records: 93 points, 114 with aggregates in the linked form;
// its rows at 32, 49 and 66.
TEST_F(DetailsBoxTest, LinkedRecordsAsASubList)
{
    auto growers = newForm(QStringLiteral("Growers"));
    auto grower = addField(growers, "text", "Grower");
    auto link = addField(form, "form", "Growers");
    link->setToOne(QStringLiteral("linkToForm"), growers);
    auto record = addRecord(form, {});
    for (const char* n : {"Alma", "Bea", "Cleo"}) {
        auto linked = addRecord(growers, {{grower, QString::fromLatin1(n)}});
        QVError error;
        ASSERT_TRUE(QVLinkRecord::create(*factory, form, link, record, linked, &error));
    }
    ASSERT_TRUE(saveAll());

    auto plain = box(link, record);
    EXPECT_EQ(plain.frame().height(), 93);
    EXPECT_EQ(plain.linkedFormEntries().size(), 3);
    const QString pdf = renderPdf("links", {500, 93}, [&](QPainter& p) { plain.draw(p); });
    const auto all = words(pdf);
    ASSERT_TRUE(word(all, "Alma") && word(all, "Bea") && word(all, "Cleo")) << texts(all).join(' ').toStdString();
    QList<double> tops{word(all, "Alma")->box.top(), word(all, "Bea")->box.top(),
                       word(all, "Cleo")->box.top()};
    std::sort(tops.begin(), tops.end());
    EXPECT_NEAR(tops[1] - tops[0], 17, 0.5);
    EXPECT_NEAR(tops[2] - tops[1], 17, 0.5);
    EXPECT_GE(tops[0], 32);
    EXPECT_LT(tops[0], 37);
    EXPECT_TRUE(word(all, "Grower"));

    auto size = addField(growers, "number", "Size");
    size->setValueForKey(QStringLiteral("calcType"), QStringLiteral("count"));
    EXPECT_EQ(box(link, record).frame().height(), 114);
}

// A table field's calculation row follows the document's setting; a long note is measured
// whole, and drawPart prints it in bands without losing its end.
TEST_F(DetailsBoxTest, TableCalculationsAndLongNotesContinue)
{
    auto lines = addField(form, "table", "Lines");
    auto record = addRecord(form, {});
    EXPECT_EQ(box(lines, record).frame().height(), 42);
    auto shown = box(lines, record, 500,
                     settingsWith({{QStringLiteral("calcs-row-visible-%1").arg(lines->documentID()), true}}));
    EXPECT_EQ(shown.frame().height(), 63);

    auto memo = addField(form, "note", "Memo");
    QStringList paragraphs;
    for (int i = 1; i <= 80; ++i)
        paragraphs.append(QStringLiteral("line%1").arg(i));
    record->setValue(paragraphs.join('\n'), memo);
    auto note = box(memo, record);
    EXPECT_GT(note.frame().height(), 700);
    const double page = 400;
    QStringList printed;
    for (double from = 0; from < note.frame().height(); from += page) {
        const QString pdf = renderPdf(QStringLiteral("band"), {500, page},
                                      [&](QPainter& p) { note.drawPart(p, {0, 0}, from, page); });
        printed += texts(words(pdf));
    }
    EXPECT_TRUE(printed.contains("line1"));
    EXPECT_TRUE(printed.contains("line80"));
}

// The value's pick-list colour as a bar left of the value.
TEST_F(DetailsBoxTest, PickListColourBar)
{
    auto status = addField(form, "text", "Status");
    auto list = newModel<QVPickList>();
    list->setValueForKey(QStringLiteral("values"),
                         QVariantList{QVariantMap{{"value", "Late"}, {"valueColour", "0xFFE00000"}}});
    status->setToOne(QStringLiteral("pickList"), list);
    auto record = addRecord(form, {{status, "Late"}});
    auto view = box(status, record);
    const QImage image = pixels(renderPdf("bar", {500, view.frame().height()},
                                          [&](QPainter& p) { view.draw(p); }), 144);
    EXPECT_GT(reddish(image, QRectF(114, 4, 1.25, 8), 2), 3);
}

// A record's boxes stacked down a page, as the details print lays them out: every value is
// on the page, nothing past its edges.
TEST_F(DetailsBoxTest, BoxesStackDownAPage)
{
    auto title = addField(form, "section", "Order");
    auto customer = addField(form, "text", "Customer");
    auto amount = addField(form, "number", "Amount");
    auto paid = addField(form, "check_mark", "Paid");
    auto stars = addField(form, "rating", "Rating");
    auto site = addField(form, "web_site", "Web site");
    auto memo = addField(form, "note", "Memo");
    auto record = addRecord(form, {{customer, "Annabel Lee"}, {amount, 1250}, {paid, true}, {stars, 4},
                                   {site, "https://example.com/orders"},
                                   {memo, "Deliver to the back door.\nCall before noon."}});
    QList<QVPrintRecordDetailsView> boxes;
    for (const auto& field : {title, customer, amount, paid, stars, site, memo})
        boxes.append(box(field, record, 540));
    const QString pdf = renderPdf("page", {612, 792}, [&](QPainter& p) {
        double y = 36;
        for (auto& view : boxes) {
            view.setFrameOrigin({36, y});
            view.draw(p);
            y += view.frame().height();
        }
    });
    pixels(pdf, 150, QStringLiteral("print-details-page"));
    const auto all = words(pdf);
    for (const char* expected : {"Annabel", "1250", "★", "https://example.com/orders", "noon."})
        EXPECT_TRUE(word(all, QString::fromUtf8(expected))) << expected << ": " << texts(all).join(' ').toStdString();
    for (const auto& w : all)
        EXPECT_TRUE(QRectF(36, 36, 540, 720).contains(w.box)) << w.text.toStdString();
}

// The details file: a box that does not fit the rest of a page starts the next, one taller
// than a page goes on over the following pages, and no record gives one empty page.
TEST_F(DetailsBoxTest, DetailsPdfBreaksPagesWithoutCuttingABox)
{
    auto customer = addField(form, "text", "Customer");
    auto memo = addField(form, "note", "Memo");
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines.append(QStringLiteral("entry%1").arg(i));
    auto record = addRecord(form, {{customer, "Annabel"}, {memo, lines.join('\n')}});
    auto second = addRecord(form, {{customer, "Bertil"}});

    RecordDetailsPdf::Options options;
    options.paper = QPageSize(QPageSize::A5);
    const QString path = temp.filePath(QStringLiteral("details.pdf"));
    const auto pages = RecordDetailsPdf::write(path, form, nullptr, {record, second}, nullptr, options);
    ASSERT_TRUE(pages);
    EXPECT_GE(*pages, 3);
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(*pages)))) << info.toStdString();
    const QStringList printed = texts(words(path));
    // Every line once: none lost at a page's end, none printed half on each page.
    for (int i = 1; i <= 120; ++i)
        EXPECT_EQ(printed.count(QStringLiteral("entry%1").arg(i)), 1) << i;
    EXPECT_TRUE(printed.contains("Bertil"));

    const auto empty = RecordDetailsPdf::write(temp.filePath(QStringLiteral("none.pdf")), form, nullptr, {}, nullptr, options);
    EXPECT_EQ(empty.value_or(0), 1);
    QVError error;
    EXPECT_FALSE(RecordDetailsPdf::write(temp.filePath(QStringLiteral("no/such/folder.pdf")), form, nullptr,
                                         {record}, nullptr, options, &error));
    EXPECT_FALSE(error.message().isEmpty());
}

// A table inside a styled note, longer than a page: each of its lines is printed once,
// whichever page its row falls on, and so is the text after the table.
TEST_F(DetailsBoxTest, ANoteTableCrossingAPagePrintsEachLineOnce)
{
    auto memo = addField(form, "note", "Memo");
    auto record = addRecord(form, {});
    QString html = QStringLiteral("<p>before</p><table border=\"1\" cellpadding=\"2\">");
    for (int i = 1; i <= 90; ++i)
        html += QStringLiteral("<tr><td>left%1</td><td>right%1<br/>under%1</td></tr>").arg(i);
    html += QStringLiteral("</table><p>after</p>");
    QTextDocument styled;
    styled.setHtml(html);
    record->setAttributedText(&styled, memo);
    record->setValue(styled.toPlainText(), memo);

    RecordDetailsPdf::Options options;
    options.paper = QPageSize(QPageSize::A5);
    const QString path = temp.filePath(QStringLiteral("note-table.pdf"));
    const auto pages = RecordDetailsPdf::write(path, form, nullptr, {record}, nullptr, options);
    ASSERT_TRUE(pages);
    EXPECT_GE(*pages, 3);
    const QStringList printed = texts(words(path));
    for (int i = 1; i <= 90; ++i)
        for (const QString& cell : {QStringLiteral("left%1"), QStringLiteral("right%1"), QStringLiteral("under%1")})
            EXPECT_EQ(printed.count(cell.arg(i)), 1) << cell.arg(i).toStdString();
    EXPECT_EQ(printed.count(QStringLiteral("before")), 1);
    EXPECT_EQ(printed.count(QStringLiteral("after")), 1);
}

// A value measured when the pages are built is drawn from that measuring: the words and the
// pixels of the page are those of drawing the text afresh, for short, accented, wrapped and
// multi-line texts, a text cut to fewer lines, another width and a styled text.
TEST_F(DetailsBoxTest, AMeasuredTextDrawsAsDrawingItAfresh)
{
    PrintText::Style plain;
    plain.font = dejaVu(10);
    PrintText::Style coloured = plain;
    coloured.colour = QColor(Qt::blue);
    struct Case
    {
        const char* name;
        QString text;
        PrintText::Style style;
        double measuredWidth;
        QRectF rect;
    };
    const QString longText = QStringLiteral("Delivered to the back door, rung twice and left with the neighbour "
                                            "across the street after nobody answered");
    const Case cases[] = {
        {"short", QStringLiteral("Customer 12 M"), plain, 200, QRectF(10, 5, 200, PrintText::kWholeText)},
        {"accents", QString::fromUtf8("Valparaíso, Œuvre, Ärger"), plain, 200, QRectF(10, 5, 200, PrintText::kWholeText)},
        {"wrapped", longText, plain, 150, QRectF(10, 5, 150, PrintText::kWholeText)},
        {"lines", QStringLiteral("first line\r\nsecond line\nthird"), plain, 200, QRectF(10, 5, 200, PrintText::kWholeText)},
        {"cut", longText, plain, 150, QRectF(10, 5, 150, 30)},
        {"other width", longText, plain, 150, QRectF(10, 5, 220, PrintText::kWholeText)},
        {"styled", longText, coloured, 150, QRectF(10, 5, 150, PrintText::kWholeText)},
        {"empty", QString(), plain, 150, QRectF(10, 5, 150, PrintText::kWholeText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintText::Measured measured(c.text, c.style, c.measuredWidth);
        EXPECT_EQ(measured.height(), PrintText::heightForWidth(c.text, c.style.font, c.measuredWidth));
        double keptUsed = -1;
        double freshUsed = -1;
        const QString kept = renderPdf(QStringLiteral("kept"), {300, 200}, [&](QPainter& p) {
            // Drawn twice: the kept layout serves every drawing of a page printed again.
            measured.draw(p, c.rect);
            keptUsed = measured.draw(p, c.rect);
        });
        const QString fresh = renderPdf(QStringLiteral("fresh"), {300, 200}, [&](QPainter& p) {
            PrintText::draw(p, c.text, c.rect, c.style);
            freshUsed = PrintText::draw(p, c.text, c.rect, c.style);
        });
        EXPECT_EQ(keptUsed, freshUsed);
        QStringList keptWords;
        QStringList freshWords;
        for (const PdfWord& w : words(kept))
            keptWords.append(QStringLiteral("%1@%2,%3").arg(w.text).arg(w.box.x()).arg(w.box.y()));
        for (const PdfWord& w : words(fresh))
            freshWords.append(QStringLiteral("%1@%2,%3").arg(w.text).arg(w.box.x()).arg(w.box.y()));
        EXPECT_EQ(keptWords, freshWords);
        EXPECT_EQ(c.text.isEmpty(), keptWords.isEmpty());
        EXPECT_TRUE(pixels(kept, 144) == pixels(fresh, 144));
    }
}

// A box drawn on a page as the print draws it (drawPart: its pen, brush, origin and clip set
// together, as few graphics states as it can write) gives the page that the plain way of
// drawing gives: a clip in page coordinates, then the whole box at its place. Both ways of
// drawPart are compared: saving the painter around the box, and each box's clip replacing the
// one before with the page taking the last away, as a page of details draws them. Compared by
// the pixels at 144 dots per inch and by every word and its position, for each kind of box,
// with a coloured label, a box on its own and boxes stacked after one another; a footer drawn
// after the boxes, partly left of them, shows that no box's clip is left on the page.
TEST_F(DetailsBoxTest, ABoxOnAPageDrawsAsDrawingItPlainly)
{
    auto title = addField(form, "section", "Order");
    auto customer = addField(form, "text", "Customer");
    customer->setLabelColour(QStringLiteral("#4C4C4C"));
    auto amount = addField(form, "number", "Amount");
    auto paid = addField(form, "check_mark", "Paid");
    auto stars = addField(form, "rating", "Rating");
    auto site = addField(form, "web_site", "Web site");
    site->setLabelColour(QStringLiteral("#B03020"));
    auto memo = addField(form, "note", "Memo");
    auto status = addField(form, "text", "Status");
    auto list = newModel<QVPickList>();
    list->setValueForKey(QStringLiteral("values"),
                         QVariantList{QVariantMap{{"value", "Late"}, {"valueColour", "0xFFE00000"}}});
    status->setToOne(QStringLiteral("pickList"), list);
    auto record = addRecord(form, {{customer, QString::fromUtf8("Annabel Lee of Valparaíso")}, {amount, 1250},
                                   {paid, true}, {stars, 4}, {site, "https://example.com/orders"},
                                   {memo, "Deliver to the back door.\nCall before noon."}, {status, "Late"}});
    const QList<std::shared_ptr<QVField>> fields{title, customer, amount, paid, stars, site, memo, status};

    auto compare = [&](const char* name, const QList<std::shared_ptr<QVField>>& drawn) {
        SCOPED_TRACE(name);
        QList<QVPrintRecordDetailsView> boxes;
        for (const auto& field : drawn)
            boxes.append(box(field, record, 540));
        enum Way { Plainly, Restored, Replaced };
        auto stack = [&](QPainter& p, Way way) {
            // The page's own origin, as the print view sets it.
            p.translate(36, 55);
            p.save();
            double y = 0;
            for (auto& view : boxes) {
                const double height = view.frame().height();
                if (way == Plainly) {
                    p.save();
                    p.setClipRect(QRectF(0, y, view.frame().width(), height), Qt::IntersectClip);
                    view.drawRecordUseBounds(p, true, QRectF(QPointF(0, y), view.frame().size()));
                    p.restore();
                } else {
                    view.drawPart(p, QPointF(0, y), 0, height,
                                  way == Restored ? QVPrintRecordDetailsView::BandClip::Restored
                                                  : QVPrintRecordDetailsView::BandClip::Replaced);
                }
                y += height;
            }
            p.restore();
            // Below the boxes and across the page: cut off if a box's clip were left.
            p.setPen(Qt::black);
            p.setFont(dejaVu(10));
            p.drawText(QPointF(0, 330), QStringLiteral("Footer under every box"));
            p.fillRect(QRectF(-30, 300, 560, 4), QColor(0, 90, 160));
        };
        const QString plain = renderPdf(QStringLiteral("plain"), {612, 400}, [&](QPainter& p) { stack(p, Plainly); });
        const QImage plainPixels = pixels(plain, 144);
        QStringList plainWords;
        for (const PdfWord& w : words(plain))
            plainWords.append(QStringLiteral("%1@%2,%3,%4,%5").arg(w.text).arg(w.box.x()).arg(w.box.y()).arg(w.box.width()).arg(w.box.height()));
        EXPECT_TRUE(plainWords.join(QLatin1Char(' ')).contains(QStringLiteral("Footer@")));
        for (const Way way : {Restored, Replaced}) {
            SCOPED_TRACE(way == Restored ? "restored" : "replaced");
            const QString part = renderPdf(QStringLiteral("part"), {612, 400}, [&](QPainter& p) { stack(p, way); });
            QStringList partWords;
            for (const PdfWord& w : words(part))
                partWords.append(QStringLiteral("%1@%2,%3,%4,%5").arg(w.text).arg(w.box.x()).arg(w.box.y()).arg(w.box.width()).arg(w.box.height()));
            EXPECT_GT(partWords.size(), 4);
            EXPECT_EQ(partWords, plainWords);
            EXPECT_TRUE(pixels(part, 144) == plainPixels);
        }
    };
    for (const auto& field : fields)
        compare(qPrintable(field->name()), {field});
    compare("stacked", fields);
}

// A coloured text draws with its colour as the ink pen: the same glyphs, places and pixels as
// the text laid out with the colour as its own format.
TEST_F(DetailsBoxTest, AColouredTextDrawsAsTextOfThatColour)
{
    PrintText::Style style;
    style.font = dejaVu(10);
    style.colour = QColor(0xB0, 0x30, 0x20);
    const QString text = QString::fromUtf8("Delivered to the back door of Valparaíso, rung twice");
    const QRectF rect(10, 5, 150, PrintText::kWholeText);
    const QString drawn = renderPdf(QStringLiteral("drawn"), {300, 100}, [&](QPainter& p) {
        PrintText::draw(p, text, rect, style);
    });
    const QString formatted = renderPdf(QStringLiteral("formatted"), {300, 100}, [&](QPainter& p) {
        // Laid out at 72 dots per inch as printed text is, whatever the device.
        QImage pointDevice(1, 1, QImage::Format_ARGB32_Premultiplied);
        pointDevice.setDotsPerMeterX(2835);
        pointDevice.setDotsPerMeterY(2835);
        QTextLayout layout(text, style.font, &pointDevice);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(text.size());
        range.format.setForeground(*style.colour);
        layout.setFormats({range});
        double y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(rect.width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        layout.draw(&p, rect.topLeft());
    });
    QStringList drawnWords;
    QStringList formattedWords;
    for (const PdfWord& w : words(drawn))
        drawnWords.append(QStringLiteral("%1@%2,%3").arg(w.text).arg(w.box.x()).arg(w.box.y()));
    for (const PdfWord& w : words(formatted))
        formattedWords.append(QStringLiteral("%1@%2,%3").arg(w.text).arg(w.box.x()).arg(w.box.y()));
    EXPECT_GE(drawnWords.size(), 8);
    EXPECT_EQ(drawnWords, formattedWords);
    const QImage image = pixels(drawn, 144);
    EXPECT_TRUE(image == pixels(formatted, 144));
    EXPECT_GT(reddish(image, QRectF(10, 5, 150, 40), 2), 20);
}

// A value with no break opportunity wider than its column (a long web address) wraps at
// characters inside the column: the whole value prints, within the page, each character
// once, on one page or over several.
TEST_F(DetailsBoxTest, AnUnbrokenValueWrapsInsideItsColumn)
{
    auto site = addField(form, "web_site", "Site");
    auto code = addField(form, "text", "Code");
    auto memo = addField(form, "note", "Memo");
    // The summary a linked record shows in its "from form" field.
    auto projects = newForm(QStringLiteral("Projects"));
    auto members = addField(projects, "form", "Members");
    members->setToOne(QStringLiteral("linkToForm"), form);
    members->setLinkToFormType(QStringLiteral("toMany"));
    auto title = addField(projects, "text", "Title");
    auto project = addField(form, "from_form", "Project");
    project->setToOne(QStringLiteral("linkToForm"), projects);
    project->setToOne(QStringLiteral("linkToField"), members);
    project->setLinkToFormType(QStringLiteral("toOne"));

    // Distinct characters, so a lost or repeated piece shows in the joined words.
    auto unbroken = [](int length) {
        QString text = QStringLiteral("https://example.com/");
        for (int i = 0; text.size() < length; ++i)
            text += QStringLiteral("%1x").arg(i);
        return text;
    };
    const struct
    {
        std::shared_ptr<QVField> field;
        int length;
    } cases[] = {{site, 3000}, {code, 3000}, {memo, 3000}, {project, 140}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field->name().toStdString() + " " + std::to_string(c.length));
        const QString value = unbroken(c.length);
        auto record = addRecord(form, {});
        if (c.field == project) {
            auto linked = addRecord(projects, {{title, value}});
            QVError error;
            ASSERT_TRUE(QVLinkRecord::create(*factory, projects, members, linked, record, &error));
            ASSERT_TRUE(saveAll());
        } else {
            record->setValue(value, c.field);
        }
        RecordDetailsPdf::Options options;
        options.paper = QPageSize(QPageSize::A5);
        const QString path = temp.filePath(QStringLiteral("unbroken.pdf"));
        const auto pages = RecordDetailsPdf::write(path, form, nullptr, {record}, nullptr, options);
        ASSERT_TRUE(pages);
        const QSizeF paper = options.paper.size(QPageSize::Point);
        const double valueX = 36 + QVPrintRecordDetailsView::valueColumnX(paper.width() - 72);
        QString printed;
        for (const PdfWord& w : words(path)) {
            // Within the margins, to the rounding of the glyphs' boxes.
            EXPECT_TRUE(QRectF(36, 36, paper.width() - 72, paper.height() - 72).adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box))
                << w.text.toStdString();
            if (w.box.left() >= valueX - 1)
                printed += w.text;
        }
        EXPECT_EQ(printed.toStdString(), value.toStdString());
        EXPECT_EQ(*pages > 1, c.length > 1000);
    }
}
