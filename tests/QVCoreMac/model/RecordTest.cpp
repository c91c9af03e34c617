/*
 * Checks how a record is stored, dated, recalculated, described and measured. Most tests create a
 * record on the fixture's form, save it alone or with all models, and compare the stored document
 * with the model. A manual clock fixes the times wherever dates are compared. The size tests hold
 * the size a record reports against its stored revision, and the byte count behind it against the
 * JSON text that Qt writes.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

namespace {

// Serves both as the clock's starting time and as the exact text expected in stored documents, so
// its format has to be the one the store writes.
const QString kT0 = QStringLiteral("2026-03-04T05:06:07.000Z");

QDateTime atRecord(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

class RecordTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        form->setName(QStringLiteral("Contacts"));
    }

    // Hides the fixture's version and always adds to this test's form.
    std::shared_ptr<QVField> addField(const QString& type, const QString& name)
    {
        return ModelFixture::addField(form, type, name);
    }
    std::shared_ptr<QVFormEntry> newRecord() { return ModelFixture::newRecord(form); }

    std::shared_ptr<QVForm> form;
};

} // namespace

TEST_F(RecordTest, NewRecordIsStoredUnderItsFormWithBothDatesOfItsFirstSave)
{
    // The clock stands still until it is moved, so the dates of creation and modification must
    // come out the same.
    IcuSupport::ManualClock clock(atRecord(kT0));
    auto record = newRecord();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^rec-[0-9a-f]{32}$"))
                    .match(record->documentID())
                    .hasMatch())
        << record->documentID().toStdString();
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QVariantMap written = stored(record->documentID());
    EXPECT_EQ(written.value("type"), form->documentID());
    EXPECT_EQ(written.value("form"), form->documentID());
    EXPECT_EQ(written.value("dateCreated"), kT0);
    EXPECT_EQ(written.value("dateModified"), kT0);
    EXPECT_EQ(written.value("dbID"), kDatabaseName);
    // These two properties live in the model only and must not reach the stored document.
    EXPECT_FALSE(written.contains("updateModificationDate"));
    EXPECT_FALSE(written.contains("sectionTitle"));

    // Records are asked for by class: their type names a form, not a class.
    EXPECT_EQ(QVFormEntry::recordForDocumentID(*factory, record->documentID()), record);
    // The identifier of a form must give null here, not a model of the wrong class.
    EXPECT_FALSE(QVFormEntry::recordForDocumentID(*factory, form->documentID()));
    EXPECT_EQ(record->form(), form);
}

// The saves happen at 05:06:07, 05:07:07 and 05:08:07. The second is told to leave the
// modification date alone and keeps the first time; the third, with no further instruction, writes
// its own.
TEST_F(RecordTest, SuppressedModificationDateHoldsForOneSaveOnly)
{
    IcuSupport::ManualClock clock(atRecord(kT0));
    auto record = newRecord();
    ASSERT_TRUE(record->save());

    clock.advance(60'000);
    record->setIsFavourite(true);
    record->setSectionTitle(QStringLiteral("A"));
    record->setUpdateModificationDate(false);
    ASSERT_TRUE(record->save());
    EXPECT_EQ(stored(record->documentID()).value("dateModified"), kT0);
    // The save itself switches the flag back on and clears the section title, so neither carries
    // over to the next save.
    EXPECT_TRUE(record->updateModificationDate());
    EXPECT_TRUE(record->sectionTitle().isEmpty());

    clock.advance(60'000);
    record->setAlertCount(2);
    ASSERT_TRUE(record->save());
    const QVariantMap written = stored(record->documentID());
    EXPECT_EQ(written.value("dateCreated"), kT0);
    EXPECT_EQ(written.value("dateModified"), QStringLiteral("2026-03-04T05:08:07.000Z"));
    EXPECT_EQ(written.value("isFavourite"), true);
}

TEST_F(RecordTest, EverySavePathRecomputesDateDependentCalculations)
{
    const auto created = addField(QStringLiteral("date_created"), QStringLiteral("Created"));
    const auto modified = addField(QStringLiteral("date_modified"), QStringLiteral("Modified"));
    addField(QStringLiteral("text"), QStringLiteral("Name"));
    // Stores the form and fields beforehand.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QStringList asked;
    // The calculator is shared by all records and here holds a reference to a local list, so it
    // must be removed before the test returns. A fatal assertion between this line and the reset
    // would skip the removal. It only notes which fields it is asked for: the two date fields,
    // never the text field.
    QVFormEntry::setCalculator(
        [&](QVFormEntry&, const std::shared_ptr<QVField>& field) { asked.append(field->name()); });
    auto record = newRecord();
    EXPECT_TRUE(record->save());
    EXPECT_EQ(asked, QStringList({"Created", "Modified"}));

    // The save of all models writes the record without its own save: it recomputes too.
    asked.clear();
    record->setIsFavourite(true);
    EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(asked, QStringList({"Created", "Modified"}));

    // Nothing to write, nothing recomputed.
    asked.clear();
    EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_TRUE(asked.isEmpty());
    // Removes the calculator, as the list it refers to is about to go out of scope.
    QVFormEntry::setCalculator({});
}

TEST_F(RecordTest, DescriptionLabelsValuesByFieldNameAndSkipsStyledEntries)
{
    qvtest::PinnedLocale locale;
    IcuSupport::ManualClock clock(atRecord(kT0));
    const auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    const auto unnamed = addField(QStringLiteral("number"), QString());
    const auto note = addField(QStringLiteral("note"), QStringLiteral("Notes"));
    auto record = newRecord();
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // Four values give three lines. The "-attr" entry is left out, the field without a name is
    // labelled "Empty", and the key that matches no field is shown as it stands with its map as
    // JSON.
    record->setValues({
        {name->documentID(), QStringLiteral("Ada")},
        {unnamed->documentID(), 42},
        {note->documentID() + "-attr", QStringLiteral("AAAA")},
        {QStringLiteral("fld-gone"), QVariantMap{{"date", kT0}}},
    });
    const QStringList lines = record->description().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("Form: Contacts"));
    EXPECT_EQ(lines.value(1), QStringLiteral("Date Created: Mar 4, 2026"));
    EXPECT_EQ(lines.value(2), QStringLiteral("Date Modified: Mar 4, 2026"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name: Ada")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Empty: 42")));
    EXPECT_TRUE(lines.contains(QStringLiteral("fld-gone: {\"date\":\"%1\"}").arg(kT0)));
    // Three heading lines and three value lines; a line for the skipped entry would make seven.
    EXPECT_EQ(lines.size(), 6) << record->description().toStdString();
    EXPECT_TRUE(record->description().endsWith(u'\n'));
}

// The size shown for a saved record is that of its stored revision, whether it is taken from
// the model in memory or, with attachments or unsaved edits, from the store.
TEST_F(RecordTest, RecordSizeIsThatOfTheStoredRevision)
{
    const auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    const auto count = addField(QStringLiteral("number"), QStringLiteral("Count"));
    auto record = newRecord();
    record->setValues({{name->documentID(), QString(5000, u'a')}, {count->documentID(), 42}});
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Reads the stored document anew on each call and formats its size as text, so it follows
    // every save.
    const auto fromStore = [&] {
        return Utilities::stringFromFileSize(
            quint64(QVFormEntry::describedSize(record->document()->properties())));
    };
    EXPECT_EQ(record->recordSize(), fromStore());

    // An attachment changes where the size is taken from, but the result must still match the
    // store.
    record->setAttachment(QStringLiteral("photo.png"), QStringLiteral("image/png"),
                          QByteArray(300, 'p'));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(record->recordSize(), fromStore());

    // This edit is not saved, so the size must remain that of the stored text of 5000 characters
    // and not rise to that of the 9000 in memory.
    record->setValues({{name->documentID(), QString(9000, u'b')}});
    EXPECT_EQ(record->recordSize(), fromStore());
}

// Needs no fixture, as describedSize works on a plain map of properties.
TEST(RecordSize, LongTextsAreCountedAsTheTextWouldHoldThem)
{
    // Each text is long enough to be counted rather than written; the count must match the
    // text QJsonDocument writes, whatever the characters need to be written.
    const QString pad(2000, QLatin1Char('a'));
    struct Case
    {
        const char* what;
        QString text;
    };
    // Each row adds characters whose written length differs from their count in the string. The
    // quote and the backslash, for example, are two characters but take four bytes once escaped.
    const Case cases[] = {
        {"plain", pad},
        {"quote and backslash", pad + QStringLiteral("\"\\")},
        {"control characters", pad + QStringLiteral("\b\f\n\r\t") + QChar(0x01) + QChar(0x1F) + QChar(0x7F)},
        {"two- and three-byte characters", pad + QStringLiteral("é€\u2028\uFFFF")},
        {"a surrogate pair", pad + QString::fromUcs4(U"\U0001F600")},
        {"lone surrogates", pad + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00)},
        {"a high surrogate last", pad + QChar(0xD83D)},
    };
    for (const Case& c : cases) {
        // The long text appears both directly and inside a list, next to a short text and other
        // types, so nesting and indentation have to be counted correctly too.
        const QVariantMap properties{
            {QStringLiteral("type"), QStringLiteral("form-1")},
            {QStringLiteral("values"),
             QVariantMap{{QStringLiteral("f1"), c.text},
                         {QStringLiteral("f2"), QVariantList{c.text, 12.5, true, QString()}},
                         {QStringLiteral("f3"), QStringLiteral("short")}}},
        };
        EXPECT_EQ(QVFormEntry::describedSize(properties),
                  QJsonDocument::fromVariant(properties).toJson(QJsonDocument::Indented).size())
            << c.what;
    }
}
