/*
 * Checks how a record keeps the values of its form's fields: which shape a written value takes,
 * when an entry is removed or left alone, and how calculations, styled notes and cached results
 * follow a change. Each test adds fields to a fresh form, writes through the record and then looks
 * either at the raw value map, at the typed reader or at the document in the store. Those three
 * views can differ on purpose, for example while a hold gathers changes or when a missing check
 * mark reads as false. Tests that depend on text formats pin the locale, and tests that depend on
 * time drive a manual clock, so results don't vary with the machine.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/Base64Additions.h"
#include "utilities/IcuSupport.h"

#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <functional>
#include <limits>

namespace {

// Serves both as an input, once parsed, and as the expected stored text, so it has to stay in
// exactly the form the record writes: UTC with three digits of milliseconds.
const QString kT0RecordValues = QStringLiteral("2026-03-04T05:06:07.000Z");

// The trailing Z makes the result a UTC time. Text that doesn't parse gives an invalid QDateTime,
// which the record treats as no value, so a typing error here shows up as a missing entry.
QDateTime atRecordValues(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// A type of its own marks "no entry expected" in the case table. An invalid QVariant couldn't do
// this as clearly, because it is itself one of the inputs under test.
struct Absent
{
};

class RecordValuesTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the models below are made with what it
        // prepares.
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        record = newRecord(form);
    }

    // Hides the base version and binds it to this test's form, so a field added here belongs to
    // the form the record was made for.
    std::shared_ptr<QVField> addField(const QString& type)
    {
        return ModelFixture::addField(form, type);
    }

    // Reads the raw map and not valueForField, which adds defaults and dates of its own. A missing
    // entry comes back as an invalid QVariant, so pair this with hasEntry where absence matters.
    QVariant entry(const std::shared_ptr<QVField>& field) const
    {
        return record->values().value(field->documentID());
    }

    // Tells a missing key from a key whose value is empty; the empty string, for instance, is a
    // real entry.
    bool hasEntry(const std::shared_ptr<QVField>& field) const
    {
        return record->values().contains(field->documentID());
    }

    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormEntry> record;
};

} // namespace

TEST_F(RecordValuesTest, ValuesTakeTheShapeOfTheirFieldType)
{
    // Text is read as a number by the user's locale, so "12.5" gives 12.5 only where the point is
    // the decimal separator.
    qvtest::PinnedLocale locale;
    const QVariantMap contact{{"id", "ABC"}, {"name", "Ada"}, {"isCompany", false}};
    const QVariantList photos{QVariantMap{{"filename", "p.jpg"}, {"dimensions", "{4, 3}"}}};
    const QVariant none = QVariant::fromValue(Absent{});
    struct Case
    {
        const char* type;
        QVariant input;
        QVariant expected; // `none`: no entry
    };
    // Plain text given to a structured type is wrapped under that type's main key: "abc" becomes
    // {name: abc} for a contact and {title: abc} for a location, while a map passes through as it
    // is. A date becomes {date: text} in a date field but bare text in a calculation. Non-finite
    // numbers, images, raw bytes and null values leave no entry.
    const QList<Case> cases = {
        {"text", QStringLiteral("abc"), QStringLiteral("abc")},
        {"text", QString(""), QString("")},
        {"email", QVariantList(), QVariantList()},
        {"note", QStringLiteral("line"), QStringLiteral("line")},
        {"number", QStringLiteral("12.5"), 12.5},
        {"number", qlonglong(7), qlonglong(7)},
        {"number", QStringLiteral("abc"), none},
        {"number", std::numeric_limits<double>::quiet_NaN(), none},
        {"number", std::numeric_limits<double>::infinity(), none},
        {"rating", 3, 3},
        {"check_mark", true, true},
        {"date", atRecordValues(kT0RecordValues), QVariantMap{{"date", kT0RecordValues}}},
        {"date", QDateTime(), none},
        {"calc", atRecordValues(kT0RecordValues), kT0RecordValues},
        {"script", QStringLiteral("result"), QStringLiteral("result")},
        {"contact", QStringLiteral("abc"), QVariantMap{{"name", "abc"}}},
        {"contact", contact, contact},
        {"location", QStringLiteral("abc"), QVariantMap{{"title", "abc"}}},
        {"location", QVariantMap{{"lat", "1.000000"}}, QVariantMap{{"lat", "1.000000"}}},
        {"photo", photos, photos},
        {"draw", QStringLiteral("sketch.png"), QStringLiteral("sketch.png")},
        {"text", QImage(1, 1, QImage::Format_ARGB32), none},
        {"text", QByteArray("raw"), none},
        {"text", QVariant(), none},
        {"text", QVariant::fromValue(nullptr), none},
    };
    for (const Case& c : cases) {
        // typeName() returns a null pointer for an invalid QVariant, and appending that to a
        // std::string is undefined, hence the fallback word below.
        const char* kind = c.input.typeName();
        SCOPED_TRACE(std::string(c.type) + " <- " + (kind ? kind : "nothing") + " " +
                     c.input.toString().toStdString());
        // A new field for each case means there is no earlier value. That matters for the
        // unreadable number "abc", which gives no entry here but would keep an old number if there
        // were one.
        const auto field = addField(QString::fromLatin1(c.type));
        record->setValue(c.input, field);
        // The marker is recognised by its type, because it carries no value to compare.
        if (c.expected.metaType() == QMetaType::fromType<Absent>()) {
            EXPECT_FALSE(hasEntry(field)) << entry(field).toString().toStdString();
        } else {
            EXPECT_TRUE(hasEntry(field));
            EXPECT_EQ(entry(field), c.expected);
            EXPECT_EQ(record->valueForField(field), c.expected);
        }
    }

    // The values survive the store in the same shapes.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Compares the whole map at once, so entries of the earlier cases that changed shape on the
    // way to the store would show here too.
    EXPECT_EQ(stored(record->documentID()).value("values").toMap(), record->values());
}

TEST_F(RecordValuesTest, OnlyANullValueRemovesAnEntry)
{
    // In German the point groups thousands and the comma is the decimal separator, so "1.234,5"
    // reads as 1234.5.
    qvtest::PinnedLocale locale(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    const auto text = addField(QStringLiteral("text"));
    const auto number = addField(QStringLiteral("number"));
    number->setNumberFormatter(QStringLiteral("decimal"));
    record->setValue(QStringLiteral("abc"), text);
    record->setValue(QStringLiteral("1.234,5"), number);
    EXPECT_EQ(entry(number), 1234.5) << "read in the user's locale and the field's style";
    // Replaces 1234.5 with a different number, so the check after the unreadable text proves that
    // the latest value was kept.
    record->setValue(5, number);
    // QString("") is empty but not null, and so counts as a value: the user cleared the text, and
    // the entry stays.
    record->setValue(QString(""), text);
    EXPECT_EQ(entry(text), QString(""));
    record->setValue(QStringLiteral("not a number"), number);
    EXPECT_EQ(entry(number), 5) << "unreadable text keeps the old number";
    // Unlike unreadable text, NaN is already a number without a usable value, so it takes the
    // entry away instead of keeping the old 5.
    record->setValue(std::numeric_limits<double>::quiet_NaN(), number);
    EXPECT_FALSE(hasEntry(number));
    record->setValue(QVariant(), text);
    EXPECT_FALSE(hasEntry(text));
}

TEST_F(RecordValuesTest, RewritingAnEqualValueLeavesTheRecordUnchanged)
{
    const auto number = addField(QStringLiteral("number"));
    const auto list = addField(QStringLiteral("file"));
    const auto place = addField(QStringLiteral("location"));
    record->setValue(5, number);
    record->setValue(QVariantList{QVariantMap{{"filename", "a.pdf"}}}, list);
    record->setValue(QVariantMap{{"title", "Home"}}, place);
    // Saving first gives a clean starting point; otherwise needsSave() would be true at the end
    // whatever the rewrites did.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    ASSERT_FALSE(record->needsSave());

    int changes = 0;
    // The comparison adds 1 for the key "values" and 0 for other keys, so unrelated property
    // signals don't disturb the count.
    QObject::connect(record.get(), &docstore::Model::propertyChanged, record.get(),
                     [&](const QString& key) { changes += key == u"values"; });
    // The integer 5 was stored and a double 5.0 is written. They are equal as numbers, so the
    // difference in type alone must not mark the record as changed. The list and the map below are
    // rebuilt, so equality has to go by content.
    record->setValue(5.0, number);
    record->setValue(QVariantList{QVariantMap{{"filename", "a.pdf"}}}, list);
    record->setValue(QVariantMap{{"title", "Home"}}, place);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(record->needsSave());
}

TEST_F(RecordValuesTest, NewDateKeepsTheAlertOfADateAndTimeValue)
{
    const auto due = addField(QStringLiteral("date_time"));
    const QVariantMap alert{
        {"date", kT0RecordValues}, {"alert", true}, {"repeat", 2}, {"note", "Call"}, {"title", "Dentist"}};
    record->setValue(alert, due);
    // A bare date replaces just the "date" key of the stored map. Alert, repeat, note and title
    // stay, so a user who moves an appointment doesn't lose its reminder.
    record->setValue(atRecordValues(QStringLiteral("2026-05-06T07:08:09.000Z")), due);
    QVariantMap expected = alert;
    expected.insert("date", QStringLiteral("2026-05-06T07:08:09.000Z"));
    EXPECT_EQ(entry(due), expected);
}

TEST_F(RecordValuesTest, ReadingCheckMarksAndRecordDates)
{
    // Has to be in place before the first save, as the creation and modification dates are taken
    // from this clock.
    IcuSupport::ManualClock clock(atRecordValues(kT0RecordValues));
    const auto check = addField(QStringLiteral("check_mark"));
    const auto created = addField(QStringLiteral("date_created"));
    const auto modified = addField(QStringLiteral("date_modified"));
    // A check mark without an entry reads as false and not as an invalid value, while a null field
    // gives an invalid one.
    EXPECT_EQ(record->valueForField(check), false);
    EXPECT_FALSE(record->valueForField(nullptr).isValid());

    const struct
    {
        QVariant stored;
        bool reads;
    } checks[] = {{QStringLiteral("NO"), false},
                  {QStringLiteral("YES"), true},
                  {QVariantMap{}, false},
                  {1, true},
                  {false, false}};
    for (const auto& c : checks) {
        // Replaces the whole map, so each round holds just the one stored shape. The reader has to
        // cope with the texts YES and NO, numbers, booleans and an empty map, which reads as
        // unchecked.
        record->setValues({{check->documentID(), c.stored}});
        EXPECT_EQ(record->valueForField(check).toBool(), c.reads) << c.stored.typeName();
    }

    ASSERT_TRUE(record->save());
    // The clock counts in milliseconds: 1000 moves it from 05:06:07 to 05:06:08, which must show
    // in the modification date but not in the creation date.
    clock.advance(1000);
    // Gives the second save something to write, so that it stamps a new modification date.
    record->setIsFavourite(true);
    ASSERT_TRUE(record->save());
    EXPECT_EQ(record->valueForField(created), atRecordValues(kT0RecordValues));
    EXPECT_EQ(record->valueForField(modified), atRecordValues(QStringLiteral("2026-03-04T05:06:08.000Z")));
}

TEST_F(RecordValuesTest, WorkingCopyFollowsValuesWrittenElsewhere)
{
    const auto text = addField(QStringLiteral("text"));
    record->setValue(QStringLiteral("one"), text);
    // This read also matters as a step: it makes the working copy exist before the values are
    // replaced by name, and that copy is what could go stale.
    EXPECT_EQ(record->mutableValues().value(text->documentID()), QStringLiteral("one"));

    // A write of `values` by name must not be undone by the next write through the record.
    record->setValueForKey(
        QStringLiteral("values"),
        QVariantMap{{text->documentID(), QStringLiteral("two")}, {QStringLiteral("fld-other"), 1}});
    EXPECT_EQ(record->valueForField(text), QStringLiteral("two"));
    const auto other = addField(QStringLiteral("text"));
    // Writes a different field on purpose. If the record still worked from the old copy, this
    // write would put that copy back and "fld-other" would be lost.
    record->setValue(QStringLiteral("x"), other);
    EXPECT_EQ(record->values().value(QStringLiteral("fld-other")), 1);

    record->setMutableValues(QVariantMap{{text->documentID(), QStringLiteral("three")}});
    EXPECT_EQ(record->values(), QVariantMap({{text->documentID(), QStringLiteral("three")}}));
    // An empty optional drops the working copy but not the values themselves, so the one entry set
    // above is still there.
    record->setMutableValues(std::nullopt);
    EXPECT_EQ(record->values().size(), 1);
}

TEST_F(RecordValuesTest, ValuesGatheredInAHoldAreWrittenOnceAtItsEnd)
{
    const auto text = addField(QStringLiteral("text"));
    const auto number = addField(QStringLiteral("number"));
    // Saved before the hold so that there is a stored value, "kept", to tell apart from the
    // gathered ones.
    record->setValue(QStringLiteral("kept"), text);
    ASSERT_TRUE(record->save());
    int valueSignals = 0;
    QObject::connect(record.get(), &docstore::Model::propertyChanged, record.get(),
                     [&](const QString& key) { valueSignals += key == u"values"; });

    record->beginValueChanges();
    record->beginValueChanges(); // holds nest
    record->setValue(QStringLiteral("new"), text);
    record->setValue(3, number);
    // Closes the inner hold only. The changes must wait for the outer one, otherwise nested
    // callers would cause several writes.
    record->endValueChanges();
    record->setValue(QVariant(), text); // a removal waits too
    // Readers through the record see the gathered values; nothing was written yet.
    EXPECT_EQ(valueSignals, 0);
    // The removal is already visible here: the map has the number but no longer the text, although
    // the stored map checked below still has it.
    EXPECT_EQ(record->values(), QVariantMap({{number->documentID(), 3}}));
    EXPECT_EQ(record->valueForField(number), 3);
    EXPECT_EQ(record->storedValue(QStringLiteral("values")).toMap().value(text->documentID()),
              QStringLiteral("kept"));
    record->endValueChanges();
    // Three changes, two values set and one removed, result in a single signal, because the map is
    // written once when the last hold ends.
    EXPECT_EQ(valueSignals, 1);
    EXPECT_EQ(record->storedValue(QStringLiteral("values")).toMap(),
              QVariantMap({{number->documentID(), 3}}));

    // A save inside a hold writes what was gathered so far.
    record->beginValueChanges();
    record->setValue(QStringLiteral("saved"), text);
    ASSERT_TRUE(record->save());
    EXPECT_EQ(stored(record->documentID()).value("values").toMap().value(text->documentID()),
              QStringLiteral("saved"));
    // Ending the hold after the save finds nothing left to write, so the record must not turn into
    // a changed one again.
    record->endValueChanges();
    EXPECT_TRUE(record->changedKeys().isEmpty());
}

TEST_F(RecordValuesTest, FormFollowsTheFormTheRecordNames)
{
    EXPECT_EQ(record->form(), form);
    const auto other = newModel<QVForm>();
    // Both forms are stored before the record is pointed at them, since one switch below goes by
    // document ID alone.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    record->setForm(other);
    EXPECT_EQ(record->form(), other);
    // Writes the link by key and bypasses setForm(), so a form remembered by the record would be
    // outdated unless the getter compares it with the stored ID.
    record->setValueForKey(QStringLiteral("form"), form->documentID());
    EXPECT_EQ(record->form(), form);
    // The record still names the form after this, but a deleted form must read as null and not as
    // a leftover object.
    ASSERT_TRUE(form->deleteDocument());
    EXPECT_EQ(record->form(), nullptr);
}

TEST_F(RecordValuesTest, WritingAnAggregatedFieldClearsTheFormsCachedResults)
{
    const auto total = addField(QStringLiteral("number"));
    // Three number fields that differ only in their role: this one has a calculation type of its
    // own, the last one is the form's calcField, and the plain one is neither, so a write to it
    // can't affect cached results.
    total->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    const auto plain = addField(QStringLiteral("number"));
    const auto calc = addField(QStringLiteral("number"));
    form->setToOne(QStringLiteral("calcField"), calc);
    const QVariantMap cached{{"x", 1}};

    // The order counts: the removal of "total" comes after the case that gave it a value, so there
    // is an entry to remove.
    struct
    {
        std::shared_ptr<QVField> field;
        QVariant value;
        bool clears;
    } cases[] = {
        {plain, 1, false},
        {total, 1, true},
        {calc, 2, true},
        {total, QVariant(), false}, // removal leaves the cache alone
    };
    for (const auto& c : cases) {
        // Filled again for every case, because a case that clears the cache would leave the next
        // one with nothing to observe.
        form->setCachedCalcResultsByField(cached);
        record->setValue(c.value, c.field);
        EXPECT_EQ(form->cachedCalcResultsByField().isEmpty(), c.clears);
    }
}

TEST_F(RecordValuesTest, FieldWithoutFormIsGivenTheRecordsForm)
{
    auto orphan = newModel<QVField>();
    ASSERT_TRUE(orphan->save());
    ASSERT_FALSE(stored(orphan->documentID()).contains("form"));
    ASSERT_TRUE(record->save());
    // The result is ignored; the call is made for its side effect. Reading a field that names no
    // form writes the record's form into it and stores the field at once, so the test needs no
    // save before it looks at the stored document.
    record->valueForField(orphan);
    const QVariantMap repaired = stored(orphan->documentID());
    EXPECT_EQ(repaired.value("form"), form->documentID());
    // The type must still be there, which shows that the repair added a key to the document and
    // did not replace its contents.
    EXPECT_EQ(repaired.value("type"), QStringLiteral("QVField"));
}

TEST_F(RecordValuesTest, StyledNotesKeepTheirPlainTextBeside)
{
    IcuSupport::ManualClock clock(atRecordValues(kT0RecordValues));
    const auto note = addField(QStringLiteral("note"));
    // The styled copy lives in the same value map as the plain text, under the field's ID with
    // this suffix.
    const QString attrKey = note->documentID() + QStringLiteral("-attr");
    EXPECT_FALSE(record->attributedValueForField(note));

    QTextDocument styled;
    QTextCursor cursor(&styled);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("Hello "), bold);
    cursor.insertText(QStringLiteral("world"), QTextCharFormat());
    // An image occupies one object replacement character in the document's text. It makes the
    // styled text differ from the plain entry, which must be "Hello world" without that character.
    QTextImageFormat picture;
    picture.setName(QStringLiteral("picture.png"));
    cursor.insertImage(picture);
    ASSERT_TRUE(styled.toPlainText().contains(QChar(QChar::ObjectReplacementCharacter)));
    record->setAttributedText(&styled, note);

    EXPECT_EQ(entry(note), QStringLiteral("Hello world"));
    // The date is stamped by the write itself, as the record has not been saved yet.
    EXPECT_EQ(record->dateModified(), atRecordValues(kT0RecordValues));
    const auto back = record->attributedValueForField(note);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toHtml(), styled.toHtml());
    // The first fragment of the first block is the bold "Hello ", so this checks the style
    // directly and not just through the HTML.
    EXPECT_TRUE(back->begin().begin().fragment().charFormat().font().bold());
    const QString base64 = record->values().value(attrKey).toString();
    EXPECT_TRUE(!Base64Additions::decodeBase64ForString(base64).isEmpty());

    // The same text again changes nothing, not even the modification date.
    clock.advance(1000);
    record->setAttributedText(&styled, note);
    EXPECT_EQ(record->dateModified(), atRecordValues(kT0RecordValues));

    // A damaged archive reads as the plain text without styles.
    QVariantMap values = record->values();
    values.insert(attrKey, QStringLiteral("bm90IGFuIGFyY2hpdmU="));
    record->setValues(values);
    const auto plain = record->attributedValueForField(note);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("Hello world"));
    EXPECT_FALSE(plain->begin().begin().fragment().charFormat().font().bold());
}

// A plain value put in by any way but the note's own Save (a script or an edit in the list by
// setValue, an import or a peer by setValues) leaves no stale styled text to be shown or saved
// over it; a styled copy given anew with its text is kept.
TEST_F(RecordValuesTest, APlainValuePutInAnyOtherWayDropsTheStaleStyledCopy)
{
    const auto note = addField(QStringLiteral("note"));
    const QString attrKey = QVFormEntry::attributedValueKey(note->documentID());
    struct Way
    {
        const char* name;
        std::function<void()> put;
        QString shown; // the note as read back after
        bool styledKept;
    };
    // Filled in by the loop below before each way runs. The lambdas capture it by reference, so
    // the last way sees the archive of its own round.
    QString styledArchive;
    // Whether the styled copy survives depends on whether it still matches the plain text. Writing
    // the identical text keeps it; a new text, or no text at all, drops it even when the old copy
    // is handed in along with the map. The last way first writes another text, which drops the
    // copy, and then gives text and copy back together, so both stay.
    const Way ways[] = {
        {"setValue with a new text", [&] { record->setValue(QStringLiteral("New text"), note); },
         QStringLiteral("New text"), false},
        {"setValue with none", [&] { record->setValue(QVariant(), note); }, QString(), false},
        {"setValues with a new text beside the old styled copy", [&] {
             QVariantMap values = record->values();
             values.insert(note->documentID(), QStringLiteral("Imported text"));
             record->setValues(values);
         }, QStringLiteral("Imported text"), false},
        {"setValues without the text, the old styled copy kept", [&] {
             QVariantMap values = record->values();
             values.remove(note->documentID());
             record->setValues(values);
         }, QString(), false},
        {"setValue with the same text", [&] { record->setValue(QStringLiteral("Hello world"), note); },
         QStringLiteral("Hello world"), true},
        {"setValues with a text and its own styled copy (an Undo of another edit)", [&] {
             record->setValue(QStringLiteral("Other text"), note);
             QVariantMap values = record->values();
             values.insert(note->documentID(), QStringLiteral("Hello world"));
             values.insert(attrKey, styledArchive);
             record->setValues(values);
         }, QStringLiteral("Hello world"), true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QTextDocument styled;
        QTextCursor cursor(&styled);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(QStringLiteral("Hello "), bold);
        cursor.insertText(QStringLiteral("world"), QTextCharFormat());
        // Puts a different text in first, so that setAttributedText() has a real change to make
        // whatever the previous way left behind.
        record->setValue(QStringLiteral("something else"), note);
        record->setAttributedText(&styled, note);
        // Without a styled copy at this point, the ways that expect it to be dropped would pass
        // without testing anything.
        ASSERT_TRUE(record->values().contains(attrKey));
        styledArchive = record->values().value(attrKey).toString();
        way.put();
        EXPECT_EQ(record->values().contains(attrKey), way.styledKept);
        // What a note's window shows: the styled text, else the plain value.
        const auto back = record->attributedValueForField(note);
        const QString shown = back ? back->toPlainText() : record->valueForField(note).toString();
        EXPECT_EQ(shown.toStdString(), way.shown.toStdString());
        ASSERT_TRUE(record->save());
    }
}

TEST_F(RecordValuesTest, ChangedValuesRecomputeTheFormulasThatReferToThem)
{
    IcuSupport::ManualClock clock(atRecordValues(kT0RecordValues));
    const auto price = addField(QStringLiteral("number"));
    const auto quantity = addField(QStringLiteral("number"));
    const auto start = addField(QStringLiteral("date"));
    const auto modified = addField(QStringLiteral("date_modified"));
    // Makes a calculation field from a formula that names other fields by their IDs in square
    // brackets. The return type decides how the result is stored: below, 0 gives a number and 2 a
    // date.
    const auto calculation = [&](const QString& formula, qint64 returnType) {
        auto field = addField(QStringLiteral("calc"));
        field->setValueForKey(QStringLiteral("formula"), formula);
        field->setFormulaReturnType(returnType);
        return field;
    };
    const auto total = calculation(
        QStringLiteral("[%1]*[%2]").arg(price->documentID(), quantity->documentID()), 0);
    const auto twice = calculation(QStringLiteral("[%1]*2").arg(total->documentID()), 0);
    // Dates take part in formulas as seconds, so adding 86400 moves the start by one day, from
    // March 4 to March 5 at the same time.
    const auto due = calculation(QStringLiteral("[%1]+86400").arg(start->documentID()), 2);
    const auto broken = calculation(QStringLiteral("[%1]*(").arg(price->documentID()), 0);
    const auto touched = calculation(QStringLiteral("[%1]").arg(modified->documentID()), 2);

    record->setValue(3, price);
    record->setValue(4, quantity);
    record->setValue(atRecordValues(kT0RecordValues), start);
    // Plants an old result in the field with the unclosed bracket, so that its removal can be seen
    // further down.
    record->setValue(99, broken);
    // Setting the values above computed nothing; this call does. It follows the fields that depend
    // on the quantity: total is 3 * 4 = 12, then twice is 12 * 2 = 24. The due date doesn't refer
    // to the quantity and so still has no entry.
    record->updateCalculationResultForField(quantity);
    EXPECT_EQ(entry(total).toDouble(), 12);
    EXPECT_EQ(entry(twice).toDouble(), 24) << "a calculation of a calculation follows";
    EXPECT_FALSE(hasEntry(due));
    record->updateCalculationResultForField(start);
    EXPECT_EQ(entry(due), QStringLiteral("2026-03-05T05:06:07.000Z"));
    {
        // The block limits the expected warning to this one call, which reaches the broken formula
        // through the price.
        qvtest::ExpectWarning logged(QStringLiteral("invalid formula - unable to parse"));
        record->updateCalculationResultForField(price);
    }
    EXPECT_FALSE(hasEntry(broken)) << "a formula that fails has no result";

    // The save stamps the dates and recomputes what reads them.
    ASSERT_TRUE(record->save());
    // Nobody asked for this calculation. The save set the modification date from the manual clock
    // and then computed the field that reads it.
    EXPECT_EQ(entry(touched), kT0RecordValues);
}
