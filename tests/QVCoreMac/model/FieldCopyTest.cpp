/*
 * Covers copying a field, with its name, settings and table columns, and the attachments of a file
 * field. duplicateField() makes a new field and decides its name, while copyPropertiesToField()
 * carries settings over to a field that already exists. The attachment tests pair a field with a
 * record: the two identifiers give the folder, and the record's value for the field gives the list
 * of files. Asking for that list may also rewrite and save the record, so revisions are compared
 * as well as results.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVConstants.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

// Gives each test a new form without fields, so the names in use are exactly those the test adds
// itself.
class FieldCopyTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
    }

    static QStringList names(const QVField::FieldList& fields)
    {
        QStringList result;
        for (const auto& field : fields)
            result.append(field->name());
        return result;
    }

    // An entry that is not a map gives an empty name and is not skipped, so the result is as long
    // as the list passed in.
    static QStringList fileNames(const QVariantList& files)
    {
        QStringList result;
        for (const auto& file : files)
            result.append(file.toMap().value(QStringLiteral("filename")).toString());
        return result;
    }

    // As a member it is set up before SetUp() and lasts until after TearDown(), so it covers the
    // whole test, including the comparison with the text "2 KB".
    qvtest::PinnedLocale locale;
    QVFormPtr form;
};

} // namespace

TEST_F(FieldCopyTest, DuplicatesGetUniqueNames)
{
    const auto name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    addField(form, QStringLiteral("text"), QStringLiteral("Name 1"));
    const auto first = addField(form, QStringLiteral("text"), QStringLiteral("first_name"));
    const auto loose = newModel<QVField>();
    loose->setName(QStringLiteral("Loose"));

    // "Name" and "Name 1" are both taken in this form, so the first free number is 2.
    EXPECT_EQ(name->duplicateField()->name(), "Name 2");
    EXPECT_EQ(first->duplicateField()->name(), "first_name 1") << "its own characters kept";
    // A table's column keeps its name, even one a field of the form has.
    const auto table = addField(form, QStringLiteral("table"), QStringLiteral("Lines"));
    auto unitPrice = newModel<QVField>();
    unitPrice->setName(QStringLiteral("Name"));
    unitPrice->setForm(form);
    // Being a table's column is what exempts this field from the numbering: it belongs to the form
    // too, where "Name" is already used.
    unitPrice->setToOne(QStringLiteral("tableField"), table);
    table->insertObjectInTableFieldsAtIndex(unitPrice, 0);
    EXPECT_EQ(unitPrice->duplicateField()->name(), "Name");
    // This field has no form, so there are no other names to clash with and no number is added.
    const auto copy = loose->duplicateField();
    EXPECT_EQ(copy->name(), "Loose");
    EXPECT_FALSE(copy->form()) << "the caller places the copy";
    EXPECT_TRUE(copy->isNew());
}

// Copies onto an existing field twice, the second time with auto-increment on. Name, form,
// description and the required flag must stay those of the target.
TEST_F(FieldCopyTest, SettingsAreCopiedExceptIdentityAndAFreshAutoIncrementDefault)
{
    const auto source = addField(form, QStringLiteral("number"), QStringLiteral("Price"));
    const auto other = newModel<QVForm>();
    const QVariantMap copied{{"isMasked", true},
                             {"numberFormatter", "currency"},
                             {"decimalPlaces", 2},
                             {"labelColour", "0xFF112233"},
                             {"photoWidth", 640},
                             {"barcodeSymbology", "QVQRCodeSymbology"},
                             {"showLabelOnListView", true},
                             {"viewSettingsInfo", QVariantMap{{"columns", QVariantMap{{"show", true}}}}},
                             {"script", "return 1"},
                             {"printColumnOrder", 3}};
    for (auto it = copied.cbegin(); it != copied.cend(); ++it)
        ASSERT_TRUE(source->setValueForKey(it.key(), it.value())) << it.key().toStdString();
    source->setDefaultValue(QStringLiteral("9.5"));
    // Description and required flag are given values on the source, so that finding them unset on
    // the target shows that they were not copied.
    source->setValueForKey(QStringLiteral("fieldDescription"), QStringLiteral("mine"));
    source->setValueForKey(QStringLiteral("isRequired"), true);
    source->setToOne(QStringLiteral("linkToForm"), other);

    const auto target = newModel<QVField>();
    target->setName(QStringLiteral("Target"));
    source->copyPropertiesToField(target);
    // Compared with what the source returns, not with the map above, so a value that changes form
    // when it is set does not matter.
    for (auto it = copied.cbegin(); it != copied.cend(); ++it)
        EXPECT_EQ(target->valueForKey(it.key()), source->valueForKey(it.key()))
            << it.key().toStdString();
    EXPECT_EQ(target->fieldType(), "number");
    EXPECT_EQ(target->defaultValue(), "9.5");
    EXPECT_EQ(target->linkToForm(), other);
    // The test never sets this name; it follows from the copied symbology.
    EXPECT_EQ(target->valueForKey(QStringLiteral("barcodeName")), "QR Code");
    EXPECT_EQ(target->name(), "Target");
    EXPECT_FALSE(target->form());
    EXPECT_TRUE(target->fieldDescription().isEmpty());
    EXPECT_FALSE(target->isRequired());

    source->setValueForKey(QStringLiteral("autoIncrement"), true);
    // The target still has "9.5" from the first copy, so the default must be cleared actively;
    // merely not copying it would leave the old one.
    source->copyPropertiesToField(target);
    EXPECT_TRUE(target->defaultValue().isEmpty()) << "an auto-increment copy starts afresh";
}

TEST_F(FieldCopyTest, ATableDuplicateHasCopiesOfItsSubFieldsInOrder)
{
    const auto table = addField(form, QStringLiteral("table"), QStringLiteral("Lines"));
    QVField::FieldList subFields;
    // The names are not in alphabetical order, so a copy that sorted them would give Item, Price,
    // Qty and fail.
    for (const char* name : {"Qty", "Item", "Price"}) {
        auto sub = newModel<QVField>();
        sub->setFieldType(QStringLiteral("text"));
        sub->setName(QString::fromLatin1(name));
        sub->setToOne(QStringLiteral("tableField"), table);
        // The current size as index appends, which makes the order of the loop the order of the
        // columns.
        table->insertObjectInTableFieldsAtIndex(sub, table->tableFields().size());
        subFields.append(sub);
    }
    const auto copy = table->duplicateField();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Lines 1");
    EXPECT_EQ(names(copy->tableFields()), (QStringList{"Qty", "Item", "Price"}));
    for (const auto& sub : copy->tableFields()) {
        // The copied columns are new objects that point to the new table. A column still pointing
        // to the old table would belong to both.
        EXPECT_EQ(sub->tableField(), copy);
        EXPECT_FALSE(subFields.contains(sub));
    }
    EXPECT_EQ(table->tableFields(), subFields) << "the source is unchanged";
    for (const auto& sub : subFields)
        EXPECT_EQ(sub->tableField(), table);
}

TEST_F(FieldCopyTest, AttachmentFoldersStayInsideTheAttachmentsFolder)
{
    const auto files = addField(form, QStringLiteral("file"), QStringLiteral("Files"));
    const auto record = newRecord(form);
    const QDir root(QVConstants::attachmentsFolderPath());
    EXPECT_EQ(files->fileAttachmentsFolderPath(), root.filePath(files->documentID()));
    // The path is the attachments folder, then the field's identifier, then the record's. The URL
    // below adds a slash, which marks it as a folder.
    const QString path = files->fileAttachmentsFolderPathForFormEntry(record);
    EXPECT_EQ(path, root.filePath(files->documentID() + u'/' + record->documentID()));
    EXPECT_EQ(files->fileAttachmentsFolderURLForFormEntry(record).toLocalFile(), path + u'/');

    QVError error;
    ASSERT_TRUE(files->createFileAttachmentsFolderForFormEntry(record, path, &error))
        << error.description().toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(files->createFileAttachmentsFolderForFormEntry(record, path)) << "already there";

    // An ordinary file stands where the folder should go, so creating the folder has to fail and
    // report it.
    const QString blocked = root.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(files->createFileAttachmentsFolderForFormEntry(record, blocked, &error));
    // The path starts in the attachments folder but leads to a neighbour of it. It must be refused
    // before anything is created, which the next check confirms.
    EXPECT_FALSE(files->createFileAttachmentsFolderForFormEntry(
        record, root.filePath(QStringLiteral("../escaped")), &error));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("../escaped"))));

    // A record identifier from an imported template that would leave the folder.
    const auto imported = factory->modelForDocumentIDCreatingIfAbsent<QVFormEntry>(
        QStringLiteral("rec-../../x"));
    ASSERT_TRUE(imported);
    // No path can be formed for this record, so it is empty and the URL invalid. Creation fails
    // even with a path that is good for another record.
    EXPECT_TRUE(files->fileAttachmentsFolderPathForFormEntry(imported).isEmpty());
    EXPECT_FALSE(files->fileAttachmentsFolderURLForFormEntry(imported).isValid());
    EXPECT_FALSE(files->createFileAttachmentsFolderForFormEntry(imported, path, &error));
}

TEST_F(FieldCopyTest, AttachedFilesAreUpgradedOnceAndSortedByNumberAwareName)
{
    const auto files = addField(form, QStringLiteral("file"), QStringLiteral("Files"));
    const auto record = newRecord(form);
    record->setAttachment(QStringLiteral("scan 10.pdf"), QStringLiteral("application/pdf"),
                          QByteArray(2500, 'x'));
    record->setAttachment(QStringLiteral("scan 9.pdf"), QStringLiteral("application/pdf"),
                          QByteArray(10, 'x'));
    // Mixes the two ways a file can be listed: a bare name and a map with details. "gone.txt" has
    // no attachment behind it.
    record->setValue(
        QVariantList{QStringLiteral("scan 10.pdf"),
                     QVariantMap{{"filename", "scan 9.pdf"}, {"mimetype", "application/pdf"},
                                 {"filesize", 10}},
                     QStringLiteral("gone.txt")},
        files);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Kept from before the first listing, to show that the listing itself saves the record.
    const QString revision = record->revisionID();

    const QVariantList listed = files->attachmentFilesForFormEntry(record);
    // Numbers in names count as numbers, so 9 comes before 10; compared character by character,
    // "scan 10.pdf" would come first.
    EXPECT_EQ(fileNames(listed), (QStringList{"gone.txt", "scan 9.pdf", "scan 10.pdf"}));
    const QVariantMap ten = listed.value(2).toMap();
    EXPECT_EQ(ten.value("mimetype"), "application/pdf");
    EXPECT_EQ(ten.value("filesize").toLongLong(), 2500);
    EXPECT_EQ(ten.value("filesizedesc").toString(), "2 KB");
    EXPECT_FALSE(ten.value("kind").toString().isEmpty());
    // A name without an attachment stays in the list, but without type or kind, and its size reads
    // as 0.
    const QVariantMap gone = listed.value(0).toMap();
    EXPECT_FALSE(gone.contains("mimetype"));
    EXPECT_FALSE(gone.contains("kind"));
    EXPECT_EQ(gone.value("filesize").toLongLong(), 0);

    // Read from the stored document, where values are kept under the field's identifier, so the
    // upgrade is checked in the store and not just in memory.
    const QVariantList storedValue = stored(record->documentID())
                                         .value(QStringLiteral("values"))
                                         .toMap()
                                         .value(files->documentID())
                                         .toList();
    ASSERT_EQ(storedValue.size(), 3);
    for (const auto& entry : storedValue)
        EXPECT_EQ(entry.typeId(), QMetaType::QVariantMap) << "upgraded and saved";
    const QString upgradedRevision = record->revisionID();
    EXPECT_NE(upgradedRevision, revision);

    // All entries are maps by now, so a second listing gives the same result and leaves the
    // revision alone.
    EXPECT_EQ(files->attachmentFilesForFormEntry(record), listed);
    EXPECT_EQ(record->revisionID(), upgradedRevision) << "nothing more to upgrade";
    record->setValue(QVariantList{}, files);
    EXPECT_TRUE(files->attachmentFilesForFormEntry(record).isEmpty());
}
