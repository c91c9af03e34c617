/*
 * Builds small template packages in a temporary folder, imports them into a new document database
 * and checks the documents that come out. The helpers at the top produce the XML and JSON text,
 * the fixture writes it under the package's Resources folder, and import() hands Template.xml to
 * the importer together with the database. Results are read back as raw document properties or as
 * models, and references between them are checked by document ID. Tests that run a table of cases
 * call fresh() before each case, because database, factory and package paths are fixture members
 * that a case would otherwise inherit from the one before. The later tests cover record values,
 * progress, cancelling, and packages that must fail without leaving a document behind.
 */
#include "../../QVCoreMac/model/ModelFixture.h"

#include "docstore/Attachment.h"
#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "foundation/Progress.h"
#include "importexport/bento/BentoImporter.h"
#include "model/QVCategory.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVLinkRecord.h"
#include "model/QVPickList.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Used as the type of both the outer and the nested presentation in the layout case, so the two
// differ by nesting, label and order and not by type.
const QString kBentoTestFormView = QStringLiteral("com.filemaker.bento.presentation.view.core.form");

// One field element.
QString bentoField(const QString& type, const QString& name, const QString& label,
                   const QString& extra = {})
{
    // The four strings go in through one arg() call, which substitutes in a single pass, so a
    // percent sign inside a label or attribute is not taken for a placeholder. Nothing is escaped
    // here: extra is pasted as raw attribute text and must already be valid XML.
    return QStringLiteral("<field type=\"com.filemaker.bento.field.%1\" name=\"%2\" label=\"%3\" %4/>\n")
        .arg(type, name, label, extra);
}

// A library with one domain holding `body`.
QString bentoLibrary(const QString& label, const QString& id, const QString& domainName,
                     const QString& body)
{
    // The body is pasted unescaped, so it may hold fields followed by a views element, as the
    // layout case does.
    return QStringLiteral("<library label=\"%1\"><domain ID=\"%2\" name=\"%3\">\n%4</domain></library>\n")
        .arg(label, id, domainName, body);
}

// The version parameter is the whole attribute and not just its value, so a case can leave the
// attribute out by passing an empty string or give it text that is no number.
QString bentoTemplate(const QString& body, const QString& version = QStringLiteral("version=\"4.1\""))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bento %1>\n%2</bento>\n")
        .arg(version, body);
}

// Cells belong to columns by position: the third cell of a row goes with the third name in fields.
// A row may be shorter than the column list, and several tests rely on that.
QByteArray bentoRecords(const QStringList& fields, const QJsonArray& rows)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("Fields"), QJsonArray::fromStringList(fields)},
                                     {QStringLiteral("Data"), rows}})
        .toJson(QJsonDocument::Compact);
}

// The records wrap some scalar values in an object with the single key "e"; the tests use this for
// dates, durations and coordinates.
QJsonObject bentoE(const QString& text)
{
    return QJsonObject{{QStringLiteral("e"), text}};
}

// The same size and colour give the same bytes within a run, so a test can call this again and
// compare the result with a stored attachment. Tests pick different sizes and colours for files
// that must not be mixed up.
QByteArray bentoPng(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer has to be open for writing before the save, since QImage writes to the device as
    // it finds it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// A package written by each test into its temporary folder, imported into the fixture's
// database the way the window's job does it.
class BentoImporterTest : public ModelFixture
{
public:
    using ModelFixture::db;
    using ModelFixture::factory;

    // The base fixture is set up first because the package is placed in its temporary folder. A
    // test that never calls fresh() works with case number 0.
    void SetUp() override
    {
        ModelFixture::SetUp();
        preparePackage();
    }

    // A new empty database and package for the next case of a table.
    void fresh()
    {
        // Released from the user to the owner: factory, then database, then manager. The old set
        // is gone before the next manager is made.
        factory.reset();
        db.reset();
        manager.reset();
        // The number is part of both the database folder and the package folder, so raising it
        // gives the next case new paths and nothing has to be deleted. It must change before
        // either path is built.
        ++caseNumber;
        manager = std::make_unique<docstore::Manager>(temp.packagePath(QStringLiteral("Case%1").arg(caseNumber)));
        QVError error;
        db = manager->databaseNamed(kDatabaseName, {}, &error);
        // An ASSERT in a helper returns from the helper and not from the test, so after a failure
        // here the calling test still runs on.
        ASSERT_TRUE(db) << error.description().toStdString();
        factory = docstore::ModelFactory::forDatabase(db);
        // The factory belongs to the new database, so the model classes are registered again
        // before a case asks it for models.
        registerModelClasses(*factory);
        preparePackage();
    }

    void preparePackage()
    {
        package = temp.filePath(QStringLiteral("%1/Sample.bentoTemplate").arg(caseNumber));
        // Everything a test writes goes below this folder, and import() looks for Template.xml
        // directly in it. mkpath also creates the missing parents, so the package folder needs no
        // step of its own.
        resources = package + QStringLiteral("/Contents/Resources");
        QDir().mkpath(resources + QStringLiteral("/data"));
        QDir().mkpath(resources + QStringLiteral("/media"));
    }

    // Writes a file given by its path relative to Resources and creates missing subfolders, as for
    // media/a/face.png. An existing file is replaced, which lets a case call writePeople() first
    // and then overwrite one of its files. The file is closed when the function returns, so the
    // content is on disk before the import starts.
    void write(const QString& relative, const QByteArray& content)
    {
        const QString path = resources + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QString import(QVError* error = nullptr, const std::shared_ptr<qv::Progress>& progress = {},
                   BentoImporter* given = nullptr)
    {
        // A caller passes its own importer when it must reach it during the run, as the cancel
        // test does; otherwise a local one serves for this single call.
        BentoImporter own;
        BentoImporter& importer = given ? *given : own;
        QVError ignored;
        // Returns the identifier of the imported form, or an empty string when the import failed
        // or was cancelled. The error tells these two apart: a cancelled import leaves it unset.
        // The file name is passed separately from the URL because the URL points at Template.xml
        // inside the package.
        return importer.importBentoFileAtURL(
            QUrl::fromLocalFile(resources + QStringLiteral("/Template.xml")),
            QStringLiteral("Sample.bentoTemplate"), db, progress ? progress : std::make_shared<qv::Progress>(),
            error ? error : &ignored);
    }

    // Every stored document of a type ("QVForm", …, or a form's identifier for its records).
    QList<QVariantMap> documentsOfType(const QString& type)
    {
        // Scans the whole database on each call, so the result reflects what is stored at that
        // moment. The document ID is added under "_id" to let callers compare it with references
        // held by other documents.
        QList<QVariantMap> found;
        for (const auto& row : db->allDocuments()) {
            const QVariantMap properties = db->document(row.documentID)->userProperties();
            if (properties.value(QStringLiteral("type")).toString() == type) {
                QVariantMap withID = properties;
                withID.insert(QStringLiteral("_id"), row.documentID);
                found.append(withID);
            }
        }
        return found;
    }

    QVariantMap onlyOfType(const QString& type)
    {
        // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no
        // match value(0) yields an empty map, so the caller's comparisons fail instead of reading
        // past the end of the list.
        const auto documents = documentsOfType(type);
        EXPECT_EQ(documents.size(), 1) << type.toStdString();
        return documents.value(0);
    }

    QVariantMap fieldNamed(const QString& name)
    {
        // Returns the first field with this name, so the templates used with it need distinct
        // labels. A missing field is reported as a failure and gives an empty map, which lets the
        // test continue.
        for (const QVariantMap& field : documentsOfType(QStringLiteral("QVField")))
            if (field.value(QStringLiteral("name")).toString() == name)
                return field;
        ADD_FAILURE() << "no field " << name.toStdString();
        return {};
    }

    // Counts the calls of fresh() and keeps the folders of successive cases apart.
    int caseNumber = 0;
    QString package;
    QString resources;
};

// --- The template: forms, fields, layouts, pick lists ---

struct BentoTemplateCase
{
    // Shown through SCOPED_TRACE, so a failure inside a shared lambda such as noForm still names
    // its case.
    const char* name;
    QString templateText;
    // Whether import() must return a form ID. The loop compares this before it calls check.
    bool imports;
    // Called after the import whether or not it succeeded, with an empty formID when there is no
    // form.
    std::function<void(BentoImporterTest&, const QString& formID, const QVError&)> check;
    // Optional. Runs on the new database and package before Template.xml is written, to add files
    // or documents the import should find.
    std::function<void(BentoImporterTest&)> prepare = {};
};

// Each case imports one template into an empty database and inspects the result. There are no
// record files in these packages, so the cases cover forms, fields, layouts, pick lists and
// categories alone.
TEST_F(BentoImporterTest, TemplateCases)
{
    const QString oneText = bentoLibrary(QStringLiteral("Books"), QStringLiteral("10"),
                                         QStringLiteral("books"),
                                         bentoField(QStringLiteral("core.text"), QStringLiteral("t"),
                                                    QStringLiteral("Title")));
    // One message serves a version that is too low, one that is absent and one that is not a
    // number, so the three cases share the check below.
    const QString invalid =
        QStringLiteral("Invalid version number. Version 4.1 Bento template file required.");
    const auto noForm = [invalid](BentoImporterTest& t, const QString&, const QVError& error) {
        EXPECT_EQ(error.domain(), BentoImporter::errorDomain);
        EXPECT_EQ(error.code(), BentoImporter::errorCode);
        EXPECT_EQ(error.message(), invalid);
        // Besides the error, the refused template must not have stored a single document.
        EXPECT_EQ(t.db->documentCount(), 0);
    };
    // Two arg() calls are chained because the name is text and the height a number. The first
    // replaces %1 in both places, the second %2. Position and width are fixed at 5, 7 and 100, and
    // the layout case derives its expected bounds from them.
    const auto cell = [](const QString& name, int height) {
        return QStringLiteral("<presentationCell name=\"%1\" label=\"%1\" order=\"0\" displayX=\"5\" "
                              "displayY=\"7\" width=\"100\" height=\"%2\"/>")
            .arg(name)
            .arg(height);
    };
    // The arg() call binds to the last literal alone, not to the whole sum. The cells are 60, 50
    // and 20 high to fall on different sides of the height rules. The presentation nested inside
    // the first one must not produce a layout, which the check for a single QVFormLayout proves.
    const QString layoutFields =
        bentoField(QStringLiteral("core.text"), QStringLiteral("tall"), QStringLiteral("Tall")) +
        bentoField(QStringLiteral("core.text"), QStringLiteral("mid"), QStringLiteral("Mid")) +
        bentoField(QStringLiteral("core.text"), QStringLiteral("low"), QStringLiteral("Low")) +
        QStringLiteral("<views><presentation type=\"%1\" label=\"Card\" order=\"2\">%2%3%4"
                       "<views><presentation type=\"%1\" label=\"Ignored\" order=\"3\"/></views>"
                       "</presentation></views>")
            .arg(kBentoTestFormView, cell(QStringLiteral("tall"), 60), cell(QStringLiteral("mid"), 50),
                 cell(QStringLiteral("low"), 20));
    // A property list carried inside an XML attribute, so its own brackets and quotes are written
    // as entities. Once unescaped it holds two strings, Red and Blue, which is where the expected
    // count of two values comes from.
    const QString choices = QStringLiteral(
        "choices=\"&lt;plist version=&quot;1.0&quot;&gt;&lt;array&gt;&lt;string&gt;Red&lt;/string&gt;"
        "&lt;string&gt;Blue&lt;/string&gt;&lt;/array&gt;&lt;/plist&gt;\"");

    const QList<BentoTemplateCase> cases{
        {"version 3 imports, one form uncategorised with a sort field and an icon",
         bentoTemplate(oneText, QStringLiteral("version=\"3\"")), true,
         [](BentoImporterTest& t, const QString& formID, const QVError&) {
             const QVariantMap form = t.onlyOfType(QStringLiteral("QVForm"));
             // The returned ID must be that of the stored form. The form's name comes from the
             // library label, and its oldPK from the domain ID, here 10.
             EXPECT_EQ(form.value(QStringLiteral("_id")).toString(), formID);
             EXPECT_EQ(form.value(QStringLiteral("name")).toString(), u"Books");
             EXPECT_EQ(form.value(QStringLiteral("oldPK")).toString(), u"10");
             EXPECT_TRUE(t.documentsOfType(QStringLiteral("QVCategory")).isEmpty());
             const QVariantMap title = t.fieldNamed(QStringLiteral("Title"));
             // The library has a single field, so that field is the one the form sorts by.
             EXPECT_EQ(form.value(QStringLiteral("sortField1")).toString(),
                       title.value(QStringLiteral("_id")).toString());
             // The package's TIFF icon, stored as PNG.
             const auto icon = t.db->document(formID)->currentRevision()->attachmentNamed(QStringLiteral("icon"));
             // Must stop here when the attachment is absent, because the next line dereferences
             // the optional.
             ASSERT_TRUE(icon.has_value());
             EXPECT_EQ(icon->contentType(), u"image/png");
             const QImage image = QImage::fromData(t.factory->modelForDocumentID<QVForm>(formID)->icon(), "PNG");
             // Width and height differ, so an icon that was scaled or turned would show.
             EXPECT_EQ(image.size(), QSize(7, 5));
             EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::green));
         },
         [](BentoImporterTest& t) {
             // The file name begins with the library's label, Books. Writing TIFF depends on Qt's
             // image format plugin, and the assertion below reports when that is not available.
             QImage tiff(7, 5, QImage::Format_RGB32);
             tiff.fill(Qt::green);
             ASSERT_TRUE(tiff.save(t.resources + QStringLiteral("/BooksIcon.tif"), "TIFF"));
         }},
        {"version 2.9 fails", bentoTemplate(oneText, QStringLiteral("version=\"2.9\"")), false, noForm},
        {"missing version fails", bentoTemplate(oneText, QString()), false, noForm},
        {"text version fails", bentoTemplate(oneText, QStringLiteral("version=\"four\"")), false, noForm},
        {"a related library that is absent makes a second form and a category",
         bentoTemplate(bentoLibrary(QStringLiteral("Books"), QStringLiteral("10"), QStringLiteral("books"),
                                    bentoField(QStringLiteral("table.relatedrecords"), QStringLiteral("a"),
                                               QStringLiteral("Authors"),
                                               QStringLiteral("sourceID=\"77\" source=\"People\"")))),
         true,
         [](BentoImporterTest& t, const QString&, const QVError&) {
             const auto forms = t.documentsOfType(QStringLiteral("QVForm"));
             // The template has the library Books alone; the second form comes from its field that
             // refers to source 77, named People.
             ASSERT_EQ(forms.size(), 2);
             const QVariantMap category = t.onlyOfType(QStringLiteral("QVCategory"));
             // The category takes the package's file name, Sample.bentoTemplate, without its
             // extension. The first case shows that a single form gets no category.
             EXPECT_EQ(category.value(QStringLiteral("name")).toString(), u"Sample");
             QStringList names;
             for (const auto& form : forms) {
                 names << form.value(QStringLiteral("name")).toString();
                 EXPECT_EQ(form.value(QStringLiteral("formCategory")), category.value(QStringLiteral("_id")));
             }
             // Sorted because the check should not depend on the order in which the database lists
             // its documents.
             names.sort();
             EXPECT_EQ(names, (QStringList{QStringLiteral("Books"), QStringLiteral("People")}));
             const QVariantMap link = t.fieldNamed(QStringLiteral("Authors"));
             EXPECT_EQ(link.value(QStringLiteral("linkToFormType")).toString(), u"manyToMany");
             // The field must point at a form even though the related library is not in the
             // template.
             EXPECT_FALSE(link.value(QStringLiteral("linkToForm")).toString().isEmpty());
         }},
        {"calculations: a date result is skipped, a text result returns text, a formula is converted",
         bentoTemplate(bentoLibrary(
             QStringLiteral("Sums"), QStringLiteral("1"), QStringLiteral("sums"),
             bentoField(QStringLiteral("core.number"), QStringLiteral("a"), QStringLiteral("Price")) +
                 bentoField(QStringLiteral("core.number"), QStringLiteral("b"), QStringLiteral("Qty")) +
                 bentoField(QStringLiteral("core.calculation"), QStringLiteral("c"), QStringLiteral("When"),
                            QStringLiteral("resultType=\"date\" expression=\"{Price}\"")) +
                 bentoField(QStringLiteral("core.calculation"), QStringLiteral("d"), QStringLiteral("Label"),
                            QStringLiteral("resultType=\"text\" expression=\"{Price}\"")) +
                 bentoField(QStringLiteral("core.calculation"), QStringLiteral("e"), QStringLiteral("Total"),
                            QStringLiteral("resultType=\"currency\" expression=\"({Price}*{Qty})\"")))),
         true,
         [](BentoImporterTest& t, const QString&, const QVError&) {
             const auto fields = t.documentsOfType(QStringLiteral("QVField"));
             // The template declares five fields and the calculation with a date result is
             // dropped, which leaves four.
             EXPECT_EQ(fields.size(), 4);
             for (const auto& field : fields)
                 EXPECT_NE(field.value(QStringLiteral("name")).toString(), u"When");
             EXPECT_EQ(t.fieldNamed(QStringLiteral("Label")).value(QStringLiteral("formulaReturnType")).toInt(), 1);
             const QVariantMap total = t.fieldNamed(QStringLiteral("Total"));
             // Formulas refer to fields by document ID, and those are made during the import, so
             // the expected text has to be put together from the stored fields.
             const QString price = t.fieldNamed(QStringLiteral("Price")).value(QStringLiteral("_id")).toString();
             const QString qty = t.fieldNamed(QStringLiteral("Qty")).value(QStringLiteral("_id")).toString();
             // Each label in braces becomes the field's ID in square brackets and each parenthesis
             // is set between bars, while the asterisk stays bare: ({Price}*{Qty}) turns into
             // |(|[price ID]*[qty ID]|)|.
             EXPECT_EQ(total.value(QStringLiteral("formula")).toString(),
                       QStringLiteral("|(|[%1]*[%2]|)|").arg(price, qty));
             // A currency result sets two properties, the formatter and two decimal places.
             EXPECT_EQ(total.value(QStringLiteral("numberFormatter")).toString(), u"currency");
             EXPECT_EQ(total.value(QStringLiteral("decimalPlaces")).toInt(), 2);
         }},
        {"ratings are at least 5",
         bentoTemplate(bentoLibrary(
             QStringLiteral("R"), QStringLiteral("1"), QStringLiteral("r"),
             bentoField(QStringLiteral("core.rating"), QStringLiteral("a"), QStringLiteral("Three"),
                        QStringLiteral("maxValue=\"3\"")) +
                 bentoField(QStringLiteral("core.rating"), QStringLiteral("b"), QStringLiteral("Ten"),
                            QStringLiteral("maxValue=\"10\"")))),
         true,
         [](BentoImporterTest& t, const QString&, const QVError&) {
             // A maximum of 3 is raised to 5, while 10 is above the floor and stays.
             EXPECT_EQ(t.fieldNamed(QStringLiteral("Three")).value(QStringLiteral("maximumValue")).toInt(), 5);
             EXPECT_EQ(t.fieldNamed(QStringLiteral("Ten")).value(QStringLiteral("maximumValue")).toInt(), 10);
         }},
        {"cell heights: tall text becomes a note, a low cell is raised, labels sit above",
         bentoTemplate(bentoLibrary(QStringLiteral("L"), QStringLiteral("1"), QStringLiteral("l"), layoutFields)),
         true,
         [](BentoImporterTest& t, const QString&, const QVError&) {
             // All three fields are declared as core.text; the cell height decides. At 60 the
             // field becomes a note and at 50 it remains text, so 50 itself does not count as
             // tall.
             EXPECT_EQ(t.fieldNamed(QStringLiteral("Tall")).value(QStringLiteral("fieldType")).toString(), u"note");
             EXPECT_EQ(t.fieldNamed(QStringLiteral("Mid")).value(QStringLiteral("fieldType")).toString(), u"text");
             const QVariantMap layout = t.onlyOfType(QStringLiteral("QVFormLayout"));
             EXPECT_EQ(layout.value(QStringLiteral("name")).toString(), u"Card");
             const QString lowID = t.fieldNamed(QStringLiteral("Low")).value(QStringLiteral("_id")).toString();
             const auto items = t.documentsOfType(QStringLiteral("QVLayoutItem"));
             // Three cells, each giving one item for the field and one for its label.
             EXPECT_EQ(items.size(), 6);
             auto factory = docstore::ModelFactory::forDatabase(t.db);
             std::shared_ptr<QVLayoutItem> fieldItem, labelItem;
             // Both items of a cell carry the cell's name, so the name alone cannot tell them
             // apart. The one with a field attached is the input, the other is its label.
             for (const auto& item : items) {
                 auto model = factory->modelForDocumentID<QVLayoutItem>(item.value(QStringLiteral("_id")).toString());
                 if (model->name() != u"low") // the cell's label
                     continue;
                 (model->field() ? fieldItem : labelItem) = model;
             }
             ASSERT_TRUE(fieldItem && labelItem);
             EXPECT_EQ(fieldItem->field()->documentID(), lowID);
             EXPECT_EQ(fieldItem->objectType(), u"TextFieldLayoutItem");
             EXPECT_EQ(labelItem->objectType(), u"TextLayoutItem");
             // The cell is at 5, 7 and measures 100 by 20. Both items move right by 10, to 15. The
             // label moves down by 10 to 17, and the field starts at 40, below the label's top.
             // The width stays 100 and the field's height is raised from 20 to 32.
             EXPECT_EQ(fieldItem->bounds(), QRectF(15, 40, 100, 32));
             EXPECT_EQ(labelItem->bounds(), QRectF(15, 17, 100, 28));
             EXPECT_EQ(labelItem->attributedTextValue()->toPlainText(), u"Low");
         }},
        {"a choice field whose list exists reuses it; a new one makes its list",
         bentoTemplate(bentoLibrary(
             QStringLiteral("C"), QStringLiteral("1"), QStringLiteral("c"),
             bentoField(QStringLiteral("core.choice"), QStringLiteral("a"), QStringLiteral("Old"),
                        QStringLiteral("ID=\"existing\" ") + choices) +
                 bentoField(QStringLiteral("core.choice"), QStringLiteral("b"), QStringLiteral("Colour"),
                            QStringLiteral("ID=\"new\" ") + choices))),
         true,
         [](BentoImporterTest& t, const QString&, const QVError&) {
             const auto lists = t.documentsOfType(QStringLiteral("QVPickList"));
             // One list was saved by the prepare step and one is made by the import. A third would
             // mean that the existing list had been duplicated.
             ASSERT_EQ(lists.size(), 2);
             // Stays empty when no list has the identifier "new", and the comparisons below then
             // fail.
             QVariantMap made;
             for (const auto& list : lists)
                 if (list.value(QStringLiteral("bentoId")).toString() == u"new")
                     made = list;
             EXPECT_EQ(made.value(QStringLiteral("name")).toString(), u"Colour");
             EXPECT_EQ(made.value(QStringLiteral("values")).toList().size(), 2);
             // The field's ID attribute is "existing", which is also the bentoId of the list saved
             // beforehand, so the field must refer to that list's document.
             EXPECT_EQ(t.fieldNamed(QStringLiteral("Old")).value(QStringLiteral("pickList")).toString(),
                       u"pkl-existing");
             EXPECT_EQ(t.fieldNamed(QStringLiteral("Colour")).value(QStringLiteral("pickList")),
                       made.value(QStringLiteral("_id")));
         },
         [](BentoImporterTest& t) {
             // The list has to be saved before the import starts, so that it is already in the
             // database when the choice fields are converted.
             auto existing =
                 t.factory->modelForDocumentIDCreatingIfAbsent<QVPickList>(QStringLiteral("pkl-existing"));
             existing->setName(QStringLiteral("Existing"));
             existing->setBentoId(QStringLiteral("existing"));
             ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(t.db));
         }},
    };
    for (const BentoTemplateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before prepare, which writes into the new package and the new database; in the
        // other order its work would be left behind with the previous case.
        fresh();
        if (c.prepare)
            c.prepare(*this);
        write(QStringLiteral("Template.xml"), c.templateText.toUtf8());
        QVError error;
        const QString formID = import(&error);
        // An empty ID must coincide with a case that is expected to fail, so one comparison covers
        // both directions. The error text is printed to explain an unexpected failure.
        EXPECT_EQ(formID.isEmpty(), !c.imports) << error.description().toStdString();
        c.check(*this, formID, error);
    }
}

// --- Records and media ---

class BentoRecordsTest : public BentoImporterTest
{
public:
    // A "People" library of every converted kind, with a table of pets and a link to "Notes".
    void writePeople(const QJsonArray& rows, const QJsonArray& petRows = {},
                     const QJsonArray& noteRows = {})
    {
        // The second argument of each field is the column name used in the record file, and the
        // third is the label by which the tests look the field up: "p1" is the column and "Photo"
        // the field. The two file fields name different lists through their domain IDs, 91 and 92.
        const QString people = bentoLibrary(
            QStringLiteral("People"), QStringLiteral("20"), QStringLiteral("people"),
            bentoField(QStringLiteral("core.text"), QStringLiteral("name"), QStringLiteral("Name")) +
                bentoField(QStringLiteral("core.date"), QStringLiteral("born"), QStringLiteral("Born")) +
                bentoField(QStringLiteral("core.checkbox"), QStringLiteral("ok"), QStringLiteral("OK")) +
                bentoField(QStringLiteral("core.location"), QStringLiteral("at"), QStringLiteral("At")) +
                bentoField(QStringLiteral("core.duration"), QStringLiteral("took"), QStringLiteral("Took")) +
                bentoField(QStringLiteral("core.media"), QStringLiteral("p1"), QStringLiteral("Photo")) +
                bentoField(QStringLiteral("core.media"), QStringLiteral("p2"), QStringLiteral("Other Photo")) +
                bentoField(QStringLiteral("list.address"), QStringLiteral("addr"), QStringLiteral("Address")) +
                bentoField(QStringLiteral("table.files"), QStringLiteral("f1"), QStringLiteral("Files"),
                           QStringLiteral("domain=\"files\" domainID=\"91\"")) +
                bentoField(QStringLiteral("table.files"), QStringLiteral("f2"), QStringLiteral("Papers"),
                           QStringLiteral("domain=\"papers\" domainID=\"92\"")) +
                bentoField(QStringLiteral("table.list"), QStringLiteral("pets"), QStringLiteral("Pets"),
                           QStringLiteral("domainID=\"30\"")) +
                bentoField(QStringLiteral("table.relatedrecords"), QStringLiteral("notes"),
                           QStringLiteral("Notes"), QStringLiteral("sourceID=\"40\" source=\"Notes\"")));
        // The pets domain stands outside any library and is tied to People by the table field's
        // domainID, 30. Its rows become records below a person and not a form of their own.
        const QString pets = QStringLiteral("<domain ID=\"30\" name=\"pets\">%1</domain>\n")
                                 .arg(bentoField(QStringLiteral("core.text"), QStringLiteral("pet"),
                                                 QStringLiteral("Pet")));
        const QString notes = bentoLibrary(QStringLiteral("Notes"), QStringLiteral("40"),
                                           QStringLiteral("notes"),
                                           bentoField(QStringLiteral("core.text"), QStringLiteral("text"),
                                                      QStringLiteral("Text")));
        // People comes before Notes, so a link is met in the template before the library it points
        // to, and a fault placed in the notes file or at the end is met after People.
        write(QStringLiteral("Template.xml"), bentoTemplate(people + pets + notes).toUtf8());
        // The record files of the libraries are named by domain name and ID, people:20 here, while
        // the pets file has the name alone. The columns are the record ID, twelve field columns
        // and the two dates, fifteen in total.
        write(QStringLiteral("data/people:20.json"),
              bentoRecords({QStringLiteral("gnID"), QStringLiteral("name"), QStringLiteral("born"),
                            QStringLiteral("ok"), QStringLiteral("at"), QStringLiteral("took"),
                            QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("addr"),
                            QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("pets"),
                            QStringLiteral("notes"), QStringLiteral("gnDateCreated"),
                            QStringLiteral("gnDateModified")},
                           rows));
        // Without rows the file is not written at all, so tests that leave these arguments out
        // also show that the import accepts a library or table that has no record file.
        if (!petRows.isEmpty())
            write(QStringLiteral("data/pets.json"), bentoRecords({QStringLiteral("gnID"), QStringLiteral("pet")}, petRows));
        if (!noteRows.isEmpty())
            write(QStringLiteral("data/notes:40.json"),
                  bentoRecords({QStringLiteral("gnID"), QStringLiteral("text")}, noteRows));
    }

    std::shared_ptr<QVFormEntry> recordWithOldPK(const QString& oldPK)
    {
        for (const auto& row : db->allDocuments()) {
            const QVariantMap properties = db->document(row.documentID)->userProperties();
            // Forms carry an oldPK as well, so the "rec-" prefix is needed to make sure that the
            // match is a record.
            if (properties.value(QStringLiteral("oldPK")).toString() == oldPK
                && row.documentID.startsWith(QStringLiteral("rec-")))
                return factory->modelForDocumentID<QVFormEntry>(row.documentID);
        }
        ADD_FAILURE() << "no record " << oldPK.toStdString();
        return nullptr;
    }

    QVariant valueOf(const std::shared_ptr<QVFormEntry>& record, const QString& fieldName)
    {
        // Record values are keyed by the field's document ID and not by its label, hence the
        // lookup. A null record gives an invalid QVariant, so a failed search shows as a failed
        // comparison and not as a crash.
        const QString id = fieldNamed(fieldName).value(QStringLiteral("_id")).toString();
        return record ? record->values().value(id) : QVariant();
    }
};

// One import covers each kind of value. Ann has every cell filled, and Bob has empty ones, so each
// conversion is checked next to its missing or negative counterpart.
TEST_F(BentoRecordsTest, ValuesDatesMediaAddressesTablesAndLinks)
{
    // The two images share a file name but differ in folder, size and colour, so the checks can
    // tell which one was stored under which name.
    write(QStringLiteral("media/a/face.png"), bentoPng(4, 3, Qt::red));
    write(QStringLiteral("media/b/face.png"), bentoPng(2, 2, Qt::blue));
    write(QStringLiteral("media/doc.txt"), "first");
    write(QStringLiteral("media/sub/doc.txt"), "second");
    write(QStringLiteral("media/paper.txt"), "paper");
    // A file list maps an ID to a path relative to the media folder. The path stands in the fourth
    // column.
    write(QStringLiteral("data/files:91.json"),
          bentoRecords({QStringLiteral("id"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("path")},
                       QJsonArray{QJsonArray{"F1", 0, 0, "doc.txt"}, QJsonArray{"F2", 0, 0, "sub/doc.txt"}}));
    // Uses the ID F1 again for a different file. If the two lists shared one lookup, Papers would
    // receive doc.txt.
    write(QStringLiteral("data/papers:92.json"),
          bentoRecords({QStringLiteral("id"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("path")},
                       QJsonArray{QJsonArray{"F1", 0, 0, "paper.txt"}}));
    // The entries have different parts, a street for home and a zip for work, so the fields made
    // from them differ by label as well.
    const QJsonArray address{
        QJsonObject{{"localizedLabel", "home"}, {"city", "Springfield"}, {"street", "1 Main St"}},
        QJsonObject{{"localizedLabel", "work"}, {"city", "Shelbyville"}, {"zip", "12345"}}};
    const QJsonArray location{QJsonObject{{"latitude", bentoE("51.5")}, {"longitude", bentoE("-0.12")}}};
    // Ann's row fills the fifteen columns. Bob's stops after thirteen, so his two date cells are
    // absent rather than null.
    writePeople(
        QJsonArray{
            QJsonArray{"P1", "Ann", bentoE("1990-05-06"), "Y", location, bentoE("5400s"),
                       "bento-media://a/face.png", "bento-media://b/face.png", address,
                       QJsonArray{"F1", "F2"}, QJsonArray{"F1"}, QJsonArray{"S1"},
                       QJsonArray{"N1", "N-missing"}, bentoE("2020-01-02T03:04:05"), bentoE("2021-02-03")},
            QJsonArray{"P2", "Bob", QJsonValue::Null, "0", QJsonArray{}, QJsonValue::Null,
                       QJsonValue::Null, QJsonValue::Null, QJsonValue::Null, QJsonValue::Null,
                       QJsonValue::Null, QJsonValue::Null, QJsonValue::Null}},
        QJsonArray{QJsonArray{"S1", "Rex"}, QJsonArray{"S9", "Stray"}},
        QJsonArray{QJsonArray{"N1", "Remember"}});
    // Taken before the import, with a second of slack so that a stamp stored without its fraction
    // still passes: 12:00:00.4 kept as 12:00:00 is not earlier than 11:59:59.4.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QVError error;
    ASSERT_FALSE(import(&error).isEmpty()) << error.description().toStdString();

    const auto ann = recordWithOldPK(QStringLiteral("P1"));
    const auto bob = recordWithOldPK(QStringLiteral("P2"));
    ASSERT_TRUE(ann && bob);
    EXPECT_EQ(valueOf(ann, QStringLiteral("Name")).toString(), u"Ann");
    // The cell has no time zone and is read as local time, so the expected value is built as local
    // time and then converted.
    EXPECT_EQ(ann->dateCreated(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)).toUTC());
    // Compared as a local day, because midnight local time can fall on the previous day in UTC.
    EXPECT_EQ(ann->dateModified().toLocalTime().date(), QDate(2021, 2, 3));
    EXPECT_GE(bob->dateModified(), before); // no cell: stamped now
    EXPECT_TRUE(valueOf(ann, QStringLiteral("Born")).isValid());
    // A null date leaves the record without a value for the field, not with some default date.
    EXPECT_FALSE(valueOf(bob, QStringLiteral("Born")).isValid());
    // "Y" is read as true and "0" as false.
    EXPECT_EQ(valueOf(ann, QStringLiteral("OK")), QVariant(true));
    EXPECT_EQ(valueOf(bob, QStringLiteral("OK")), QVariant(false));
    // Latitude and longitude stay text as they were in the record. The title puts the longitude
    // first, the reverse of the order in the cell.
    EXPECT_EQ(valueOf(ann, QStringLiteral("At")).toMap(),
              (QVariantMap{{"lat", "51.5"}, {"lon", "-0.12"}, {"title", "-0.12, 51.5"}}));
    // The trailing "s" is dropped and the number is kept in seconds.
    EXPECT_EQ(valueOf(ann, QStringLiteral("Took")).toDouble(), 5400);

    // Two photos of the same name: the second takes the first free name.
    const QVariantList photo = valueOf(ann, QStringLiteral("Photo")).toList();
    const QVariantList other = valueOf(ann, QStringLiteral("Other Photo")).toList();
    ASSERT_EQ(photo.size(), 1);
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(photo[0].toMap().value("filename").toString(), u"face.png");
    // Width first: the red image is 4 by 3.
    EXPECT_EQ(photo[0].toMap().value("dimensions").toString(), u"{4, 3}");
    EXPECT_EQ(other[0].toMap().value("filename").toString(), u"face-1.png");
    // Compares the bytes, which shows both that the right file was attached and that it was stored
    // unchanged.
    EXPECT_EQ(ann->attachmentContent(QStringLiteral("face-1.png")), bentoPng(2, 2, Qt::blue));

    // Each file-list field reads its own list; same-named files keep both.
    const QVariantList files = valueOf(ann, QStringLiteral("Files")).toList();
    const QVariantList papers = valueOf(ann, QStringLiteral("Papers")).toList();
    ASSERT_EQ(files.size(), 2);
    ASSERT_EQ(papers.size(), 1);
    // The number goes before the extension, as it did for the photo.
    EXPECT_EQ(files[1].toMap().value("filename").toString(), u"doc-1.txt");
    EXPECT_EQ(ann->attachmentContent(QStringLiteral("doc-1.txt")), "second");
    EXPECT_EQ(papers[0].toMap().value("filename").toString(), u"paper.txt");
    // The five bytes of "paper".
    EXPECT_EQ(papers[0].toMap().value("filesize").toInt(), 5);

    // An address per entry label: home and work both kept.
    EXPECT_EQ(valueOf(ann, QStringLiteral("Address (City - home)")).toString(), u"Springfield");
    EXPECT_EQ(valueOf(ann, QStringLiteral("Address (Street - home)")).toString(), u"1 Main St");
    EXPECT_EQ(valueOf(ann, QStringLiteral("Address (City - work)")).toString(), u"Shelbyville");
    EXPECT_EQ(valueOf(ann, QStringLiteral("Address (Postal Code/Zip - work)")).toString(), u"12345");

    // Table rows find their parents; an orphan is made without one.
    const auto rex = recordWithOldPK(QStringLiteral("S1"));
    const auto stray = recordWithOldPK(QStringLiteral("S9"));
    ASSERT_TRUE(rex && stray);
    // Ann's pets cell lists S1, and that is the one link between the two, since the pet's own row
    // does not name a parent. S9 is listed by nobody.
    EXPECT_EQ(rex->parentRecord(), ann);
    EXPECT_FALSE(stray->parentRecord());
    // A table row is typed by the ID of the table field it belongs to, where a form's record is
    // typed by the form.
    EXPECT_EQ(rex->type(), fieldNamed(QStringLiteral("Pets")).value(QStringLiteral("_id")).toString());

    // The link to a listed note is made; the unlisted target is neither made nor linked.
    const auto links = documentsOfType(QStringLiteral("QVLinkRecord"));
    // Ann's cell names N1 and N-missing, and only the first has a row in the notes file.
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].value(QStringLiteral("record")).toString(),
              recordWithOldPK(QStringLiteral("N1"))->documentID());
    // A document that was created for the absent note but never filled would show up here as one
    // without properties.
    for (const auto& row : db->allDocuments())
        EXPECT_FALSE(db->document(row.documentID)->userProperties().isEmpty()) << row.documentID.toStdString();
}

// Checks the step sizes directly, then the unit counts that a complete import reports.
TEST_F(BentoRecordsTest, ProgressAdvancesInSteps)
{
    const struct
    {
        int rows;
        // The count moves by whole steps, and rows left over at the end do not complete another
        // one: 255 rows finish at 250, while 250 rows finish exactly.
        qint64 completed;
    } cases[] = {{100, 100}, {250, 250}, {255, 250}};
    EXPECT_EQ(BentoImporter::progressStepForRowCount(100), 1);
    // This row count and the next lie just above 1000 and 10000, where the step becomes larger.
    EXPECT_EQ(BentoImporter::progressStepForRowCount(1001), 50);
    EXPECT_EQ(BentoImporter::progressStepForRowCount(10001), 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        fresh();
        QJsonArray rows;
        for (int i = 0; i < c.rows; ++i)
            rows.append(QJsonArray{QStringLiteral("R%1").arg(i), QStringLiteral("n%1").arg(i)});
        writePeople(rows);
        auto progress = std::make_shared<qv::Progress>();
        QVError error;
        ASSERT_FALSE(import(&error, progress).isEmpty()) << error.description().toStdString();
        // The total equals the number of people because pets and notes have no rows in this test.
        EXPECT_EQ(progress->totalUnitCount(), c.rows);
        EXPECT_EQ(progress->completedUnitCount(), c.completed);
        EXPECT_EQ(progress->localizedDescription(), u"People");
    }
}

TEST_F(BentoRecordsTest, CancelLeavesTheDocumentAsItWas)
{
    // A form that was there before the import. It makes the starting count differ from zero, so
    // the test shows that a cancelled import goes back to the earlier state and does not just
    // empty the database.
    auto existing = newModel<QVForm>();
    existing->setName(QStringLiteral("Mine"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const qlonglong count = db->documentCount();
    // Enough rows to leave the other thread time to cancel while records are still being imported.
    QJsonArray rows;
    for (int i = 0; i < 5000; ++i)
        rows.append(QJsonArray{QStringLiteral("R%1").arg(i), QStringLiteral("n%1").arg(i)});
    writePeople(rows);
    // The user cancels from another thread once the first rows are in, as the window does.
    BentoImporter importer;
    auto progress = std::make_shared<qv::Progress>();
    // Releases the waiting thread if the import returns without having made progress; otherwise
    // the loop would spin forever and join() would never return.
    std::atomic<bool> done{false};
    // Captures locals by reference, so it has to be joined before they go out of scope. No ASSERT
    // may stand between here and the join, because leaving the test with a joinable std::thread
    // terminates the program.
    std::thread canceller([&] {
        while (!done && progress->completedUnitCount() == 0)
            std::this_thread::yield();
        importer.cancelImport = true;
    });
    QVError error;
    const QString formID = import(&error, progress, &importer);
    // Set before the join, for the thread may still be waiting on it.
    done = true;
    canceller.join();
    EXPECT_TRUE(formID.isEmpty());
    // Cancelling is not a failure: the ID is empty but no error is set.
    EXPECT_FALSE(error.isSet());
    // The two bounds prove that the import was stopped part way, after some rows had gone in and
    // before the last. Without them the unchanged count could also come from an import that never
    // began.
    EXPECT_GT(progress->completedUnitCount(), 0);
    EXPECT_LT(progress->completedUnitCount(), 5000);
    EXPECT_EQ(db->documentCount(), count);
    // Nothing of the import waits in the connection for a later save either.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(db->documentCount(), count);
}

// --- Hostile packages: each fails whole, with one error ---

TEST_F(BentoRecordsTest, HostilePackagesAreRolledBackWithOneError)
{
    // Placed in the temporary folder itself, beside the numbered case folders, so it is outside
    // each package.
    const QString outsideFile = temp.filePath(QStringLiteral("secret.png"));
    const struct
    {
        const char* name;
        std::function<void(BentoRecordsTest&)> prepare;
    } cases[] = {
        {"external entity",
         [](BentoRecordsTest& t) {
             // Writes a complete package first and then replaces the template, so the record file
             // is in place and the template is what makes the import fail. XML does not allow an
             // external entity reference in an attribute value, so the document is not well
             // formed.
             t.writePeople(QJsonArray{QJsonArray{"P1", "Ann"}});
             t.write(QStringLiteral("Template.xml"),
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE bento [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
                     "<bento version=\"4.1\"><library label=\"&x;\"><domain ID=\"1\" name=\"a\"/></library></bento>");
         }},
        {"media path leading up",
         [](BentoRecordsTest& t) {
             // The nulls hold the places of born, ok, at and took, so that the path falls in the
             // p1 column.
             t.writePeople(QJsonArray{QJsonArray{"P1", "Ann", QJsonValue::Null, QJsonValue::Null,
                                                 QJsonValue::Null, QJsonValue::Null,
                                                 "bento-media://../../../../secret.png"}});
         }},
        {"symbolic link out of the package",
         [outsideFile](BentoRecordsTest& t) {
             // The name itself looks ordinary and has no parent steps. Where it leads shows up
             // only when the link is resolved.
             t.writePeople(QJsonArray{QJsonArray{"P1", "Ann", QJsonValue::Null, QJsonValue::Null,
                                                 QJsonValue::Null, QJsonValue::Null, "bento-media://link.png"}});
             ASSERT_TRUE(QFile::link(outsideFile, t.resources + QStringLiteral("/media/link.png")));
         }},
        {"XML broken after the records were saved",
         [](BentoRecordsTest& t) {
             t.writePeople(QJsonArray{QJsonArray{"P1", "Ann"}});
             QFile file(t.resources + QStringLiteral("/Template.xml"));
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             QByteArray xml = file.readAll();
             file.close();
             // The faulty library is added at the end and its domain element is never closed. The
             // parser reaches it after the good libraries, whose records then have to be taken
             // back.
             xml.replace("</bento>", "<library label=\"Broken\"><domain ID=\"9\" name=\"x\"></library></bento>");
             t.write(QStringLiteral("Template.xml"), xml);
         }},
        {"records file that is not JSON",
         [](BentoRecordsTest& t) {
             t.writePeople(QJsonArray{QJsonArray{"P1", "Ann"}}, {}, QJsonArray{QJsonArray{"N1", "x"}});
             // Cut off in the middle of an array. Notes follows People in the template, so people
             // have been read by the time this file is opened.
             t.write(QStringLiteral("data/notes:40.json"), "{\"Fields\": [\"id\"], \"Data\": [[");
         }},
    };
    {
        // The file exists before the first case and holds a valid image, so a refusal cannot be
        // put down to a missing or unreadable picture. The braces close it, which writes the
        // content out before the cases run.
        QFile secret(outsideFile);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(bentoPng(1, 1, Qt::black));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.prepare(*this);
        QVError error;
        EXPECT_TRUE(import(&error).isEmpty());
        EXPECT_EQ(error.domain(), BentoImporter::errorDomain);
        // Only the beginning is compared, as the rest of the message depends on the cause.
        EXPECT_TRUE(error.message().startsWith(u"Failed to convert template."))
            << error.message().toStdString();
        EXPECT_EQ(db->documentCount(), 0);
        // Saving again shows that no model from the failed import is still pending in the
        // connection; one that was would raise the count checked next.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        EXPECT_EQ(db->documentCount(), 0);
    }
}
