/*
 * Carries forms from one document's database to another by way of template bytes: formToData turns
 * a form of the source database into an archive, and createFormFromData rebuilds it in a second
 * database that has its own model factory. The tests compare what the second database holds before
 * and after a call, so they see stored documents as well as returned objects. They cover linked
 * and self-linked forms, how identifiers are kept or replaced, unusable input, a save that fails
 * partway, and large templates whose parts are referenced many times. Where an import is expected
 * to fail, the database must be unchanged and the factory must hold no unsaved models.
 */
#include "formats/QVRecordSerializer.h"
#include "model/QVFormLayout.h"
#include "model/QVModelClasses.h"
#include "model/QVPasteboard.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"

#include "../model/DesignFixture.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Compared with the serializer's warning text, so a change of wording there has to be made here as
// well.
const QString kLogLine = QStringLiteral("QVRecordSerializer: Couldn't load NSDictionary from NSData.");

// Adds a receiving database beside the source database and the books and authors forms that the
// base fixture sets up.
class RecordSerializerTest : public DesignFixture
{
protected:
    void SetUp() override
    {
        // Has to run first, because the manager used below comes from the base fixture.
        DesignFixture::SetUp();
        QVError error;
        second = manager->databaseNamed(QStringLiteral("db-fedcba9876543210fedcba9876543210"), {}, &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // second database without checking it again.
        ASSERT_TRUE(second) << error.description().toStdString();
        secondFactory = docstore::ModelFactory::forDatabase(second);
        // The factory belongs to the second database, so the model classes are registered on it
        // separately from the source's.
        registerModelClasses(*secondFactory);
    }

    // Unwraps an archive down to its form dictionary. An unreadable archive, a root that is not a
    // map and a missing entry all give an empty map, because toMap() on another type returns one.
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
            // Asking for a fields entry as well tells a written-out form from a dictionary that
            // carries just the same identifier.
            if (map.value(QStringLiteral("primaryKey")) == id && map.contains(QStringLiteral("fields")))
                ++found;
            // The search goes on inside a dictionary that matched, so a form written out again
            // within itself counts as 2.
            for (const QVariant& nested : map)
                found += formEntriesWithID(nested, id);
        } else if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant& nested : value.toList())
                found += formEntriesWithID(nested, id);
        }
        return found;
    }

    // Keeps the order of fields(), so comparing two of these lists checks the order of the fields
    // along with their names.
    static QStringList fieldNames(const std::shared_ptr<QVForm>& form)
    {
        QStringList names;
        for (const auto& field : form->fields())
            names << field->name();
        return names;
    }

    std::shared_ptr<docstore::Database> second;
    // Its unsavedModels() shows whether an import left models behind that were never stored.
    std::shared_ptr<docstore::ModelFactory> secondFactory;
};

TEST_F(RecordSerializerTest, ATemplateRebuildsTheFormAndItsLinkedFormInAnotherDocument)
{
    // The saved record gives the later check that no records travel something it could catch.
    auto record = newRecord(books);
    record->setValue(QStringLiteral("Dune"), title);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    QVError error;
    const QByteArray data = QVRecordSerializer::formToData(books, &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    // The set is reached through the class, not through one form, so identifiers left in it would
    // still be there at the next export.
    EXPECT_TRUE(QVForm::visitedFormIds().isEmpty());
    // The linked form has to be in the template, nested under the form that points to it, and
    // written out once.
    EXPECT_EQ(formEntriesWithID(formEntityOf(data), authors->documentID()), 1);

    const auto form = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(form) << error.description().toStdString();
    // A key that begins with "frm-" is kept as the document identifier, and the same key is also
    // recorded as oldPK.
    EXPECT_EQ(form->documentID(), books->documentID());
    EXPECT_EQ(form->oldPK(), books->documentID());
    EXPECT_EQ(form->type(), QStringLiteral("QVForm"));
    // The import has stored everything itself by the time it returns; the caller has no save to
    // make.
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
    // Stays null unless a field of that name is found, and the assertions below stop the test
    // before a null pointer is followed.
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
    // One import stores two forms here: the one exported and the one its Author field links to.
    EXPECT_EQ(types.value(QStringLiteral("QVForm")), 2);

    // The same "frm-" template again updates the forms it made.
    const auto again = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(again) << error.description().toStdString();
    EXPECT_EQ(again->documentID(), form->documentID());
    // The whole table of types and counts is compared, so a second import that added a document of
    // any type would show; the forms, for example, must stay at 2 and not become 4.
    EXPECT_EQ(storedTypes(second), types) << QStringList(storedTypes(second).keys()).join(u',').toStdString();
}

TEST_F(RecordSerializerTest, AFormLinkedToItselfIsWrittenOnce)
{
    // Points a field of the form back at the form itself, the shortest cycle an export can meet.
    auto self = addField(books, QStringLiteral("form"), QStringLiteral("Related"));
    self->setToOne(QStringLiteral("linkToForm"), books);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QByteArray data = QVRecordSerializer::formToData(books);
    ASSERT_FALSE(data.isEmpty());
    // The outer dictionary accounts for the 1. Following the link and writing the form out again
    // would give 2 or more.
    EXPECT_EQ(formEntriesWithID(formEntityOf(data), books->documentID()), 1);

    QVError error;
    const auto form = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(form) << error.description().toStdString();
    std::shared_ptr<QVField> related;
    for (const auto& field : form->fields())
        if (field->name() == u"Related")
            related = field;
    ASSERT_TRUE(related);
    // Compares pointers, not identifiers: the rebuilt link must lead to the very object that was
    // returned.
    EXPECT_EQ(related->linkToForm(), form);
}

TEST_F(RecordSerializerTest, AKeyOfAnotherShapeAlwaysMakesANewForm)
{
    QVariantMap entity = formEntityOf(QVRecordSerializer::formToData(authors));
    // insert() replaces the existing key, so the template differs from a normal export in its
    // identifier alone.
    entity.insert(QStringLiteral("primaryKey"), QStringLiteral("17"));
    const QByteArray data = QVPasteboard::archivedDataWithRootObject(QVariantMap{{QStringLiteral("Form"), entity}});

    QVError error;
    const auto first = QVRecordSerializer::createFormFromData(data, second, &error);
    const auto next = QVRecordSerializer::createFormFromData(data, second, &error);
    ASSERT_TRUE(first && next) << error.description().toStdString();
    // Without a "frm-" key there is nothing to match an earlier import by, so the same bytes give
    // a new form each time.
    EXPECT_NE(first->documentID(), next->documentID());
    for (const auto& form : {first, next}) {
        EXPECT_TRUE(form->documentID().startsWith(QStringLiteral("frm-")));
        EXPECT_EQ(form->oldPK(), QStringLiteral("17"));
        EXPECT_EQ(fieldNames(form), QStringList{QStringLiteral("Name")});
    }
    // Two imports of a form without links, one form each.
    EXPECT_EQ(storedTypes(second).value(QStringLiteral("QVForm")), 2);
}

TEST_F(RecordSerializerTest, DataWithoutAFormGivesNothingAndSavesNothing)
{
    const auto archive = [](const QVariant& root) { return QVPasteboard::archivedDataWithRootObject(root); };
    struct Case
    {
        const char* name;
        QByteArray data;
        // Whether the warning is expected. The last case has a proper form dictionary and fails
        // later, for want of a key, so it returns the same error code without the log line.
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
        // Made anew for each case, so a line logged by one case cannot satisfy the check of the
        // next.
        LogCapture log;
        QVError error;
        EXPECT_FALSE(QVRecordSerializer::createFormFromData(c.data, second, &error)) << c.name;
        EXPECT_EQ(error.code(), QVRecordSerializer::NoForm) << c.name;
        EXPECT_EQ(log.contains(kLogLine), c.logged) << c.name;
        EXPECT_EQ(storedTypes(second), before) << c.name;
        EXPECT_TRUE(secondFactory->unsavedModels().isEmpty()) << c.name;
    }
    QVError error;
    // A null form is reported through the error and gives empty data.
    EXPECT_TRUE(QVRecordSerializer::formToData(nullptr, &error).isEmpty());
    EXPECT_TRUE(error.isSet());
}

TEST_F(RecordSerializerTest, AFailedSaveIsReportedAndLeavesNothingBehind)
{
    const QByteArray data = QVRecordSerializer::formToData(books);
    const auto before = storedTypes(second);
    // Makes the import fail on a revision whose JSON contains "Authors", the linked form's name; a
    // row with just the field name "Author" passes. In SQLite, ABORT undoes the failing statement
    // but leaves earlier ones of the transaction in place, so rows already written have to be
    // undone by the import. A temporary trigger belongs to this connection and leaves the stored
    // schema alone.
    ASSERT_TRUE(second->sql().exec("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
                                   "WHEN CAST(NEW.json AS TEXT) LIKE '%Authors%' BEGIN SELECT "
                                   "RAISE(ABORT, 'injected fault'); END"));
    QVError error;
    EXPECT_FALSE(QVRecordSerializer::createFormFromData(data, second, &error));
    // Set apart from NoForm: the template was readable, and storing it is what failed.
    EXPECT_EQ(error.code(), QVRecordSerializer::NotSaved);
    ASSERT_TRUE(second->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_EQ(storedTypes(second), before);
    // Models left pending here could be written by some later, unrelated save.
    EXPECT_TRUE(secondFactory->unsavedModels().isEmpty());

    // With the store writable again the same template imports.
    const auto form = QVRecordSerializer::createFormFromData(data, second, &error);
    // Uses the same bytes and the same factory as the failed attempt, so anything that attempt
    // left behind would get in the way here.
    ASSERT_TRUE(form) << error.description().toStdString();
    EXPECT_EQ(storedTypes(second).value(QStringLiteral("QVForm")), 2);
}

// Templates a hostile sender may make, written as the previous version wrote them (binary
// property lists from Python's plistlib: keyed archives, and our own archive shape).
const char* kHostileTemplates = R"(
import plistlib, sys
kind, path = sys.argv[1], sys.argv[2]

def keyed(build):
    objects = ["$null"]
    def add(o):
        objects.append(o)
        return plistlib.UID(len(objects) - 1)
    classes = {}
    def cls(name):
        if name not in classes:
            classes[name] = add({"$classname": name, "$classes": [name, "NSObject"]})
        return classes[name]
    def array(items):
        return add({"$class": cls("NSArray"), "NS.objects": items})
    def dictionary(entries):
        keys = [add(k) for k in entries]
        return add({"$class": cls("NSDictionary"), "NS.keys": keys,
                    "NS.objects": list(entries.values())})
    root = build(add, cls, array, dictionary)
    return {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": root},
            "$objects": objects}

def form(add, cls, entries):
    entries = dict({"primaryKey": "F1", "name": "Hostile"}, **entries)
    obj = add(dict({"$class": cls("QVFormEntity")}, **entries))
    return add({"$class": cls("QVTemplate"), "Form": obj})

def searches(add, cls, array, levels):
    node = add({"$class": cls("QVSearchEntity"), "name": "Leaf", "isFolder": False})
    for _ in range(levels):
        node = add({"$class": cls("QVSearchEntity"), "name": "Folder", "isFolder": True,
                    "searches": array([node, node])})
    return array([node])

def build(add, cls, array, dictionary):
    one = add("padding")
    refs = [one] * 200000
    if kind == "shared-searches":
        # Sixteen levels of folders that list the next twice, and an array nothing reads.
        return form(add, cls, {"searches": searches(add, cls, array, 16), "padding": array(refs)})
    if kind == "repeated-search":
        # The padding is the list the reader reads: one search 200,000 times.
        search = add({"$class": cls("QVSearchEntity"), "name": "Again", "isFolder": False})
        return form(add, cls, {"searches": array([search] * 200000)})
    if kind in ("long-values", "short-values"):
        entry = dictionary({"value": add(("v" * 1000) if kind == "long-values" else "x")})
        pick = dictionary({"primaryKey": add("pik-hostile"), "name": add("Values"),
                           "pickListValues": array([entry] * 200000)})
        field = dictionary({"primaryKey": add("fld-hostile"), "name": add("Choice"),
                            "type": add("text"), "PickList": pick})
        return form(add, cls, {"fields": array([field]), "padding": array(refs)})
    if kind == "distinct-searches":
        # Nothing shared but the padding: 300 searches of their own.
        own = [add({"$class": cls("QVSearchEntity"), "name": "Search %d" % i, "isFolder": False})
               for i in range(300)]
        return form(add, cls, {"searches": array(own), "padding": array(refs)})
    raise SystemExit("unknown kind " + kind)

if kind == "native-shared-entry":
    # Our own shape: one entry standing in every one of a pick list's 1,000,000 slots.
    entry = {"value": "x"}
    pick = {"primaryKey": "pik-hostile", "name": "Values", "pickListValues": [entry] * 1000000}
    field = {"primaryKey": "fld-hostile", "name": "Choice", "type": "text", "PickList": pick}
    tree = {"version": 1, "root": {"Form": {"primaryKey": "F1", "name": "Hostile",
                                           "fields": [field]}}}
elif kind == "native-shared":
    node = {"name": "Leaf"}
    for _ in range(16):
        node = {"name": "Folder", "isFolder": True, "searches": [node, node]}
    tree = {"version": 1, "root": {"Form": {"primaryKey": "F1", "name": "Hostile",
                                           "searches": [node], "padding": ["x"] * 200000}}}
else:
    tree = keyed(build)
with open(path, "wb") as f:
    plistlib.dump(tree, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
)";

// What a template makes grows with its size, whatever it holds: a part the reader makes an
// object of that stands in two places (searches whose folders list the next one twice, one
// search listed 200,000 times; in a keyed archive or in our own shape) is refused as damaged,
// and so is one long text standing in every slot of a pick list's values, or one entry in every
// one of its million slots. Padding the file
// with 200,000 references the reader walks buys nothing: short values shared by every slot of
// such a list are refused or stored within a few times the file's size, and a large template
// of searches of their own still imports.
TEST_F(RecordSerializerTest, WhatATemplateMakesGrowsWithItsSizeWhateverItHolds)
{
    // Runs the script above with Python to write one kind of template, then returns the file's
    // bytes. The checks are EXPECT and not ASSERT because a fatal assertion can't be used in a
    // function that returns a value.
    const auto make = [this](const char* kind) {
        const QString path = temp.filePath(QString::fromLatin1(kind) + QStringLiteral(".qvf"));
        QString out;
        EXPECT_EQ(qvtest::runProgram(qvtest::python(),
                                     {QStringLiteral("-c"), QString::fromLatin1(kHostileTemplates),
                                      QString::fromLatin1(kind), path},
                                     &out),
                  0)
            << out.toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    // In write-ahead mode SQLite puts new pages in the "-wal" file until a checkpoint, so the main
    // file alone could hide growth. QFileInfo gives a size of 0 for a file that does not exist, so
    // the sum also holds without one.
    const auto storeBytes = [this] {
        return QFileInfo(second->path()).size() + QFileInfo(second->path() + "-wal").size();
    };
    const auto documents = [this] { return second->allDocuments().size(); };

    qvtest::ExpectWarning refusedLine(kLogLine);
    // Each kind is small as stored but large when expanded. Sixteen folder levels that list the
    // next twice are 17 objects that unfold into 131,071 searches, 65,536 of them leaves; one text
    // of 1,000 characters in 200,000 slots comes to 200 million characters.
    for (const char* kind :
         {"shared-searches", "repeated-search", "long-values", "native-shared", "native-shared-entry"}) {
        SCOPED_TRACE(kind);
        const QByteArray data = make(kind);
        // A reference takes at least one byte, so 200,000 of them reach this size by themselves.
        // The file must really be large, so that its refusal does not come from a limit suited to
        // small files; empty data from a failed script run also stops here.
        ASSERT_GT(data.size(), 200000);
        const auto before = documents();
        QVError error;
        EXPECT_FALSE(QVRecordSerializer::createFormFromData(data, second, &error));
        EXPECT_EQ(error.code(), QVRecordSerializer::NoForm);
        // The code is the same as for data without a form, so the message is what shows that the
        // template was refused for its content.
        EXPECT_TRUE(error.message().contains(QStringLiteral("damaged"))) << error.message().toStdString();
        EXPECT_EQ(documents(), before);
        EXPECT_TRUE(secondFactory->unsavedModels().isEmpty());
    }

    const QByteArray shortValues = make("short-values");
    // Measured right before the import, so the difference below is the growth from this template
    // alone.
    const qint64 storeBefore = storeBytes();
    QVError error;
    // Refused as damaged (its shared entries pass what the reader reads of a template this
    // size), or stored within a few times its size.
    if (!QVRecordSerializer::createFormFromData(shortValues, second, &error)) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("damaged"))) << error.message().toStdString();
    }
    // Holds for either outcome. The template has two lists of 200,000 references, so it is at
    // least 400,000 bytes and the store may grow by at least 3.2 million.
    EXPECT_LT(storeBytes() - storeBefore, 8 * shortValues.size());
    EXPECT_TRUE(secondFactory->unsavedModels().isEmpty());

    // Counted again, since the import of short values may have added documents.
    const auto before = documents();
    // Carries the same padding as the refused kinds but shares no search, which shows that size
    // alone does not get a template refused.
    const auto distinct = QVRecordSerializer::createFormFromData(make("distinct-searches"), second, &error);
    ASSERT_TRUE(distinct) << error.description().toStdString();
    EXPECT_EQ(distinct->formSearches().size(), 300);
    EXPECT_EQ(documents(), before + 301); // the form and its searches
}

} // namespace

