#include "PrintFixture.h"

#include "printing/QVPrintCalculationColumnsView.h"
#include "queries/QVFormQueries.h"

class AggregateRowsTest : public PrintFixture
{
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        name = addField(form, "text", "Name");
        amount = addField(form, "number", "Amount");
        amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
        count = addField(form, "number", "Items");
        count->setValueForKey(QStringLiteral("calcType"), QStringLiteral("count"));
        records = {addRecord(form, {{name, "apple"}, {amount, 1}, {count, 4}}),
                   addRecord(form, {{name, "pear"}, {amount, 2}, {count, 5}}),
                   addRecord(form, {{name, "plum"}, {amount, 3}, {count, 6}})};
        // Stored, as New Record stores them: the row reads the form's records from the store.
        EXPECT_TRUE(saveAll());
    }

    QList<PdfWord> drawCalculation(QVPrintCalculationColumnsView& row, const char* name)
    {
        return words(renderPdf(QString::fromLatin1(name), {300, 34}, [&](QPainter& p) { row.draw(p); }));
    }

    std::shared_ptr<QVField> name, amount, count;
    QList<std::shared_ptr<QVFormEntry>> records;
};

// Totals and counts on the record rows' grid; the text column without a calculation keeps
// its width empty, and a search term narrows the records aggregated.
TEST_F(AggregateRowsTest, CalculationRowShowsLabelledAggregatesOnTheColumnGrid)
{
    QVPrintCalculationColumnsView row(form, nullptr, nullptr, nullptr, dejaVu(10), QRectF(0, 0, 300, 34));
    auto all = drawCalculation(row, "calc");
    EXPECT_EQ(texts(all), QStringList({"Total:", "6", "Count:", "3"}));
    // Three 100-point columns: the count's right edge is that of the third cell.
    ASSERT_TRUE(word(all, "3"));
    EXPECT_NEAR(word(all, "3")->box.right(), 206 + 5 + 85, 1.5);
    EXPECT_TRUE(row.font().bold());

    row.setCurrentSearchTerm(QStringLiteral("pear"));
    EXPECT_EQ(texts(drawCalculation(row, "term")), QStringList({"Total:", "2", "Count:", "1"}));
}

// The columns are the marked ones, by print order, equal orders keeping the list order; with
// nothing marked only the rule is drawn.
TEST_F(AggregateRowsTest, ColumnsFollowPrintOrderAndNothingMarkedDrawsOnlyTheRule)
{
    QVPrintCalculationColumnsView row(form, nullptr, nullptr, nullptr, dejaVu(10), QRectF(0, 0, 300, 34));
    name->setValueForKey(QStringLiteral("printColumnOrder"), 1);
    amount->setValueForKey(QStringLiteral("printColumnOrder"), 1);
    count->setValueForKey(QStringLiteral("printColumnOrder"), 0);
    EXPECT_EQ(row.columnFields(), PrintRows::FieldList({count, name, amount}));

    for (const auto& field : {name, amount, count})
        field->setIsSelected(false);
    const QString pdf = renderPdf("rule", {300, 34}, [&](QPainter& p) { row.draw(p); });
    EXPECT_TRUE(words(pdf).isEmpty());
    const QImage image = pixels(pdf);
    EXPECT_LT(qGray(image.pixel(150, 0)), 120);
    EXPECT_EQ(inked(image, QRectF(0, 2, 300, 30)), 0);
}

// Over a table field's sub-records, and over a join link whose value is empty: that is an
// empty set, never the whole linked form.
TEST_F(AggregateRowsTest, SubRecordsAndAnEmptyJoinValue)
{
    auto lines = addField(form, "table", "Lines");
    auto qty = newModel<QVField>();
    qty->setFieldType(QStringLiteral("number"));
    qty->setName(QStringLiteral("Qty"));
    qty->setValueForKey(QStringLiteral("calcType"), QStringLiteral("sum"));
    qty->setIsSelected(true);
    qty->setToOne(QStringLiteral("tableField"), lines);
    lines->insertObjectInTableFieldsAtIndex(qty, 0);
    for (int n : {2, 5}) {
        auto sub = newModel<QVFormEntry>();
        sub->setForm(form);
        sub->setType(lines->documentID());
        sub->setTableField(lines);
        sub->setParentRecord(records[0]);
        sub->setValue(n, qty);
    }
    ASSERT_TRUE(saveAll());
    QVPrintCalculationColumnsView table(lines, records[0], dejaVu(10), QRectF(0, 0, 300, 34));
    EXPECT_EQ(texts(drawCalculation(table, "table")), QStringList({"Total:", "7"}));

    auto other = newForm(QStringLiteral("Growers"));
    auto key = addField(other, "text", "Key");
    auto size = addField(other, "number", "Size");
    size->setValueForKey(QStringLiteral("calcType"), QStringLiteral("count"));
    addRecord(other, {{key, "apple"}, {size, 1}});
    addRecord(other, {{key, "pear"}, {size, 1}});
    auto join = addField(form, "form", "Growers");
    join->setToOne(QStringLiteral("linkToForm"), other);
    join->setLinkToFormType(QStringLiteral("join"));
    join->setToOne(QStringLiteral("joinFromField"), name);
    join->setToOne(QStringLiteral("joinToField"), key);
    ASSERT_TRUE(saveAll());

    auto unnamed = addRecord(form, {});
    QVPrintCalculationColumnsView empty(other, nullptr, unnamed, join, dejaVu(10), QRectF(0, 0, 300, 34));
    EXPECT_TRUE(empty.recordsToAggregate().isEmpty());
    QVPrintCalculationColumnsView apple(other, nullptr, records[0], join, dejaVu(10), QRectF(0, 0, 300, 34));
    EXPECT_EQ(apple.recordsToAggregate().size(), 1);
    EXPECT_EQ(texts(drawCalculation(apple, "join")), QStringList({"Count:", "1"}));
}

// A group's summary: values without labels, a negative sum in red when the field asks, the
// next cell in the default colour.
TEST_F(AggregateRowsTest, SummaryRowShowsBareValuesWithRedNegatives)
{
    amount->setValueForKey(QStringLiteral("highlightNegativeNumbers"), true);
    records[0]->setValue(-3, amount);
    records[1]->setValue(-2, amount);
    QVPrintSummaryColumnsView row(form, nullptr, {records[0], records[1]}, dejaVu(10), QRectF(0, 0, 300, 20));
    const QString pdf = renderPdf("summary", {300, 20}, [&](QPainter& p) { row.draw(p); });
    const auto all = words(pdf);
    EXPECT_EQ(texts(all), QStringList({"-5", "2"}));
    const QImage image = pixels(pdf, 144);
    ASSERT_TRUE(word(all, "-5") && word(all, "2"));
    EXPECT_GT(reddish(image, word(all, "-5")->box, 2), 5);
    EXPECT_EQ(reddish(image, word(all, "2")->box, 2), 0);
    EXPECT_GT(inked(image, word(all, "2")->box, 2), 5);
}

// An average of 17 digits in columns of 100 points and narrower, as a list of seven or more
// columns shares a page: its label stays with it, in a smaller type or above it, every digit
// prints, and nothing runs into the next column.
TEST_F(AggregateRowsTest, ALongAverageKeepsItsLabelInsideItsColumn)
{
    amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("avg"));
    records.first()->setValue(19, amount);
    records.at(1)->setValue(19, amount);
    records.at(2)->setValue(19.25, amount);
    ASSERT_TRUE(saveAll());
    for (const int column : {100, 77, 65}) {
        SCOPED_TRACE(column);
        const double width = 3 * column;
        // The list print's totals row is 20 points high; the details print's 34.
        for (const double height : {20.0, 34.0}) {
            QVPrintCalculationColumnsView row(form, nullptr, nullptr, nullptr, dejaVu(10), QRectF(0, 0, width, height));
            const QString pdf = renderPdf(QStringLiteral("average-%1-%2").arg(column).arg(height), {width, height},
                                          [&](QPainter& p) { row.draw(p); });
            if (column == 100 && height == 34)
                pixels(pdf, 216, QStringLiteral("print-average-row"));
            const auto all = words(pdf);
            // Whole, or in a column too narrow for it even in the smallest type, over two lines.
            EXPECT_EQ(texts(all).join(QString()), u"Avg:19.083333333333332Count:3") << texts(all).join(u' ').toStdString();
            if (column >= 77) {
                EXPECT_TRUE(word(all, "19.083333333333332"));
            }
            // The second of three columns: the label and the average lie inside it.
            for (const PdfWord& w : all) {
                if (w.text.startsWith(u"Count") || w.text == u"3")
                    continue;
                EXPECT_GE(w.box.left(), column) << w.text.toStdString();
                EXPECT_LE(w.box.right(), 2 * column) << w.text.toStdString();
                EXPECT_LE(w.box.bottom(), height + 0.5) << w.text.toStdString();
            }
        }
    }
}
