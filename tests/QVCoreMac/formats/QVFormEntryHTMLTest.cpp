/*
 * Checks the HTML built for a single form record, in two ways. Searches in the raw string show
 * which tags, links and styles are present, while loading the same string into a QTextDocument
 * shows the text a reader would see after entities are decoded. The tests build the shared form
 * through field(), fill a record and render it, changing the flags where embedded files matter.
 * Table and join fields need further models, which are saved to the database before rendering.
 */
#include "formats/QVFormEntryHTML.h"

#include "../model/ModelFixture.h"
#include "TestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QTextDocument>

namespace {

class FormEntryHTMLTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        // The name holds markup characters, an ampersand and quotes, so the escaping test can
        // check the form's name as well as its values.
        form->setName(QStringLiteral("Orders <&> \"all\""));
    }

    // Adds a field to the shared form, selects it and takes the form's field count after the
    // addition as its sort order, so later calls sort after earlier ones. A test that wants a
    // field left out must clear the selection afterwards, as the Hidden field does.
    std::shared_ptr<QVField> field(const QString& type, const QString& name)
    {
        auto f = addField(form, type, name);
        f->setIsSelected(true);
        f->setSortOrder(form->fields().size());
        return f;
    }

    // Fixes language and time zone so that expected texts such as "Yes" and "5.5" don't depend on
    // the machine running the tests.
    qvtest::PinnedLocale locale{QStringLiteral("en_US"), QStringLiteral("UTC")};
    std::shared_ptr<QVForm> form;
};

TEST_F(FormEntryHTMLTest, EscapesTextAndOnlyLinksSafeAddresses)
{
    auto text = field(QStringLiteral("text"), QStringLiteral("Name <b>"));
    auto site = field(QStringLiteral("web_site"), QStringLiteral("Site"));
    auto bad = field(QStringLiteral("web_site"), QStringLiteral("Bad"));
    auto where = field(QStringLiteral("location"), QStringLiteral("Where"));
    auto plain = field(QStringLiteral("location"), QStringLiteral("Plain"));
    auto record = newRecord(form);
    record->setValue(QStringLiteral("<script>alert(1)</script>\nline & two"), text);
    record->setValue(QStringLiteral("https://example.org/?a=1&b=\"x\""), site);
    record->setValue(QStringLiteral("javascript:alert(1)"), bad);
    record->setValue(QVariantMap{{"title", "Mill <1>"}, {"lat", "45.5"}, {"lon", "-73.25"}}, where);
    record->setValue(QVariantMap{{"title", "Just a title"}}, plain);

    const QString html = QVFormEntryHTML::htmlFormattedFormEntryWithEmbeddedFiles(record, false, false);
    EXPECT_FALSE(html.contains("<script>"));
    // This holds only while the renderer makes its own bold text through styles: a plain b tag of
    // its own would fail here just like an unescaped field name.
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_FALSE(html.contains("href=\"javascript"));

    QTextDocument document;
    document.setHtml(html);
    // Plain text is read after one round of entity decoding. A value left unescaped would vanish
    // as a tag, and one escaped twice would show its entities, so both mistakes fail the checks
    // below.
    const QString shown = document.toPlainText();
    EXPECT_TRUE(shown.contains("<script>alert(1)</script>")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("line & two"));
    EXPECT_TRUE(shown.contains("Name <b>"));
    EXPECT_TRUE(shown.contains("Orders <&> \"all\""));
    // The refused address still appears as text; it just gets no link.
    EXPECT_TRUE(shown.contains("javascript:alert(1)"));
    EXPECT_TRUE(shown.contains("Mill <1>"));
    EXPECT_TRUE(shown.contains("Just a title"));
    // Inside the attribute the ampersand becomes an entity and so do the quotes, since a bare
    // quote would end the href early.
    EXPECT_TRUE(html.contains("<a href=\"https://example.org/?a=1&amp;b=&quot;x&quot;\">"));
    EXPECT_TRUE(html.contains("<a href=\"" + QVMapServiceURL + "45.5,-73.25\">"));
    EXPECT_EQ(html.count("maps?q="), 2); // target and text of the one location with coordinates
}

TEST_F(FormEntryHTMLTest, RowsAlternateSectionsHeadAndAudioAndDrawingsStayOut)
{
    auto a = field(QStringLiteral("text"), QStringLiteral("A"));
    field(QStringLiteral("section"), QStringLiteral("Details"));
    field(QStringLiteral("audio"), QStringLiteral("Voice memo"));
    auto b = field(QStringLiteral("check_mark"), QStringLiteral("B"));
    auto sketch = field(QStringLiteral("draw"), QStringLiteral("Sketch"));
    auto hidden = field(QStringLiteral("text"), QStringLiteral("Hidden"));
    hidden->setIsSelected(false);
    auto record = newRecord(form);
    record->setValue(QStringLiteral("a"), a);
    record->setValue(true, b);
    record->setValue(QStringLiteral("sketch.png"), sketch);
    // The attachment is present even though the first rendering must show no image, so the missing
    // img tag there comes from the flag and not from missing data.
    record->setAttachment(QStringLiteral("sketch.png"), QStringLiteral("image/png"), "png");

    const QString html = QVFormEntryHTML::htmlFormattedFormEntryWithEmbeddedFiles(record, false, true);
    EXPECT_FALSE(html.contains("Voice memo"));
    EXPECT_FALSE(html.contains("Hidden"));
    EXPECT_FALSE(html.contains("<img"));
    EXPECT_TRUE(html.contains("colspan=\"2\""));
    // Value cells: A white, B shaded, Sketch white; the section takes no part.
    static const QRegularExpression valueCell(QStringLiteral("<td style=\"[^\"]*border-left[^\"]*\">"));
    QStringList cells;
    // Collects the cells in document order. The pattern cannot cross a quote, so each match stays
    // within one style attribute, and the shading colour is looked for in that cell alone.
    for (auto it = valueCell.globalMatch(html); it.hasNext();)
        cells << (it.next().captured(0).contains("#fafafa") ? "shaded" : "white");
    EXPECT_EQ(cells, QStringList({"white", "shaded", "white"}));

    QTextDocument document;
    document.setHtml(html);
    EXPECT_TRUE(document.toPlainText().contains("Details"));
    EXPECT_TRUE(document.toPlainText().contains("Yes"));

    const QString embedded = QVFormEntryHTML::htmlFormattedFormEntryWithEmbeddedFiles(record, true, true);
    // The three bytes "png" encode to the four characters cG5n, which shows that the attachment's
    // bytes go into the data address unchanged.
    EXPECT_TRUE(embedded.contains("<img src=\"data:image/png;base64,cG5n\" width=\"200\" />"));
}

TEST_F(FormEntryHTMLTest, TableFieldNestsItsRowsWithBordersAndTotals)
{
    auto items = field(QStringLiteral("table"), QStringLiteral("Items"));
    // Makes a column of the table field and links it both ways: the column points to its table,
    // and the table lists the column. The index 999 lies past the end of the list on both calls.
    auto subField = [&](const QString& type, const QString& name) {
        auto f = newModel<QVField>();
        f->setFieldType(type);
        f->setName(name);
        f->setToOne(QStringLiteral("tableField"), items);
        items->insertObjectInTableFieldsAtIndex(f, 999);
        return f;
    };
    auto what = subField(QStringLiteral("text"), QStringLiteral("What"));
    auto price = subField(QStringLiteral("number"), QStringLiteral("Price"));
    price->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    auto record = newRecord(form);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    for (const auto& [name, amount] : {std::pair{"<nut>", 2.0}, std::pair{"bolt", 3.5}}) {
        // A table row is itself a form entry. It belongs to the same form, but its type is the
        // table field's document ID, and it points to both that field and the parent record.
        auto row = newModel<QVFormEntry>();
        row->setForm(form);
        row->setType(items->documentID());
        row->setTableField(items);
        row->setParentRecord(record);
        row->setValue(QString::fromLatin1(name), what);
        row->setValue(amount, price);
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QString html = QVFormEntryHTML::htmlFormattedFormEntryWithEmbeddedFiles(record, false, false);
    // The outer table comes first, so the search for the nested one starts one character after it.
    // With no second table the result is -1 and the assertion stops the test before the string is
    // cut.
    const qsizetype start = html.indexOf("<table", html.indexOf("<table") + 1);
    ASSERT_GT(start, 0);
    const QString nested = html.mid(start, html.indexOf("</table></br>") - start);
    EXPECT_TRUE(nested.contains("<th align=\"left\""));
    EXPECT_TRUE(nested.contains("<th align=\"right\""));
    EXPECT_EQ(nested.count("border-bottom:1px solid"), 2);  // the first row's two cells
    EXPECT_EQ(nested.count("border-bottom:0px solid"), 2);  // the last row's
    // Two columns leave one cell with a right border per line: one in the header, two in the data
    // rows and one in the total line, four in all.
    EXPECT_EQ(nested.count("border-right:1px solid"), 1 + 2 + 1); // all but the last column

    QTextDocument document;
    document.setHtml(html);
    const QString shown = document.toPlainText();
    EXPECT_TRUE(shown.contains("<nut>"));
    // The total column adds 2.0 and 3.5.
    EXPECT_TRUE(shown.contains("5.5")) << shown.toStdString();
    EXPECT_TRUE(html.contains("font-weight:bold; padding:4px; border-top"));
}

TEST_F(FormEntryHTMLTest, AJoinFieldNestsTheJoinedRecords)
{
    auto code = field(QStringLiteral("text"), QStringLiteral("Code"));
    auto customers = newModel<QVForm>();
    customers->setName(QStringLiteral("Customers"));
    // These use addField directly because field() would put them on the shared form instead of on
    // Customers.
    auto key = addField(customers, QStringLiteral("text"), QStringLiteral("Key"));
    auto name = addField(customers, QStringLiteral("text"), QStringLiteral("Name"));
    auto join = field(QStringLiteral("form"), QStringLiteral("Customer"));
    join->setToOne(QStringLiteral("linkToForm"), customers);
    join->setLinkToFormType(QStringLiteral("join"));
    // The join compares the record's Code with each customer's Key. K-1 therefore brings in Ann,
    // while Cy, stored under K-2, must stay out.
    join->setToOne(QStringLiteral("joinFromField"), code);
    join->setToOne(QStringLiteral("joinToField"), key);
    for (const auto& [k, n] : {std::pair{"K-1", "Ann"}, std::pair{"K-2", "Cy"}}) {
        auto r = newRecord(customers);
        r->setValue(QString::fromLatin1(k), key);
        r->setValue(QString::fromLatin1(n), name);
    }
    auto record = newRecord(form);
    record->setValue(QStringLiteral("K-1"), code);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QTextDocument document;
    document.setHtml(QVFormEntryHTML::htmlFormattedFormEntryWithEmbeddedFiles(record, false, false));
    const QString shown = document.toPlainText();
    EXPECT_TRUE(shown.contains("Ann")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Cy"));
}

} // namespace
