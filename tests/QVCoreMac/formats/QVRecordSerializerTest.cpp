#include "formats/QVRecordSerializer.h"
#include "model/QVFormLayout.h"
#include "model/QVModelClasses.h"
#include "model/QVPasteboard.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"

#include "../model/DesignFixture.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const QString kLogLine = QStringLiteral("QVRecordSerializer: Couldn't load NSDictionary from NSData.");

class RecordSerializerTest : public DesignFixture
{
protected:
    void SetUp() override
    {
        DesignFixture::SetUp();
        QVError error;
        second = manager->databaseNamed(QStringLiteral("db-fedcba9876543210fedcba9876543210"), {}, &error);
        ASSERT_TRUE(second) << error.description().toStdString();
        secondFactory = docstore::ModelFactory::forDatabase(second);
        registerModelClasses(*secondFactory);
    }

    static QVariantMap formEntityOf(const QByteArray& data)
    {
        const auto root = QVPasteboard::unarchivedRootObject(data);
        return root ? root->toMap().value(QStringLiteral("Form")).toMap() : QVariantMap();
    }

    // The number of form dictionaries in `value` (at any depth) with the identifier `id`.
    static int formEntriesWithID(const QVariant& value, const QString& id)
    {
        int found = 0;
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            if (map.value(QStringLiteral("primaryKey")) == id && map.contains(QStringLiteral("fields")))
                ++found;
            for (const QVariant& nested : map)
                found += formEntriesWithID(nested, id);
        } else if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant& nested : value.toList())
                found += formEntriesWithID(nested, id);
        }
        return found;
    }

    static QStringList fieldNames(const std::shared_ptr<QVForm>& form)
    {
        QStringList names;
        for (const auto& field : form->fields())
            names << field->name();
        return names;
    }

    std::shared_ptr<docstore::Database> second;
    std::shared_ptr<docstore::ModelFactory> secondFactory;
};

TEST_F(RecordSerializerTest, ATemplateRebuildsTheFormAndItsLinkedFormInAnotherDocument)
{
    auto record = newRecord(books);
    record->setValue(QStringLiteral("Dune"), title);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QVError error;
    const QByteArray data = QVRecordSerializer::formToData(books, &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    EXPECT_TRUE(QVForm::visitedFormIds().isEmpty());
    EXPECT_EQ(formEntriesWithID(formEntityOf(data), authors->documentID()), 1);

    const auto form = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(form) << error.description().toStdString();
    EXPECT_EQ(form->documentID(), books->documentID());
    EXPECT_EQ(form->oldPK(), books->documentID());
    EXPECT_EQ(form->type(), QStringLiteral("QVForm"));
    EXPECT_TRUE(secondFactory->unsavedModels().isEmpty());

    // Read back from the store, as the receiving document would after reopening.
    form->clearFields();
    form->setFormSearches(std::nullopt);
    form->setLayouts(std::nullopt);
    form->setFormScripts(std::nullopt);
    EXPECT_EQ(fieldNames(form), fieldNames(books));
    EXPECT_EQ(form->layouts().size(), 1);
    EXPECT_EQ(form->formSearches().size(), 1);
    EXPECT_EQ(form->formScripts().size(), 1);
    std::shared_ptr<QVField> copiedLink;
    for (const auto& field : form->fields())
        if (field->name() == u"Author")
            copiedLink = field;
    ASSERT_TRUE(copiedLink);
    ASSERT_TRUE(copiedLink->linkToForm());
    EXPECT_EQ(copiedLink->linkToForm()->name(), QStringLiteral("Authors"));
    EXPECT_EQ(fieldNames(copiedLink->linkToForm()), QStringList{QStringLiteral("Name")});

    // No records travel: only design documents are stored.
    const auto types = storedTypes(second);
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        EXPECT_FALSE(it.key().startsWith(QStringLiteral("frm-"))) << it.key().toStdString();
    EXPECT_EQ(types.value(QStringLiteral("QVForm")), 2);

    // The same "frm-" template again updates the forms it made.
    const auto again = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(again) << error.description().toStdString();
    EXPECT_EQ(again->documentID(), form->documentID());
    EXPECT_EQ(storedTypes(second), types) << QStringList(storedTypes(second).keys()).join(u',').toStdString();
}

TEST_F(RecordSerializerTest, AFormLinkedToItselfIsWrittenOnce)
{
    auto self = addField(books, QStringLiteral("form"), QStringLiteral("Related"));
    self->setToOne(QStringLiteral("linkToForm"), books);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QByteArray data = QVRecordSerializer::formToData(books);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(formEntriesWithID(formEntityOf(data), books->documentID()), 1);

    QVError error;
    const auto form = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(form) << error.description().toStdString();
    std::shared_ptr<QVField> related;
    for (const auto& field : form->fields())
        if (field->name() == u"Related")
            related = field;
    ASSERT_TRUE(related);
    EXPECT_EQ(related->linkToForm(), form);
}

TEST_F(RecordSerializerTest, AKeyOfAnotherShapeAlwaysMakesANewForm)
{
    QVariantMap entity = formEntityOf(QVRecordSerializer::formToData(authors));
    entity.insert(QStringLiteral("primaryKey"), QStringLiteral("17"));
    const QByteArray data = QVPasteboard::archivedDataWithRootObject(QVariantMap{{QStringLiteral("Form"), entity}});

    QVError error;
    const auto first = QVRecordSerializer::createFormFromData(data, second, &error);
    const auto next = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(first && next) << error.description().toStdString();
    EXPECT_NE(first->documentID(), next->documentID());
    for (const auto& form : {first, next}) {
        EXPECT_TRUE(form->documentID().startsWith(QStringLiteral("frm-")));
        EXPECT_EQ(form->oldPK(), QStringLiteral("17"));
        EXPECT_EQ(fieldNames(form), QStringList{QStringLiteral("Name")});
    }
    EXPECT_EQ(storedTypes(second).value(QStringLiteral("QVForm")), 2);
}

TEST_F(RecordSerializerTest, DataWithoutAFormGivesNothingAndSavesNothing)
{
    const auto archive = [](const QVariant& root) { return QVPasteboard::archivedDataWithRootObject(root); };
    struct Case
    {
        const char* name;
        QByteArray data;
        bool logged;
    };
    const QList<Case> cases{
        {"empty", QByteArray(), true},
        {"not an archive", QByteArray("<html>not a template</html>"), true},
        {"no Form entry", archive(QVariantMap{{QStringLiteral("Forms"), QVariantMap{}}}), true},
        {"Form is text", archive(QVariantMap{{QStringLiteral("Form"), QStringLiteral("frm-a")}}), true},
        {"root is a list", archive(QVariantList{QVariantMap{}}), true},
        {"no primaryKey",
         archive(QVariantMap{{QStringLiteral("Form"), QVariantMap{{QStringLiteral("name"), QStringLiteral("X")}}}}),
         false},
    };
    const auto before = storedTypes(second);
    qvtest::ExpectWarning expected(kLogLine);
    for (const Case& c : cases) {
        LogCapture log;
        QVError error;
        EXPECT_FALSE(QVRecordSerializer::createFormFromData(c.data, second, &error)) << c.name;
        EXPECT_EQ(error.code(), QVRecordSerializer::NoForm) << c.name;
        EXPECT_EQ(log.contains(kLogLine), c.logged) << c.name;
        EXPECT_EQ(storedTypes(second), before) << c.name;
        EXPECT_TRUE(secondFactory->unsavedModels().isEmpty()) << c.name;
    }
    QVError error;
    EXPECT_TRUE(QVRecordSerializer::formToData(nullptr, &error).isEmpty());
    EXPECT_TRUE(error.isSet());
}

TEST_F(RecordSerializerTest, AFailedSaveIsReportedAndLeavesNothingBehind)
{
    const QByteArray data = QVRecordSerializer::formToData(books);
    const auto before = storedTypes(second);
    ASSERT_TRUE(second->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
                                   "WHEN CAST(NEW.json AS TEXT) LIKE '%Authors%' BEGIN SELECT "
                                   "RAISE(ABORT, 'injected fault'); END"));
    QVError error;
    EXPECT_FALSE(QVRecordSerializer::createFormFromData(data, second, &error));
    EXPECT_EQ(error.code(), QVRecordSerializer::NotSaved);
    ASSERT_TRUE(second->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_EQ(storedTypes(second), before);
    EXPECT_TRUE(secondFactory->unsavedModels().isEmpty());

    // With the store writable again the same template imports.
    const auto form = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(form) << error.description().toStdString();
    EXPECT_EQ(storedTypes(second).value(QStringLiteral("QVForm")), 2);
}

} // namespace
