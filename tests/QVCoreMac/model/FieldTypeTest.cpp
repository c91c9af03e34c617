/*
 * Checks the catalogue of field types and what a field derives from it: keys, display names, icons
 * and archives. The catalogue tests work without a database and rely on the lists being shared
 * objects, so several of them compare addresses. IconFolder diverts the process-wide icon lookup
 * to a temporary folder while it lives, and leaving its scope brings the program's own pictures
 * back. FieldCatalogueTest opens a database to make real fields, whose type string and link kind
 * decide which entry and icon they report.
 */
#include "model/FieldType.h"
#include "TestSupport.h"
#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "foundation/QVError.h"
#include "model/QVField.h"
#include "model/QVModelClasses.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QImage>

#include <optional>
#include <thread>
#include <vector>

namespace {

// Keeps the order of the entries, so comparing the result with a list of keys checks order and
// content at once.
QStringList keysOf(const QList<std::shared_ptr<FieldType>>& types)
{
    QStringList keys;
    for (const auto& entry : types)
        keys.append(entry->type());
    return keys;
}

// Points the bundle at a temporary folder of PNG icons for the life of the object.
class IconFolder
{
public:
    // Writes one small PNG per name, then redirects the lookup. The locator is process-wide state,
    // so two of these objects must not overlap: the later one would replace the earlier one's
    // folder, and the first destructor to run would end the redirection for both.
    explicit IconFolder(const QStringList& names)
    {
        for (const QString& name : names) {
            QImage image(4, 4, QImage::Format_ARGB32);
            image.fill(Qt::red);
            EXPECT_TRUE(image.save(m_dir.filePath(name + QStringLiteral(".png")), "PNG"));
        }
        const QString root = m_dir.path();
        // The root is captured by value, so the locator holds no reference to this object. It
        // builds a path for whatever name it is given, whether or not such a file exists; the
        // tests below expect an empty icon path for names without a file.
        qv::Bundle::setResourceLocator([root](const QString& name, const QString& extension) {
            return QDir(root).filePath(name + u'.' + extension);
        });
    }
    // An empty function restores the built-in lookup. Members are destroyed after this body, so
    // the locator is gone before the folder object is.
    ~IconFolder() { qv::Bundle::setResourceLocator({}); }
    QString path(const QString& name) const
    {
        return m_dir.filePath(name + QStringLiteral(".png"));
    }

private:
    qvtest::TempDir m_dir;
};

} // namespace

TEST(FieldTypeCatalogue, KeysOrderAndNames)
{
    const QStringList expected = {
        "text",       "number",  "date",     "time",         "date_time",    "audio",  "calc",
        "check_mark", "contact", "draw",     "email",        "file",         "form",   "from_form",
        "location",   "note",    "phone",    "photo",        "rating",       "script", "section",
        "signature",  "table",   "web_site", "date_created", "date_modified"};
    EXPECT_EQ(QVField::orderedFieldTypeKeys(), expected);
    // Comparing addresses shows that the list is built once and handed out by reference, so
    // callers may keep the reference.
    EXPECT_EQ(&QVField::orderedFieldTypeKeys(), &QVField::orderedFieldTypeKeys());

    const auto& names = QVField::fieldTypeNames();
    EXPECT_EQ(names.size(), 26);
    EXPECT_EQ(names.value("from_form"), "Link from Form");
    EXPECT_EQ(names.value("date_time"), "Date & Time");
    EXPECT_EQ(names.value("file"), "File Attachment");

    const auto& all = FieldType::allFieldTypes();
    EXPECT_EQ(&all, &FieldType::allFieldTypes()) << "the same list object on every call";
    EXPECT_EQ(keysOf(all), expected);
    // The entries must carry the same names as the QVField table, so a name changed in one place
    // and not in the other shows up here.
    for (const auto& entry : all)
        EXPECT_EQ(entry->displayName(), names.value(entry->type())) << entry->type().toStdString();

    const auto& table = FieldType::tableFieldTypes();
    EXPECT_EQ(&table, &FieldType::tableFieldTypes());
    // Fifteen of the 26 types, in the same relative order as the full list. Left out are, for
    // example, the link types, "table" itself and the types holding pictures or files.
    EXPECT_EQ(keysOf(table), QStringList({"text", "number", "date", "time", "date_time", "calc",
                                          "check_mark", "email", "note", "phone", "rating",
                                          "script", "web_site", "date_created", "date_modified"}));
    // Entries are shared, not copied.
    EXPECT_EQ(table.first(), all.first());
}

TEST(FieldTypeCatalogue, LookupIsExact)
{
    // Neither case nor surrounding blanks are normalised: "Text" and "text " miss although "text"
    // exists. The null string is tried separately from the empty one.
    for (const char* key : {"Text", "address", "", "text ", "form2"})
        EXPECT_FALSE(FieldType::fieldTypeForType(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(FieldType::fieldTypeForType(QString()));

    const auto entry = FieldType::fieldTypeForType("date_modified");
    ASSERT_TRUE(entry);
    // Comparing shared pointers compares identity, so the lookup has to return the entry of the
    // list itself and not an equal copy.
    EXPECT_EQ(entry, FieldType::allFieldTypes().last());
}

TEST(FieldTypeCatalogue, CatalogueIsSafeToBuildFromSeveralThreads)
{
    // Whoever builds the tables first, every thread sees the same objects.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates under them. Each thread
    // writes its own element and the elements are read after the joins, which is why no lock is
    // needed.
    std::vector<const void*> seen(4);
    // The index is captured by value because the loop variable goes on changing while the threads
    // run.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = &FieldType::tableFieldTypes();
            FieldType::fieldTypeForType("note");
        });
    for (auto& thread : threads)
        thread.join();
    for (const void* list : seen)
        EXPECT_EQ(list, &FieldType::tableFieldTypes());
}

TEST(FieldTypeCatalogue, IconsComeFromTheBundleOnEveryRead)
{
    // Two entries made by hand, outside the catalogue, so that setting a path on one of them does
    // not touch the shared objects other tests read.
    FieldType text("text", "Text");
    FieldType number("number", "Number");
    {
        // The folder holds a picture for "text" alone. That separates the two entries: "text"
        // finds its icon even when asked for "number", and "number" finds none even when asked for
        // "text".
        IconFolder icons({"field_type_text"});
        EXPECT_EQ(text.iconPath(), icons.path("field_type_text"));
        // The argument is not consulted: the entry's own type names the icon.
        EXPECT_FALSE(text.iconForType("number").isNull());
        EXPECT_TRUE(number.iconPath().isEmpty());
        EXPECT_TRUE(number.iconForType("text").isNull());

        text.setIconPath("/elsewhere/icon.png");
        EXPECT_EQ(text.iconPath(), icons.path("field_type_text")) << "a set path is never read";
    }
    // Computed afresh, not remembered: back to the program's own pictures.
    EXPECT_EQ(text.iconPath(), QStringLiteral(":/png/field_type_text.png"));
}

TEST(FieldTypeCatalogue, EveryIconShipsWithTheProgram)
{
    // Collects 34 names: two general pictures, one for each of the 26 types, and six for the link
    // kinds. The link names have to be listed by hand because they are not type keys;
    // fieldTypeIconName derives them from the kind of link.
    QStringList names{QStringLiteral("lock-app"), QStringLiteral("barcode-indicator")};
    for (const QString& key : QVField::orderedFieldTypeKeys())
        names << QStringLiteral("field_type_") + key;
    for (const char* link : {"one_link", "many_link", "join_link", "from_one_link",
                             "from_many_link", "from_join_link"})
        names << QStringLiteral("field_type_") + QString::fromLatin1(link);
    for (const QString& name : names) {
        const QImage image = qv::Bundle::imageNamed(name);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_GE(image.width(), 32) << name.toStdString();
        // A leading colon marks a path in Qt's resource system, so the picture is compiled into
        // the program and not picked up from a folder on the test machine.
        EXPECT_TRUE(qv::Bundle::pathForResource(name, QStringLiteral("png")).startsWith(u':'))
            << name.toStdString();
    }
    for (const auto& entry : FieldType::allFieldTypes())
        EXPECT_FALSE(entry->icon().isNull()) << entry->type().toStdString();
}

TEST(FieldTypeCatalogue, ArchiveKeepsTypeAndNameButNoIcon)
{
    IconFolder icons({"field_type_note"});
    // The image is passed in to show that it gets lost: it is neither archived nor restored, and
    // the decoded entry has a null icon.
    FieldType original("note", "Note", QImage(2, 2, QImage::Format_ARGB32));
    const QVariantMap archive = original.toArchive();
    EXPECT_EQ(archive.value("type"), "note");
    EXPECT_EQ(archive.value("displayName"), "Note");
    // The archived path is the one looked up at that moment, not a stored one, which is why the
    // folder has to exist before toArchive is called.
    EXPECT_EQ(archive.value("iconPath"), icons.path("field_type_note"));

    QVError error;
    const QByteArray data = original.archivedData(&error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    const auto decoded = FieldType::fromArchivedData(data, &error);
    ASSERT_TRUE(decoded) << error.description().toStdString();
    EXPECT_EQ(decoded->type(), "note");
    EXPECT_EQ(decoded->displayName(), "Note");
    EXPECT_TRUE(decoded->icon().isNull());
    // The folder is still in place here, so the decoded entry resolves the same path as the
    // original.
    EXPECT_EQ(decoded->iconPath(), icons.path("field_type_note"));
}

TEST(FieldTypeCatalogue, BadArchivesAreRefused)
{
    const QVariantMap good = {{"type", "text"}, {"displayName", "Text"}, {"version", 1}};
    // Copies the good archive and overwrites one key, so each refusal can be put down to that
    // single value. A key the good archive lacks, such as "iconPath", is added.
    auto with = [&good](const QString& key, const QVariant& value) {
        QVariantMap map = good;
        map.insert(key, value);
        return QVariant(map);
    };
    struct Case
    {
        const char* what;
        QVariant archive;
        int code;
    };
    // Code 1 stands for a value of the wrong kind or a missing dictionary, code 2 for a version
    // above the current one. The values are not converted: the text "1" is refused as a version
    // although it reads as a number.
    const Case cases[] = {
        {"a number as type", with("type", 5), 1},
        {"data as display name", with("displayName", QByteArray("Text")), 1},
        {"a list as icon path", with("iconPath", QVariantList{"a"}), 1},
        {"a text as version", with("version", "1"), 1},
        {"a newer version", with("version", 2), 2},
        {"not a dictionary", QVariantList{"text"}, 1},
        {"nothing", QVariant(), 1},
    };
    for (const Case& c : cases) {
        QVError error;
        EXPECT_FALSE(FieldType::fromArchive(c.archive, &error)) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
        // The same through stored bytes, where the value can be written at all.
        QVError writeError;
        const QByteArray data =
            qv::PropertyList::toData(c.archive, qv::PropertyList::Format::Binary, &writeError);
        // For the byte route it is enough that some error is set; the exact code is checked above
        // on the unserialised value.
        if (!data.isEmpty()) {
            QVError readError;
            EXPECT_FALSE(FieldType::fromArchivedData(data, &readError)) << c.what;
            EXPECT_TRUE(readError.isSet()) << c.what;
        }
    }
    // Three ways for bytes to fail before an entry can be read: no data, a binary property list
    // header with nothing usable after it, and plain text. The explicit length 10 covers the eight
    // header characters and two more bytes.
    for (const QByteArray& garbage :
         {QByteArray(), QByteArray("bplist00\xff\xff", 10), QByteArray("not a list at all")}) {
        QVError error;
        EXPECT_FALSE(FieldType::fromArchivedData(garbage, &error));
        EXPECT_TRUE(error.isSet());
    }
    // Without a version or with an older one, the archive is read.
    QVariantMap unversioned = good;
    unversioned.remove("version");
    EXPECT_TRUE(FieldType::fromArchive(unversioned));
    // With 1 as the current version, 0 is accepted and 2 is refused, so only a newer version
    // blocks reading.
    EXPECT_TRUE(FieldType::fromArchive(with("version", 0)));
}

// Gives each test a fresh database in a temporary folder, with the model classes registered before
// the first field is made.
class FieldCatalogueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = std::make_unique<docstore::Manager>(temp.packagePath());
        QVError error;
        db = manager->databaseNamed(QStringLiteral("db-catalogue"), {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
    }

    // Without a link kind the property is left untouched, not set to an empty text, so such a
    // field stays as a new one would be.
    std::shared_ptr<QVField> newField(const QString& type, const QString& linkType = {})
    {
        auto field = factory->newModel<QVField>();
        EXPECT_TRUE(field);
        field->setFieldType(type);
        if (!linkType.isEmpty())
            field->setLinkToFormType(linkType);
        return field;
    }

    // Members are destroyed in reverse order, so the folder has to stay first: the factory, the
    // database and the manager are released before it.
    qvtest::TempDir temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
};

TEST_F(FieldCatalogueTest, IconNameFollowsTheLinkKind)
{
    struct Case
    {
        const char* type;
        const char* ownLinkType;
        std::optional<const char*> linkedFieldLinkType; // nullopt: no linked field
        const char* expected;
    };
    // The field's own kind decides for "form", the linked field's kind for "from_form", and other
    // types ignore both. The names are offset from the kinds: manyToMany gives "many", toMany
    // gives "one", and toOne has no picture of its own and falls back to the plain type icon.
    const Case cases[] = {
        {"text", "", std::nullopt, "field_type_text"},
        {"date_time", "", std::nullopt, "field_type_date_time"},
        {"form", "join", std::nullopt, "field_type_join_link"},
        {"form", "manyToMany", std::nullopt, "field_type_many_link"},
        {"form", "toMany", std::nullopt, "field_type_one_link"},
        {"form", "toOne", std::nullopt, "field_type_form"},
        {"form", "", "manyToMany", "field_type_form"},
        {"from_form", "", "join", "field_type_from_join_link"},
        {"from_form", "", "manyToMany", "field_type_from_many_link"},
        {"from_form", "", "toMany", "field_type_from_one_link"},
        {"from_form", "", "toOne", "field_type_from_form"},
        // Only the linked field's kind counts for the reverse side.
        {"from_form", "manyToMany", std::nullopt, "field_type_from_form"},
        {"text", "manyToMany", "manyToMany", "field_type_text"},
    };
    for (const Case& c : cases) {
        auto field = newField(c.type, c.ownLinkType);
        if (c.linkedFieldLinkType) {
            // The linked field is a "form" field with the given kind, tied through the
            // "linkToField" relation. For "from_form" with manyToMany this yields
            // field_type_from_many_link.
            auto linked = newField("form", *c.linkedFieldLinkType);
            ASSERT_TRUE(field->setToOne("linkToField", linked));
        }
        EXPECT_EQ(field->fieldTypeIconName(), c.expected) << c.type << " " << c.ownLinkType;
    }
}

TEST_F(FieldCatalogueTest, TheFieldTypeFollowsTheStoredType)
{
    auto field = factory->newModel<QVField>();
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->theFieldType());
    EXPECT_EQ(field->theFieldType()->type(), "text") << "a new field is a text field";

    field->setFieldType("rating");
    EXPECT_EQ(field->theFieldType(), FieldType::fieldTypeForType("rating"));
    field->setFieldType("Rating");
    // The lookup is exact, so the capitalised "Rating" is stored as it is but matches no entry,
    // and the result is null.
    EXPECT_FALSE(field->theFieldType());

    // Setting it only tells observers; the value read still comes from the stored type.
    QStringList changed;
    QObject::connect(field.get(), &docstore::Model::propertyChanged,
                     [&changed](const QString& key) { changed.append(key); });
    field->setTheFieldType(FieldType::fieldTypeForType("note"));
    EXPECT_TRUE(changed.contains("theFieldType"));
    // Still null because the stored type is still "Rating"; the "note" entry passed to the setter
    // does not change it.
    EXPECT_FALSE(field->theFieldType());
}

TEST_F(FieldCatalogueTest, IconImageAndUrlAreLookedUpOnEveryCall)
{
    // A form field with a toMany link has two different icons: the link picture for the image and
    // URL, and the plain type picture for the path. The folder below holds only the first of them.
    auto field = newField("form", "toMany");
    {
        IconFolder icons({"field_type_one_link", "field_type_note"});
        EXPECT_FALSE(field->fieldTypeIcon().isNull());
        EXPECT_EQ(field->fieldTypeIconURL(),
                  QUrl::fromLocalFile(icons.path("field_type_one_link")));
        // The plain type icon, which this folder lacks.
        EXPECT_TRUE(field->fieldTypeIconPath().isEmpty());

        field->setFieldType("note");
        EXPECT_EQ(field->fieldTypeIconPath(), icons.path("field_type_note"));
    }
    // Looked up again: the program's own pictures.
    field->setFieldType("form");
    EXPECT_FALSE(field->fieldTypeIcon().isNull());
    // The link kind set at the start survived the change to "note" and back, so the link picture
    // returns. A compiled-in picture has a qrc URL, while its path starts with a bare colon.
    EXPECT_EQ(field->fieldTypeIconURL(), QUrl(QStringLiteral("qrc:/png/field_type_one_link.png")));
    EXPECT_EQ(field->fieldTypeIconPath(), QStringLiteral(":/png/field_type_form.png"));
}
