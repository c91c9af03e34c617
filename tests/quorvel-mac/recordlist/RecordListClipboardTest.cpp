/*
 * Checks copying from and pasting into the record list's grid, along with the tab-separated text
 * format that carries the cells. The clipboard tests store fields and records, build a list, put
 * text on the system clipboard or copy to it, and then read the result through the list's cells,
 * the records or the stored documents. A list is built after the data it should show, and a new
 * one is made where stored values or later records have to appear. How far a paste reaches depends
 * on the selection: a block limits it, while a single cell is only its starting point.
 */
#include "RecordListFixture.h"

#include "recordlist/FormEntryTabularText.h"

#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace {

using Lines = QList<QStringList>;

// Plain text is always offered; the tab-separated type is left out when tabular is false, which
// makes the paste fall back to the plain text.
void putOnClipboard(const QString& text, bool tabular = true)
{
    // Not deleted here: the clipboard takes ownership in setMimeData.
    auto* data = new QMimeData;
    if (tabular)
        data->setData(QStringLiteral("text/tab-separated-values"), text.toUtf8());
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

class ClipboardTest : public RecordListFixture
{
protected:
    // Three text columns and `rows` records "r<i>c<j>".
    void makeTable(int rows)
    {
        // Columns are appended in grid order, so A, B and C have the indexes 0 to 2. A field that
        // a test adds afterwards becomes column 3.
        for (const char* name : {"A", "B", "C"})
            columns.append(field(QStringLiteral("text"), QString::fromLatin1(name)));
        for (int r = 0; r < rows; ++r) {
            QVariantMap values;
            for (int c = 0; c < columns.size(); ++c)
                values.insert(columns[c]->documentID(), QStringLiteral("r%1c%2").arg(r).arg(c));
            // Later records list first in a form without sort: number them so rows read in order.
            records.append(record(values));
        }
    }

    // Asks the list for the value as the grid would, so row counts every displayed row, including
    // group headings and summaries, and not just records.
    QString valueAt(const std::shared_ptr<FormEntryListViewController>& list, qsizetype column,
                    qsizetype row)
    {
        return list->objectValueForColumn(list->theTableGrid(), column, row).toString();
    }

    // The second argument is a count, not a last index: range(0, 2) covers 0 and 1.
    static qv::IndexSet range(qsizetype first, qsizetype count)
    {
        return qv::IndexSet::withRange(first, count);
    }

    QList<std::shared_ptr<QVField>> columns;
    QList<std::shared_ptr<QVFormEntry>> records;
};

} // namespace

TEST(FormEntryTabularTextTest, WritesAndReadsTabSeparatedText)
{
    const Lines lines = {{QStringLiteral("a"), QStringLiteral("tab\there")},
                         {QStringLiteral("say \"hi\""), QStringLiteral("two\nlines")},
                         {QString(), QStringLiteral("plain")}};
    const QString text = FormEntryTabularText::write(lines);
    // A field is quoted only if it contains a tab, a quote or a line break, and quotes inside it
    // are doubled. An empty field writes nothing, so the third line starts with its tab. Every
    // line ends with a break, the last one too.
    EXPECT_EQ(text, QStringLiteral("a\t\"tab\there\"\n\"say \"\"hi\"\"\"\t\"two\nlines\"\n\tplain\n"));
    EXPECT_EQ(FormEntryTabularText::read(text), lines);

    // The optional keeps two outcomes apart: no value means the text can't be read, while an empty
    // list means it was read and held nothing.
    struct Case
    {
        const char* name;
        QString text;
        std::optional<Lines> lines;
    };
    // Spaces around a field are trimmed unless it is quoted. One unterminated quote makes the
    // whole text unreadable, including the good field before it, because there is no telling where
    // later fields begin.
    const Case cases[] = {
        {"trimmed", QStringLiteral(" x \t y\n"), Lines{{"x", "y"}}},
        {"quoted keeps spaces", QStringLiteral("\" x \"\tz"), Lines{{" x ", "z"}}},
        {"crlf and no final break", QStringLiteral("a\r\nb"), Lines{{"a"}, {"b"}}},
        {"unterminated quote", QStringLiteral("a\t\"never closed\nb\n"), std::nullopt},
        {"empty", QString(), Lines{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormEntryTabularText::read(c.text), c.lines);
    }
    // Limits stop the reading: a huge text costs only the lines kept.
    QString huge;
    for (int i = 0; i < 50000; ++i)
        huge += QStringLiteral("1\t2\t3\t4\n");
    // Limits of two lines and two columns cut both ways: of 50000 lines with four fields, two
    // lines with two fields remain. Reaching a limit is not an error, so a value is still
    // returned.
    const auto cut = FormEntryTabularText::read(huge, {2, 2});
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, (Lines{{"1", "2"}, {"1", "2"}}));
}

TEST_F(ClipboardTest, CopiesABlockWithItsColumnClasses)
{
    makeTable(3);
    auto check = field(QStringLiteral("check_mark"), QStringLiteral("Done"));
    // Holds a quote and a tab together, so this one cell needs both the quoting and the doubling
    // of quotes.
    records[1]->setValue(QStringLiteral("quote \" and\ttab"), columns[1]);
    records[1]->setValue(true, check);
    ASSERT_TRUE(records[1]->save());
    auto list = gridList();
    // The list's order need not be the order of creation, so the record's row is looked up rather
    // than taken to be 1.
    const qsizetype row1 = FormEntryRowList::indexOfRecord(list->sortedFormEntries(),
                                                           records[1]->documentID());
    ASSERT_GE(row1, 0);
    // Columns B and Done (3), the three rows.
    list->copyCellsAtColumns(list->theTableGrid(), qv::IndexSet{1, 3}, range(0, 3));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QString text = QString::fromUtf8(data->data(QStringLiteral("text/tab-separated-values")));
    EXPECT_EQ(data->text(), text);
    const auto lines = FormEntryTabularText::read(text);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3);
    EXPECT_TRUE(text.endsWith(u'\n'));
    // Reading the text back restores the original value, and a ticked check mark is copied as "1".
    EXPECT_EQ(lines->at(row1), (QStringList{QStringLiteral("quote \" and\ttab"), QStringLiteral("1")}));
    EXPECT_TRUE(text.contains(QStringLiteral("\"quote \"\" and\ttab\"")));
    // Beside the text goes a property list with one cell class name for each copied column, in
    // column order: a text cell for B and a button cell for Done.
    const QVariant classes =
        qv::PropertyList::fromData(data->data(QStringLiteral("pasteboardTypeColumnClass")));
    EXPECT_EQ(classes.toList(), (QVariantList{QStringLiteral("SGTableGridCell"),
                                              QStringLiteral("SGButtonCell")}));
}

TEST_F(ClipboardTest, ABlockPasteIsCutToTheSelection)
{
    makeTable(3);
    auto list = gridList();
    putOnClipboard(QStringLiteral("x1\tx2\tx3\ny1\ty2\ty3\nz1\tz2\tz3\n"));
    // Nine values meet a selection of two by two. The third field of each line and the whole third
    // line are dropped, and no record is added, since a block selection is a boundary.
    list->pasteCellsAtColumns(list->theTableGrid(), range(0, 2), range(0, 2));
    EXPECT_EQ(valueAt(list, 0, 0), QStringLiteral("x1"));
    EXPECT_EQ(valueAt(list, 1, 1), QStringLiteral("y2"));
    EXPECT_NE(valueAt(list, 2, 0), QStringLiteral("x3"));
    EXPECT_NE(valueAt(list, 0, 2), QStringLiteral("z1"));
    EXPECT_EQ(list->recordsWithoutSections().size(), 3);
    // The pasting state must be over once the call returns.
    EXPECT_FALSE(list->isPasting());
    // The values are stored: a fresh list reads them back.
    auto again = gridList();
    EXPECT_EQ(valueAt(again, 1, 1), QStringLiteral("y2"));
}

TEST_F(ClipboardTest, ASingleCellPasteAddsTheMissingRecordsInOneGo)
{
    makeTable(3);
    auto list = gridList();
    // Plain text only, as a spreadsheet may offer it; three lines from the second-to-last row.
    putOnClipboard(QStringLiteral("p\nq\nr\n"), false);
    // Starting at row 1 of three, "p" and "q" fill the last two rows and "r" needs a new record,
    // which makes four.
    list->pasteCellsAtColumns(list->theTableGrid(), qv::IndexSet(0), qv::IndexSet(1));
    EXPECT_EQ(list->recordsWithoutSections().size(), 4);
    // The whole column is gathered and searched without regard to position, since where the new
    // record is listed isn't part of this check.
    QStringList firstColumn;
    for (qsizetype row = 0; row < list->sortedFormEntries().size(); ++row)
        firstColumn.append(valueAt(list, 0, row));
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("p")));
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("q")));
    EXPECT_TRUE(firstColumn.contains(QStringLiteral("r")));
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(ClipboardTest, PasteSkipsHeadingsAndSummaryRowsWithoutLosingALine)
{
    auto kind = field(QStringLiteral("text"), QStringLiteral("Kind"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    // Grouping by Kind puts heading rows among the records, so row indexes and record indexes no
    // longer agree.
    form->setToOne(QStringLiteral("groupField"), kind);
    ASSERT_TRUE(form->save());
    for (const auto& [k, n] : {std::pair{"a", "1"}, {"b", "2"}, {"b", "3"}})
        record({{kind->documentID(), QString::fromLatin1(k)}, {name->documentID(), QString::fromLatin1(n)}});
    // Summary rows are switched on per form by a key that ends in the form's document ID. It is
    // set before the list is built, so the rows include them from the start.
    document->documentDefaults()->setBool(true, QStringLiteral("show-group-summaries-") + form->documentID());
    auto list = gridList();
    // Title a, record, summary, title b, record, record, summary.
    const auto& rows = list->sortedFormEntries();
    ASSERT_EQ(rows.size(), 7);
    ASSERT_EQ(rows[2].kind, FormEntryRow::Summary);
    putOnClipboard(QStringLiteral("one\ntwo\nthree\n"));
    // From the first record, down over the summary and the next heading.
    list->pasteCellsAtColumns(list->theTableGrid(), qv::IndexSet(1), qv::IndexSet(1));
    // The clipboard lines go to rows 1, 4 and 5. Row 2 is a summary and row 3 a heading; neither
    // uses up a line, otherwise "two" would be lost there and a fourth record would be needed for
    // the rest.
    EXPECT_EQ(valueAt(list, 1, 1), QStringLiteral("one"));
    EXPECT_EQ(valueAt(list, 1, 4), QStringLiteral("two"));
    EXPECT_EQ(valueAt(list, 1, 5), QStringLiteral("three"));
    EXPECT_EQ(list->recordsWithoutSections().size(), 3);
}

TEST_F(ClipboardTest, OnlyTextTakingColumnsAreFilledAndValuesAreReadForTheirField)
{
    auto text = field(QStringLiteral("text"), QStringLiteral("Text"));
    auto photo = field(QStringLiteral("photo"), QStringLiteral("Photo"));
    auto calc = field(QStringLiteral("calc"), QStringLiteral("Calc"));
    auto contact = field(QStringLiteral("contact"), QStringLiteral("Contact"));
    auto place = field(QStringLiteral("location"), QStringLiteral("Place"));
    auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    amount->setNumberFormatter(QStringLiteral("decimal"));
    amount->setDecimalPlaces(1);
    auto time = field(QStringLiteral("number"), QStringLiteral("Time"));
    time->setNumberFormatter(QStringLiteral("hh:mm"));
    for (const auto& f : {amount, time})
        ASSERT_TRUE(f->save());
    // The calc value is stored by hand so that the test can see whether the paste overwrites it.
    auto r = record({{amount->documentID(), 7}, {calc->documentID(), 42}});
    auto list = gridList();
    // One field for each of the seven columns. The four in columns that take no text are discarded
    // but still use up their place; otherwise "1,234.5" would end up under the wrong field.
    putOnClipboard(QStringLiteral(" x \tp\tc\tk\tl\t1,234.5\t1:30\n"));
    list->pasteCellsAtColumns(list->theTableGrid(), qv::IndexSet(0), qv::IndexSet(0));
    EXPECT_EQ(r->valueForField(text).toString(), QStringLiteral("x"));
    EXPECT_FALSE(r->valueForField(photo).isValid());
    EXPECT_EQ(r->valueForField(calc).toInt(), 42);
    EXPECT_FALSE(r->valueForField(contact).isValid());
    EXPECT_FALSE(r->valueForField(place).isValid());
    EXPECT_DOUBLE_EQ(r->valueForField(amount).toDouble(), 1234.5);
    // The hh:mm format stores seconds: 1:30 is 90 minutes, and 90 * 60 = 5400.
    EXPECT_DOUBLE_EQ(r->valueForField(time).toDouble(), 5400);
    EXPECT_TRUE(alerts->requests().isEmpty());

    // Letters in the number column and an unreadable duration leave those cells alone; the
    // user hears of it once, not once per cell.
    putOnClipboard(QStringLiteral("y\tp\tc\tk\tl\tabc\tlater\n"));
    list->pasteCellsAtColumns(list->theTableGrid(), qv::IndexSet(0), qv::IndexSet(0));
    // A cell that can't be read doesn't stop the rest of its line: the text column still takes its
    // new value.
    EXPECT_EQ(r->valueForField(text).toString(), QStringLiteral("y"));
    EXPECT_DOUBLE_EQ(r->valueForField(amount).toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(r->valueForField(time).toDouble(), 5400);
    ASSERT_EQ(alerts->requests().size(), 1);
    // The two values are "abc" and "later". The fields for the photo, calc, contact and location
    // columns are not counted, because those columns take no text in the first place.
    EXPECT_TRUE(alerts->requests().first().informativeText.contains(QStringLiteral("2 values")));
}

TEST_F(ClipboardTest, QuotedMultiLineFieldsPasteAndUnreadableTextPastesNothing)
{
    makeTable(2);
    auto list = gridList();
    putOnClipboard(QStringLiteral("\"line one\nline two\"\tb\n"));
    list->pasteCellsAtColumns(list->theTableGrid(), qv::IndexSet(0), qv::IndexSet(0));
    // The line break inside the quotes belongs to the value, so this is one line with two fields
    // and fills a single row.
    EXPECT_EQ(valueAt(list, 0, 0), QStringLiteral("line one\nline two"));
    EXPECT_EQ(valueAt(list, 1, 0), QStringLiteral("b"));

    const QString before = valueAt(list, 0, 1);
    // The first line is well formed on its own, yet it must not be pasted either: the text is read
    // as a whole before any cell or record is touched.
    putOnClipboard(QStringLiteral("fine\n\"never closed\tz\n"));
    list->pasteCellsAtColumns(list->theTableGrid(), qv::IndexSet(0), qv::IndexSet(1));
    EXPECT_EQ(valueAt(list, 0, 1), before);
    EXPECT_EQ(list->recordsWithoutSections().size(), 2);
    EXPECT_FALSE(list->isPasting());
}

// Records a paste brings in, or a duplicate makes, hold what their calculations give for their
// values, as typing the values would leave them, without Recalculate.
TEST_F(ClipboardTest, PastedAndDuplicatedRecordsHoldTheirCalculatedValues)
{
    auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    auto twice = field(QStringLiteral("calc"), QStringLiteral("Twice"));
    // A formula refers to a field by its document ID in square brackets, so this one doubles
    // Amount.
    twice->setValueForKey(QStringLiteral("formula"),
                          u'[' + amount->documentID() + QStringLiteral("]*2"));
    ASSERT_TRUE(twice->save());
    // A record stored without its calculated value, as imports used to leave them.
    record({{amount->documentID(), 3}});
    form->setRecordCount(1);
    auto list = gridList();

    putOnClipboard(QStringLiteral("5\n6\n"));
    // Row 0 is the existing record and takes 5; the new record takes 6. This covers both a changed
    // and an added record.
    list->pasteCellsAtColumns(list->theTableGrid(), qv::IndexSet(0), qv::IndexSet(0));
    ASSERT_EQ(list->recordsWithoutSections().size(), 2);
    // Reads the stored documents instead of the record objects, so a value calculated only for
    // display would not pass. For a record row, text holds the record's document ID.
    for (const FormEntryRow& row : list->recordsWithoutSections()) {
        const QVariantMap stored = document->currentDatabase()->existingDocument(row.text)->properties().value("values").toMap();
        EXPECT_EQ(stored.value(twice->documentID()).toDouble(),
                  2 * stored.value(amount->documentID()).toDouble())
            << row.text.toStdString();
    }

    // The original of a duplicate held no value: the copy holds its own.
    auto bare = record({{amount->documentID(), 4}});
    // The earlier list was built before this record existed, so a new one is made to find its row.
    list = gridList();
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), bare->documentID());
    ASSERT_GE(row, 0);
    list->theTableGrid()->selectRowIndexes(qv::IndexSet{row});
    list->duplicateRecord();
    // Duplicating moves the selection to the copy, which is how the test gets hold of it; the
    // comparison makes sure it isn't still the original.
    const auto copy = list->selection()->selectedFormEntry();
    ASSERT_TRUE(copy && copy != bare);
    const QVariantMap stored =
        document->currentDatabase()->existingDocument(copy->documentID())->properties().value("values").toMap();
    // The copied amount is 4, so the copy must store 8 although its original had no value to copy.
    EXPECT_EQ(stored.value(twice->documentID()).toDouble(), 8.0);
    EXPECT_TRUE(alerts->requests().isEmpty());
}
