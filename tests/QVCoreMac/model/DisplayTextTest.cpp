/*
 * Checks how field values become display text, from a single value up to the summary of a whole
 * record and a filled-in template. textForField is the common ground: it is given either a raw
 * value or a record, from which it works out dates, the parent's summary or an aggregate over
 * linked records. Tests that follow links save first; those on summaries and templates work on
 * unsaved models. The expected texts are exact, down to trailing spaces, so they depend on the
 * pinned locale and on the order in which fields were made.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"

#include <QtGui/QFont>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <optional>
#include <string>

namespace {

using Settings = QVariantMap;

class DisplayTextTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
    }

    // The running sort order makes the fields appear in the order the test creates them, which
    // decides what a summary shows first and where it stops. A setting the model does not accept
    // is reported with its key instead of being passed over.
    QVFieldPtr field(const QString& type, const Settings& settings = {},
                     const QString& name = QStringLiteral("Field"))
    {
        auto made = addField(form, type, name);
        made->setSortOrder(order++);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            EXPECT_TRUE(made->setValueForKey(it.key(), it.value())) << it.key().toStdString();
        return made;
    }

    // As a member it covers the whole test, including SetUp. Texts such as "1,234.5" and "3/4/26"
    // hold only for one set of regional conventions.
    qvtest::PinnedLocale locale;
    QVFormPtr form;
    double order = 0;
};

// Gives the tables below a real QVariantMap to place in a QVariant. If a key is repeated, the
// later entry replaces the earlier one.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap result;
    for (const auto& [key, value] : entries)
        result.insert(key, value);
    return result;
}

} // namespace

TEST_F(DisplayTextTest, EveryTypeHasItsText)
{
    // Longer than a list shows: the expected text keeps 101 of the 120 characters and adds three
    // dots.
    const QString longNote(120, u'n');
    // In UTC. The expected times read 10:06 for this 15:06, so they suppose a zone five hours
    // behind UTC on that day.
    const QString date = QStringLiteral("2026-03-04T15:06:07.000Z");
    struct Case
    {
        const char* what;
        QString type;
        // For calculations formulaReturnType decides how the value is treated: 0 as a number, 1 as
        // text and 2 as a date.
        Settings settings;
        // The same type may come in more than one shape: a date as a string or as a map with a
        // "date" entry, a file as a map with a "filename" or as a bare name. Each shape has its
        // own case.
        QVariant value;
        QString expected;
    };
    // Durations are in seconds: 75 is 1*60+15, giving 01:15, and 5400 is 90 minutes, giving 01:30,
    // while audio drops the fraction of 75.4 and does not pad the minutes. Masking puts one bullet
    // for each character, six for "secret" and two for 42. A location falls back to its
    // coordinates when the title is blank, and needs both of them. A photo shows the field's name,
    // files show the first entry only, and a check mark without a value reads "No" where other
    // types stay empty.
    const Case cases[] = {
        {"text", "text", {}, QStringLiteral("Ann"), "Ann"},
        {"number in a text field", "text", {}, 12.5, "12.5"},
        {"masked text", "text", {{"isMasked", true}}, QStringLiteral("secret"), "••••••"},
        {"long note", "note", {}, longNote, QString(101, u'n') + "..."},
        {"web site", "web_site", {}, QStringLiteral("example.org"), "example.org"},
        {"text calculation", "calc", {{"formulaReturnType", 1}}, QStringLiteral("x"), "x"},
        {"titled location", "location", {},
         map({{"title", "Home"}, {"lat", 1.5}, {"lon", 2.25}}), "Home"},
        {"untitled location", "location", {}, map({{"title", " "}, {"lat", 1.5}, {"lon", 2.25}}),
         "1.5, 2.25"},
        {"location without place", "location", {}, map({{"lat", 1.5}}), ""},
        {"audio", "audio", {}, map({{"duration", 75.4}, {"note", "memo"}}),
         "duration: 1:15, memo"},
        {"audio file name", "audio", {}, QStringLiteral("take.m4a"), "take.m4a"},
        {"rating", "rating", {}, 3, "★ ★ ★ "},
        {"plain number", "number", {}, 1234.5, "1234.5"},
        {"whole number", "number", {}, 42.0, "42"},
        {"minutes and seconds", "number", {{"numberFormatter", "mm:ss"}}, 75, "01:15"},
        {"hours and minutes", "number", {{"numberFormatter", "hh:mm"}}, 5400, "01:30"},
        {"bytes", "number", {{"numberFormatter", "bytes"}}, 2048.7, "2 KB"},
        {"decimal style", "number", {{"numberFormatter", "decimal"}, {"decimalPlaces", 1}}, 1234.5,
         "1,234.5"},
        {"decimal style, no value", "number", {{"numberFormatter", "decimal"}}, QVariant(), ""},
        {"decimal style, text", "number", {{"numberFormatter", "decimal"}}, "n/a", "n/a"},
        {"masked number", "number", {{"isMasked", true}}, 42, "••"},
        {"number calculation", "calc", {{"formulaReturnType", 0}}, 7, "7"},
        {"phone", "phone", {}, QStringLiteral("2015550123"), "(201) 555-0123"},
        {"foreign phone", "phone", {}, QStringLiteral("+44 20 7946 0958"), "+44 20 7946 0958"},
        {"unreadable phone", "phone", {}, QStringLiteral("call Bob"), "call Bob"},
        {"date", "date", {{"dateFormat", "Short"}}, map({{"date", date}}), "3/4/26"},
        {"date as text", "date", {{"dateFormat", "Short"}}, date, "3/4/26"},
        {"time", "time", {{"timeFormat", "Short"}}, date, "10:06\u202FAM"},
        {"date and time", "date_time", {{"dateFormat", "Short"}, {"timeFormat", "Short"}},
         map({{"date", date}}), "3/4/26, 10:06\u202FAM"},
        {"date calculation", "calc",
         {{"formulaReturnType", 2}, {"dateFormat", "Short"}, {"timeFormat", "Short"}}, date,
         "3/4/26, 10:06\u202FAM"},
        {"date created, raw", "date_created", {{"dateFormat", "Short"}, {"timeFormat", "Short"}},
         date, "3/4/26, 10:06\u202FAM"},
        {"ticked", "check_mark", {}, true, "Yes"},
        {"not ticked", "check_mark", {}, QVariant(), "No"},
        {"contact", "contact", {}, map({{"name", "Ann Lee"}}), "Ann Lee"},
        {"photo", "photo", {}, QVariantList{map({{"filename", "a.jpg"}})}, "Field"},
        {"files", "file", {}, QVariantList{map({{"filename", "a.pdf"}}), "b.pdf"}, "a.pdf"},
        {"old file entry", "file", {}, QVariantList{"b.pdf"}, "b.pdf"},
        {"no files", "file", {}, QVariantList{}, ""},
        {"table", "table", {}, QStringLiteral("x"), ""},
        {"section", "section", {}, QStringLiteral("x"), ""},
        {"drawing", "draw", {}, QStringLiteral("x"), ""},
        {"link, raw", "form", {}, QStringLiteral("3 records"), "3 records"},
    };
    for (const auto& c : cases) {
        // A new field is added to the same form for each case, under the default name "Field",
        // which is the text expected for the photo. No record is needed, as the value is passed in
        // directly.
        const auto f = field(c.type, c.settings);
        EXPECT_EQ(form->textForField(f, c.value, false), c.expected) << c.what;
    }
}

TEST_F(DisplayTextTest, TheLabelNeedsTheSettingANameAndAText)
{
    const auto labelled = field(QStringLiteral("text"), {{"showLabelOnListView", true}},
                                QStringLiteral("Name"));
    const auto unlabelled = field(QStringLiteral("text"), {}, QStringLiteral("City"));
    const auto nameless =
        field(QStringLiteral("text"), {{"showLabelOnListView", true}}, QStringLiteral(" "));
    // The cases take away one condition at a time. Without a text the label goes too, so an empty
    // field leaves no bare "Name: " behind; a text of blanks comes back unchanged, and a blank
    // field name counts as no name.
    EXPECT_EQ(form->textForField(labelled, QStringLiteral("Ann"), true), "Name: Ann");
    EXPECT_EQ(form->textForField(labelled, QStringLiteral("Ann"), false), "Ann");
    EXPECT_EQ(form->textForField(labelled, QVariant(), true), "");
    EXPECT_EQ(form->textForField(labelled, QStringLiteral("  "), true), "  ");
    EXPECT_EQ(form->textForField(unlabelled, QStringLiteral("Oslo"), true), "Oslo");
    EXPECT_EQ(form->textForField(nameless, QStringLiteral("x"), true), "x");
}

TEST_F(DisplayTextTest, RecordsGiveTheirDatesAndTheParentsSummary)
{
    const auto parents = newModel<QVForm>();
    // Two fields fill the parent's summary, Name and City, so the link field that comes third
    // stays out of it.
    parents->setListViewFieldsCount(2);
    const auto parentName = addField(parents, QStringLiteral("text"), QStringLiteral("Name"));
    const auto parentCity = addField(parents, QStringLiteral("text"), QStringLiteral("City"));
    parentCity->setSortOrder(1);
    const auto forward = addField(parents, QStringLiteral("form"), QStringLiteral("Children"));
    forward->setSortOrder(2);
    forward->setToOne(QStringLiteral("linkToForm"), form);
    forward->setLinkToFormType(QStringLiteral("toMany"));
    // The child's side of the link. It refers both to the parent form and to the link field there,
    // since a form could have several links to the same form.
    const auto reverse = field(QStringLiteral("from_form"), {}, QStringLiteral("Parent"));
    reverse->setToOne(QStringLiteral("linkToForm"), parents);
    reverse->setToOne(QStringLiteral("linkToField"), forward);
    reverse->setLinkToFormType(QStringLiteral("toOne"));
    const auto created = field(QStringLiteral("date_created"),
                               {{"dateFormat", "Short"}, {"timeFormat", "Short"}});

    const auto parent = newRecord(parents);
    parent->setValue(QStringLiteral("Ann"), parentName);
    parent->setValue(QStringLiteral("Oslo"), parentCity);
    const auto child = newRecord(form);
    const auto orphan = newRecord(form);
    // Only child is linked. The orphan has no link record, so its parent field must come out
    // empty.
    ASSERT_TRUE(QVLinkRecord::create(*factory, parents, forward, parent, child));
    child->setDateCreated(QDateTime(QDate(2026, 3, 4), QTime(15, 6), Qt::UTC));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Set once more after saving, so that the expected text rests on this value whatever the save
    // did to the creation date.
    child->setDateCreated(QDateTime(QDate(2026, 3, 4), QTime(15, 6), Qt::UTC));

    // The parent's two fields, each on a line of its own; the space before the line break is part
    // of the separator.
    EXPECT_EQ(form->textForField(reverse, child, false), "Ann \nOslo");
    EXPECT_EQ(form->textForField(reverse, orphan, false), "");
    EXPECT_EQ(form->textForField(created, child, false), "3/4/26, 10:06\u202FAM");
    EXPECT_EQ(form->textForField(created, QVariant::fromValue(docstore::ModelPtr(child)), false),
              "3/4/26, 10:06\u202FAM")
        << "a record passed as a value is still a record";
}

TEST_F(DisplayTextTest, LinkFieldsShowTheLinkedFormsSummaryOverTheirRecords)
{
    const auto items = newModel<QVForm>();
    const auto name = addField(items, QStringLiteral("text"), QStringLiteral("Name"));
    const auto price = addField(items, QStringLiteral("number"), QStringLiteral("Price"));
    const auto code = field(QStringLiteral("text"), {}, QStringLiteral("Code"));
    const auto linked = field(QStringLiteral("form"), {{"showLabelOnListView", true}},
                              QStringLiteral("Items"));
    linked->setToOne(QStringLiteral("linkToForm"), items);
    linked->setLinkToFormType(QStringLiteral("toMany"));
    const auto joined = field(QStringLiteral("form"), {}, QStringLiteral("Same name"));
    joined->setToOne(QStringLiteral("linkToForm"), items);
    joined->setLinkToFormType(QStringLiteral("join"));
    // A join needs no link records: it pairs the owner's Code with the Name of the items by value.
    joined->setToOne(QStringLiteral("joinFromField"), code);
    joined->setToOne(QStringLiteral("joinToField"), name);

    const auto item = [&](const QString& itemName, double itemPrice) {
        const auto record = newRecord(items);
        record->setValue(itemName, name);
        record->setValue(itemPrice, price);
        return record;
    };
    // Linked: Bolt 2 and nut 4. Joined by the code "bolt": Bolt 2 and BOLT 5.
    const auto owner = newRecord(form);
    owner->setValue(QStringLiteral("bolt"), code);
    const auto bolt = item(QStringLiteral("Bolt"), 2);
    // No variable keeps this record. Nothing links to it either, so only the join, which ignores
    // case, can bring it in.
    item(QStringLiteral("BOLT"), 5);
    const auto nut = item(QStringLiteral("nut"), 4);
    // Has neither links nor a code, so both of its fields have nothing to sum up.
    const auto alone = newRecord(form);
    for (const auto& to : {bolt, nut})
        ASSERT_TRUE(QVLinkRecord::create(*factory, form, linked, owner, to));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    struct Case
    {
        const char* calcType;
        // Whether Price is set as the calculation field. Counting works without one, while a total
        // has nothing to add up and gives an empty text.
        bool priceIsCalcField;
        const char* linkedText;
        const char* joinedText;
        // Expected for the linked and the joined field alike.
        const char* aloneText;
    };
    // Linked prices are 2 and 4: total 6, average 3, largest 4. Joined prices are 2 and 5: total
    // 7, average 3.5, largest 5. The type is matched without regard to case, as "MIN" shows, and
    // an empty or unknown type gives an empty text.
    const Case cases[] = {
        {"total", true, "Total: 6", "Total: 7", "Total: 0"},
        // Nothing linked: every aggregate of an empty list is 0.
        {"avg", true, "Avg: 3", "Avg: 3.5", "Avg: 0"},
        {"MIN", true, "Min: 2", "Min: 2", "Min: 0"},
        {"max", true, "Max: 4", "Max: 5", "Max: 0"},
        {"count", true, "Count: 2", "Count: 2", "Count: 0"},
        {"count", false, "Count: 2", "Count: 2", "Count: 0"},
        {"total", false, "", "", ""},
        {"", true, "", "", ""},
        {"median", true, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.calcType) + (c.priceIsCalcField ? " of Price" : " alone"));
        // The settings change on the linked form, in memory and without a save, and the next text
        // must already follow them.
        items->setCalcType(QString::fromUtf8(c.calcType));
        items->setToOne(QStringLiteral("calcField"),
                        c.priceIsCalcField ? price : std::shared_ptr<QVField>());
        // Filled for the unknown type only. It lives to the end of the loop body and so spans all
        // four readings.
        std::optional<qvtest::ExpectWarning> unknown;
        if (QString::fromUtf8(c.calcType) == u"median")
            unknown.emplace(QStringLiteral("unknown calculation type"));
        EXPECT_EQ(form->textForField(linked, owner, false), c.linkedText);
        EXPECT_EQ(form->textForField(joined, owner, false), c.joinedText);
        EXPECT_EQ(form->textForField(linked, alone, false), c.aloneText);
        EXPECT_EQ(form->textForField(joined, alone, false), c.aloneText)
            << "a missing join value joins nothing";
    }

    // "sum" is another name for "total" and gives the same heading. With the label switched on,
    // two prefixes follow each other: the field's name, then the kind of calculation.
    items->setCalcType(QStringLiteral("sum"));
    items->setToOne(QStringLiteral("calcField"), price);
    EXPECT_EQ(form->textForField(linked, owner, true), "Items: Total: 6");
    EXPECT_EQ(form->textForField(linked, QStringLiteral("as stored"), true), "Items: as stored")
        << "a raw value is shown unchanged";
}

TEST_F(DisplayTextTest, SummaryKeepsToTheListCountAndShortensLongValues)
{
    // A photo first does not count against the list's three fields.
    form->setListViewFieldsCount(3);
    field(QStringLiteral("photo"), {}, QStringLiteral("Picture"));
    const auto name = field(QStringLiteral("text"), {}, QStringLiteral("Name"));
    const auto note = field(QStringLiteral("note"), {{"showLabelOnListView", true}},
                            QStringLiteral("Note"));
    const auto city = field(QStringLiteral("text"), {}, QStringLiteral("City"));
    const auto country = field(QStringLiteral("text"), {}, QStringLiteral("Country"));

    const auto record = newRecord(form);
    record->setValue(QStringLiteral("Ann"), name);
    // 181 characters in all. The summary keeps 150 of them, 90+1+59, so the cut falls inside the
    // second word and three dots follow.
    record->setValue(QString(90, u'a') + u' ' + QString(90, u'b'), city);
    record->setValue(QStringLiteral("Norway"), country);

    QFont first;
    first.setPointSize(14);
    QFont second;
    second.setPointSize(9);
    // Name, Note and City use up the three places, so Country is not reached. The empty Note takes
    // a place but leaves neither a line nor its label.
    auto summary = form->valueStringForFormEntry(record, false, first, second, false);
    ASSERT_TRUE(summary);
    const QString expected = QStringLiteral("Ann \n") + QString(90, u'a') + u' ' +
                             QString(59, u'b') + QStringLiteral("...");
    EXPECT_EQ(summary->toPlainText(), expected)
        << "the photo is skipped, the empty note counts, and three fields end the summary";
    // The first font applies to the opening line and the second to those after it, so the first
    // and last blocks are enough to tell them apart.
    EXPECT_EQ(summary->begin().begin().fragment().charFormat().font().pointSize(), 14);
    EXPECT_EQ(summary->lastBlock().begin().fragment().charFormat().font().pointSize(), 9);
    EXPECT_EQ(summary->defaultTextOption().wrapMode(), QTextOption::WordWrap);

    record->setValue(QStringLiteral("short"), note);
    // The second argument leaves out the first field, but Name still takes up one of the three
    // places: Country does not move up to fill the gap.
    summary = form->valueStringForFormEntry(record, true, first, second, false);
    EXPECT_EQ(summary->toPlainText(),
              QStringLiteral("Note: short \n") + QString(90, u'a') + u' ' + QString(59, u'b') +
                  QStringLiteral("..."))
        << "the first field skipped";
    // Both fonts are optional. Nine characters cover the first line with its separator, "Ann " and
    // the line break, and the start of the next label.
    EXPECT_EQ(form->valueStringForFormEntry(record, false, std::nullopt, std::nullopt, false)
                  ->toPlainText()
                  .left(9),
              QStringLiteral("Ann \nNote"))
        << "missing fonts";
}

TEST_F(DisplayTextTest, MergeFillsPlaceholdersOfListedFields)
{
    const auto name = field(QStringLiteral("text"), {}, QStringLiteral("Name"));
    const auto city = field(QStringLiteral("text"), {}, QStringLiteral("City"));
    const auto when = field(QStringLiteral("date"), {{"dateFormat", "Short"}}, QStringLiteral("When"));
    const auto where = field(QStringLiteral("location"), {}, QStringLiteral("Where"));
    const auto record = newRecord(form);
    record->setValue(QStringLiteral("Ann"), name);
    record->setValue(map({{"date", "2026-03-04T15:06:07.000Z"}}), when);
    // A title without coordinates is enough for a location to have a text.
    record->setValue(map({{"title", "Office"}}), where);
    // City is listed but has no value in the record, unlike a name that is not listed at all; the
    // two are treated differently below.
    const QVForm::FieldList fields{name, city, when, where};

    struct Case
    {
        QString templateText;
        QString expected;
    };
    // A listed field without a value empties its placeholder, so "From [City]." becomes "From .".
    // A name that matches no listed field stays as written, brackets included, as do empty
    // brackets and one that is never closed. Values are formatted as for display, so [When] gives
    // 3/4/26.
    const Case cases[] = {
        {"Dear [Name], see you [When] at [Where].", "Dear Ann, see you 3/4/26 at Office."},
        {"[Name] and [Name]", "Ann and Ann"},
        {"From [City].", "From ."},
        {"[Nobody] [Name]", "[Nobody] Ann"},
        {"[] [(null)] [Name", "[] [(null)] [Name"},
        {"no placeholders", "no placeholders"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form->mergeString(c.templateText, fields, record), c.expected)
            << c.templateText.toStdString();
    EXPECT_EQ(form->mergeString(QStringLiteral("[City]"), {name}, record), "[City]")
        << "only the fields listed are filled";
}

TEST_F(DisplayTextTest, FirstFieldValueSkipsPhotosAndSections)
{
    field(QStringLiteral("photo"), {}, QStringLiteral("Picture"));
    const auto name = field(QStringLiteral("text"), {{"showLabelOnListView", true}},
                            QStringLiteral("Name"));
    const auto record = newRecord(form);
    record->setValue(QStringLiteral("Ann"), name);
    // The photo comes first in the form but is passed over, and the value comes without its label
    // although the field asks for one in lists.
    EXPECT_EQ(record->firstFieldValue(), "Ann");
}
