/*
 * Checks what duplicating and deleting a record does to its values, attachment, links and
 * sub-records, both when the store accepts the writes and when a write is made to fail. The
 * fixture builds three linked forms and a table field; each test adds records, stores them with a
 * save of all models, acts on a record and then looks at the documents in the store. A duplicate
 * lives in memory until the next save of all models, while a deletion writes at once. The failure
 * tests plant a temporary SQL trigger and drop it before reading the store.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"
#include "utilities/IcuSupport.h"

#include "docstore/Query.h"

#include <QtCore/QSet>

namespace {

// The two moments lie months apart, so a date carried over from the source cannot pass for one set
// when the copy was made.
const QDateTime kThen(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC);
const QDateTime kNow(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);

// Parents and children joined by a one-to-many link, a many-to-many "tags" link from the
// children to a third form, and a table of sub-records on the children.
class RecordCopyTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        parents = newModel<QVForm>();
        children = newModel<QVForm>();
        tags = newModel<QVForm>();
        title = addField(children, QStringLiteral("text"), QStringLiteral("Title"));
        number = addField(children, QStringLiteral("number"), QStringLiteral("No"));
        // With a default of "3" and an increment of 1, the next record to draw a number gets 3 and
        // leaves "4" as the default for the one after it.
        number->setValueForKey(QStringLiteral("autoIncrement"), true);
        number->setValueForKey(QStringLiteral("incrementAmount"), 1);
        number->setDefaultValue(QStringLiteral("3"));

        toMany = linkField(parents, children, QStringLiteral("toMany"));
        // The forward field has to exist first, because the reverse field stores a reference to
        // it.
        parentOf = reverseField(children, parents, toMany, QStringLiteral("toOne"));
        manyToMany = linkField(children, tags, QStringLiteral("manyToMany"));
        reverseField(tags, children, manyToMany, QStringLiteral("manyToMany"));

        table = addField(children, QStringLiteral("table"), QStringLiteral("Lines"));
        line = newModel<QVField>();
        line->setFieldType(QStringLiteral("text"));
        line->setName(QStringLiteral("Line"));
        // The sub-field and the table are tied from both ends: the sub-field names its table here,
        // and the next line puts it in the table's own list.
        line->setToOne(QStringLiteral("tableField"), table);
        table->insertObjectInTableFieldsAtIndex(line, 0);
    }

    // The kind serves twice, as the name of the new field and as its link type.
    QVFieldPtr linkField(const QVFormPtr& from, const QVFormPtr& to, const QString& kind)
    {
        auto field = addField(from, QStringLiteral("form"), kind);
        field->setToOne(QStringLiteral("linkToForm"), to);
        field->setLinkToFormType(kind);
        return field;
    }

    // Adds the other end of a link: the field sits on one form, and points to the form that holds
    // the forward field as well as to that field. For parentOf, the field is on children,
    // linkToForm is parents and linkToField is toMany.
    QVFieldPtr reverseField(const QVFormPtr& on, const QVFormPtr& forwardForm,
                            const QVFieldPtr& forward, const QString& kind)
    {
        auto field = addField(on, QStringLiteral("from_form"), QStringLiteral("from ") + kind);
        field->setToOne(QStringLiteral("linkToForm"), forwardForm);
        field->setToOne(QStringLiteral("linkToField"), forward);
        field->setLinkToFormType(kind);
        return field;
    }

    // A sub-record belongs to the children form like any child, but its type is the table field's
    // identifier instead of the form's, and it names both its table field and its parent record.
    // Its text goes under the table's sub-field, not under a field of the form.
    QVFormEntryPtr subRecord(const QVFormEntryPtr& parent, const QString& text)
    {
        auto record = newModel<QVFormEntry>();
        record->setForm(children);
        record->setType(table->documentID());
        record->setTableField(table);
        record->setParentRecord(parent);
        record->setValue(text, line);
        return record;
    }

    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper;
    // the calling test carries on with its next line.
    void link(const QVFormPtr& form, const QVFieldPtr& field, const QVFormEntryPtr& from,
              const QVFormEntryPtr& to)
    {
        ASSERT_TRUE(QVLinkRecord::create(*factory, form, field, from, to));
    }

    // The stored link documents as "from>to" pairs of the given field.
    QSet<QString> storedLinks(const QVFieldPtr& field)
    {
        // A set makes the comparison independent of the order in which the store lists its
        // documents.
        QSet<QString> result;
        for (const auto& row : db->allDocuments()) {
            const QVariantMap properties = stored(row.documentID);
            // The field's identifier tells the links apart: a toMany link starts at a parent and a
            // manyToMany link at a child, and both are stored as the same type of document.
            if (properties.value(QStringLiteral("type")).toString() == u"QVLinkRecord" &&
                properties.value(QStringLiteral("linkFromField")) == field->documentID())
                result.insert(properties.value(QStringLiteral("linkFromRecord")).toString() +
                              u'>' + properties.value(QStringLiteral("record")).toString());
        }
        return result;
    }

    // Sorts the lines so that callers compare content only; a test that cares about the order has
    // to read the records itself.
    QStringList storedSubRecordLines(const QVFormEntryPtr& parent)
    {
        QStringList lines;
        for (const auto& record : table->unsortedRecordsForRecord(parent))
            lines.append(record->valueForField(line).toString());
        lines.sort();
        return lines;
    }

    QVFormPtr parents, children, tags;
    QVFieldPtr title, number, toMany, parentOf, manyToMany, table, line;
};

} // namespace

TEST_F(RecordCopyTest, ACopyCarriesValuesAttachmentsSubRecordsAndTheRightLinks)
{
    IcuSupport::ManualClock clock(kThen);
    const auto parent = newRecord(parents);
    const auto tag = newRecord(tags);
    const auto source = newRecord(children);
    source->setValue(QStringLiteral("Invoice"), title);
    // The value 1 differs from the default of 3, so a 3 in the copy can only have come from the
    // default and not from the source.
    source->setValue(1.0, number);
    source->setIsFavourite(true);
    source->setRecordColourHex(QStringLiteral("0xFF112233"));
    source->setAttachment(QStringLiteral("scan.png"), QStringLiteral("image/png"),
                          QByteArray("not really a png"));
    // A second child of the same parent shows that copying one child leaves the links of the
    // others as they were.
    const auto sibling = newRecord(children);
    link(parents, toMany, parent, source);
    link(parents, toMany, parent, sibling);
    link(children, manyToMany, source, tag);
    // The lines saved one after the other, within one tick of the clock.
    ASSERT_TRUE(subRecord(source, QStringLiteral("first line"))->save());
    ASSERT_TRUE(subRecord(source, QStringLiteral("second line"))->save());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // The source has been stored under the earlier time, so the clock has to move before the copy
    // is made for the two dates to differ.
    clock.set(kNow);
    const auto copy = source->duplicateFormEntry();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isNew()) << "nothing is written before the caller saves";
    EXPECT_FALSE(db->existingDocument(copy->documentID()));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    struct Case
    {
        const char* what;
        QVariant actual;
        QVariant expected;
    };
    const QVariantMap copied = stored(copy->documentID());
    // Holding both sides as QVariant lets one loop compare flags, texts, bytes and dates. The
    // default row reads the stored number field: the copy took 3, and 3 + 1 leaves "4" there.
    const Case cases[] = {
        {"new identifier", copy->documentID() != source->documentID(), true},
        {"type", copied.value(QStringLiteral("type")), children->documentID()},
        {"text value", copy->valueForField(title), QStringLiteral("Invoice")},
        {"auto-increment takes the default", copy->valueForField(number), 3.0},
        {"default advances", stored(number->documentID()).value(QStringLiteral("defaultValue")),
         QStringLiteral("4")},
        {"favourite", copy->isFavourite(), true},
        {"colour", copy->recordColourHex(), QStringLiteral("0xFF112233")},
        {"attachment", copy->attachmentContent(QStringLiteral("scan.png")),
         QByteArray("not really a png")},
        {"attachment type", copy->attachmentContentType(QStringLiteral("scan.png")),
         QStringLiteral("image/png")},
        {"created now", copy->dateCreated(), kNow},
        {"modified now", copy->dateModified(), kNow},
        {"source untouched", source->valueForField(number), 1.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    EXPECT_EQ(storedSubRecordLines(copy), (QStringList{"first line", "second line"}))
        << "sub-records are copied and point to the copy";
    // Reads the lines again without the sorting of storedSubRecordLines, which would hide a wrong
    // order.
    QStringList copiedInOrder;
    for (const auto& record : table->unsortedRecordsForRecord(copy))
        copiedInOrder.append(record->valueForField(line).toString());
    EXPECT_EQ(copiedInOrder, (QStringList{"first line", "second line"})) << "in their order";
    EXPECT_EQ(storedSubRecordLines(source), (QStringList{"first line", "second line"}));
    EXPECT_EQ(storedLinks(toMany),
              (QSet<QString>{parent->documentID() + u'>' + source->documentID(),
                             parent->documentID() + u'>' + sibling->documentID(),
                             parent->documentID() + u'>' + copy->documentID()}))
        << "a child's copy keeps its parent";
    // The copy gets a link of its own to the same tag, and the source keeps the one it had.
    EXPECT_EQ(storedLinks(manyToMany),
              (QSet<QString>{source->documentID() + u'>' + tag->documentID(),
                             copy->documentID() + u'>' + tag->documentID()}));

    // A parent's copy gets none of the children.
    const auto parentCopy = parent->duplicateFormEntry();
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The three pairs are those found before the parent was copied. A pair begins with the
    // identifier of the record it starts from, so testing the prefix is enough to find a link of
    // the new parent.
    EXPECT_EQ(storedLinks(toMany).size(), 3);
    for (const QString& pair : storedLinks(toMany))
        EXPECT_FALSE(pair.startsWith(parentCopy->documentID()));
}

TEST_F(RecordCopyTest, AFailedSaveStoresNoPartOfTheCopy)
{
    const auto source = newRecord(children);
    source->setValue(QStringLiteral("Invoice"), title);
    source->setAttachment(QStringLiteral("scan.png"), QStringLiteral("image/png"),
                          QByteArray("content"));
    subRecord(source, QStringLiteral("line"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Counted after the first save, so forms, fields, source and sub-record are all included and
    // any document left by the failed save would raise the number.
    const qlonglong documentsBefore = db->documentCount();

    const auto copy = source->duplicateFormEntry();
    ASSERT_TRUE(copy);
    // The copy's attachment content is new to the store: its write fails.
    ASSERT_TRUE(db->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.attachments "
                               "BEGIN SELECT RAISE(ABORT, 'injected fault'); END"));
    QVError error;
    // The save has to be all or nothing: the fault hits the attachment, yet the copy's document
    // and the changed number field must not stay behind either.
    EXPECT_FALSE(QVBaseModel::saveAllModelsInDatabase(db, &error));
    EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_TRUE(error.isSet());
    EXPECT_EQ(db->documentCount(), documentsBefore);
    EXPECT_FALSE(db->existingDocument(copy->documentID()));
    EXPECT_EQ(stored(number->documentID()).value(QStringLiteral("defaultValue")),
              QStringLiteral("3"))
        << "the advanced default is not stored either";
}

TEST_F(RecordCopyTest, DeletionTakesOwnFormLinksAndSubRecordsWithTheRecord)
{
    const auto parent = newRecord(parents);
    const auto child = newRecord(children);
    const auto other = newRecord(children);
    const auto tag = newRecord(tags);
    // After the child is deleted, other>tag must remain, child>tag must be gone, and parent>child
    // must still be there because its field is on the parent form.
    link(parents, toMany, parent, child);
    link(children, manyToMany, child, tag);
    link(children, manyToMany, other, tag);
    const auto sub = subRecord(child, QStringLiteral("line"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QVError error;
    // No save of all models follows; the checks below rely on the deletion having reached the
    // store by itself.
    ASSERT_TRUE(child->deleteFromDatabase(&error)) << error.description().toStdString();
    EXPECT_FALSE(db->existingDocument(child->documentID()));
    EXPECT_FALSE(db->existingDocument(sub->documentID()));
    EXPECT_EQ(storedLinks(manyToMany),
              (QSet<QString>{other->documentID() + u'>' + tag->documentID()}));
    // The parent's link belongs to the parent form and stays; lists skip the missing child.
    EXPECT_EQ(storedLinks(toMany).size(), 1);
}

TEST_F(RecordCopyTest, AFailedDeletionLeavesEverythingStored)
{
    const auto child = newRecord(children);
    const auto tag = newRecord(tags);
    link(children, manyToMany, child, tag);
    const auto sub = subRecord(child, QStringLiteral("line"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // The record's own tombstone fails, after its links and sub-record went.
    const QString trigger =
        QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN "
                       "NEW.deleted = 1 AND NEW.doc_id = (SELECT doc_id FROM docs WHERE docid = "
                       "'%1') BEGIN SELECT RAISE(ABORT, 'injected fault'); END")
            .arg(child->documentID());
    // The trigger fires only for a deleted revision of this one record, so the deletions of the
    // link and the sub-record get through and have to be undone. The converted text is a temporary
    // that lives until the end of this statement, long enough for the call.
    ASSERT_TRUE(db->sql().exec(trigger.toUtf8().constData()));
    QVError error;
    EXPECT_FALSE(child->deleteFromDatabase(&error));
    EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_TRUE(error.isSet());
    EXPECT_TRUE(db->existingDocument(child->documentID()));
    EXPECT_TRUE(db->existingDocument(sub->documentID()));
    EXPECT_EQ(storedLinks(manyToMany).size(), 1);
    // The model in memory has to agree with the store, so after the failure it must not count
    // itself as deleted.
    EXPECT_FALSE(child->isDocumentDeleted());
}
