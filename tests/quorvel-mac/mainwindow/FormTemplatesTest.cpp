// Form templates through the windows: the sidebar's export to a ".qvf" file, its import into
// another document, and a form dragged from one document's sidebar into another's.
#include "MainWindowFixture.h"

#include "base/QVSelection.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "base/MainWindowNotifications.h"
#include "base/TemplateImport.h"
#include "mainwindow/sidebar/SidebarCommands.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>

namespace MWN = QVMainWindowNotifications;

namespace {

// Each test starts with a "Library" document that holds the category "Home", the form "Books" with
// the fields "Title" and "Price", and one record. All of it is saved and listed in the sidebar
// before the test body runs.
class FormTemplatesTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The reader is set through a static function, so it outlives this fixture object unless
        // TearDown takes it out again.
        MainWindowController::setFormTemplateReader(std::make_shared<RecordSerializerTemplateReader>());
        library = open(QStringLiteral("Library"));
        ASSERT_TRUE(library);
        auto factory = library->modelFactory();
        home = factory->newModel<QVCategory>();
        home->setType(QStringLiteral("QVCategory"));
        home->setName(QStringLiteral("Home"));
        books = factory->newModel<QVForm>();
        books->setType(QStringLiteral("QVForm"));
        books->setName(QStringLiteral("Books"));
        books->setFormCategory(home);
        // Counts up through the loop: "Title" gets sort order 0 and "Price" gets 1. The tests
        // compare field names in that order.
        double order = 0;
        for (const auto& [type, name] : {std::pair{"text", "Title"}, std::pair{"number", "Price"}}) {
            auto field = factory->newModel<QVField>();
            field->setSortOrder(order++);
            field->setType(QStringLiteral("QVField"));
            field->setFieldType(QString::fromLatin1(type));
            field->setName(QString::fromLatin1(name));
            // The link is made from both ends: the field names its form here, and the form lists
            // the field on the next line.
            field->setForm(books);
            books->addField(field);
        }
        auto record = factory->newModel<QVFormEntry>();
        // A record's type is the document ID of its form, where the other models here carry a
        // class name. recordsOf() depends on this to tell the records of one form from everything
        // else in the store.
        record->setType(books->documentID());
        record->setForm(books);
        // A failed assertion in SetUp keeps gtest from running the test body, so no test works on
        // a half-built library.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(library->currentDatabase()));
        // The sidebar was built when the document opened, before these models existed, so it has
        // to read them in before a test can look up or select "Books".
        sidebarOf(library)->refreshOutlineFromSync();
        drain();
    }
    void TearDown() override
    {
        // The documents are closed first, while the template reader is still installed; only then
        // is the reader removed.
        MainWindowFixture::TearDown();
        MainWindowController::setFormTemplateReader(nullptr);
    }

    // Keeps the order of the form's own list, so a comparison with it checks the order of the
    // fields as well as their names.
    static QStringList fieldNames(const std::shared_ptr<QVForm>& form)
    {
        QStringList names;
        for (const auto& field : form->fields())
            names << field->name();
        return names;
    }
    // Counts stored documents, not models in memory, so a record that was created but never saved
    // does not count. The form's own document has the type "QVForm" and is passed over; in a fresh
    // "Library" the result for "Books" is therefore 1.
    static int recordsOf(const std::shared_ptr<QVDatabaseDocument>& document, const QString& formId)
    {
        int count = 0;
        // A row whose document cannot be fetched is skipped instead of being dereferenced.
        for (const auto& row : document->currentDatabase()->allDocuments())
            if (const auto stored = document->currentDatabase()->existingDocument(row.documentID);
                stored && stored->userProperties().value(QStringLiteral("type")) == formId)
                ++count;
        return count;
    }
    // Runs the export the way the menu does: select the row, ask whether the command is enabled,
    // then perform it. A failed ASSERT leaves only this helper and not the test that called it, so
    // callers still check the outcome themselves.
    void exportSelected(const QString& formId, const QString& path)
    {
        auto* sidebar = sidebarOf(library);
        // A row inside a closed parent cannot be selected, so everything is opened first.
        sidebar->oOutlineView()->expandAll();
        sidebar->selectObjectInOutlineViewWithId(formId);
        CommandState state;
        ASSERT_TRUE(sidebar->validateCommand(SidebarCommands::kExportForm, state));
        ASSERT_TRUE(state.enabled);
        // The answer has to be waiting before the command runs, because the scripted chooser is
        // asked during the command.
        chooser->enqueue({QUrl::fromLocalFile(path)});
        ASSERT_TRUE(sidebar->performCommand(SidebarCommands::kExportForm));
        drain();
    }

    std::shared_ptr<QVDatabaseDocument> library;
    std::shared_ptr<QVCategory> home;
    std::shared_ptr<QVForm> books;
};

TEST_F(FormTemplatesTest, AnExportedTemplateImportsIntoAnotherDocumentWithItsFields)
{
    const QString start = temp.filePath(QStringLiteral("start"));
    // Seeds the remembered folder with one that differs from the export's target. The panel must
    // then propose "start", while the value stored afterwards must be "out", so the two checks
    // cannot pass on the same value. "start" is never created, as only its path is compared.
    library->documentDefaults()->setObject(start, SourceListViewController::kLastExportFolder);
    QDir().mkpath(temp.filePath(QStringLiteral("out")));
    const QString path = temp.filePath(QStringLiteral("out/Books.qvf"));
    exportSelected(books->documentID(), path);

    ASSERT_EQ(chooser->requests().size(), 1);
    const FileChooserRequest request = chooser->requests().first();
    EXPECT_TRUE(request.isSavePanel);
    EXPECT_EQ(request.prompt, QStringLiteral("Export"));
    EXPECT_EQ(request.nameFieldStringValue, QStringLiteral("Books.qvf"));
    EXPECT_EQ(request.allowedTypes, QStringList{QStringLiteral("qvf")});
    EXPECT_EQ(request.directoryURL, QUrl::fromLocalFile(start));
    EXPECT_TRUE(request.canCreateDirectories);
    EXPECT_TRUE(alerts->requests().isEmpty());
    ASSERT_TRUE(QFileInfo::exists(path));
    // The folder of the chosen file replaces the seeded one, and the second export further down
    // opens its panel there.
    EXPECT_EQ(library->documentDefaults()->objectForKey(SourceListViewController::kLastExportFolder).toString(),
              temp.filePath(QStringLiteral("out")));

    // Opening the file in another document's window makes the form there, with one record.
    auto other = open(QStringLiteral("Other"));
    ASSERT_TRUE(other);
    // Listens to the receiving document only, and is set up before the file is opened so that the
    // post cannot be missed.
    Recorder announced(MWN::customizedForm, other.get());
    ASSERT_TRUE(windowOf(other)->applicationOpenFile(path));
    drain();
    ASSERT_EQ(announced.posts.size(), 1);
    const QString id = announced.posts.first().userInfo.value(MWN::customizedFormNewFormKey).toString();
    // The import keeps the document ID of the exported form. The two documents have separate
    // stores, so the same ID can exist in both, and it serves below to find the copy and to count
    // its records.
    EXPECT_EQ(id, books->documentID());
    const auto copy = other->modelFactory()->modelForDocumentID<QVForm>(id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), QStringLiteral("Books"));
    EXPECT_EQ(fieldNames(copy), (QStringList{QStringLiteral("Title"), QStringLiteral("Price")}));
    EXPECT_EQ(recordsOf(other, id), 1);
    EXPECT_TRUE(alerts->requests().isEmpty());

    // A form without a name is proposed as "Unknown"; a cancelled panel writes nothing.
    books->setName(QString());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(library->currentDatabase()));
    auto* sidebar = sidebarOf(library);
    sidebar->selectObjectInOutlineViewWithId(books->documentID());
    // No answer was queued for this panel, which makes it the cancelled one. The command still
    // counts as performed, and the request is still recorded with its proposed name.
    ASSERT_TRUE(sidebar->performCommand(SidebarCommands::kExportForm));
    ASSERT_EQ(chooser->requests().size(), 2);
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("Unknown.qvf"));
    EXPECT_EQ(chooser->requests().last().directoryURL, QUrl::fromLocalFile(temp.filePath(QStringLiteral("out"))));
    // The folder still holds just the file from the first export, so neither "Unknown.qvf" nor a
    // partial file was left there.
    EXPECT_EQ(QDir(temp.filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList{QStringLiteral("Books.qvf")});
}

TEST_F(FormTemplatesTest, AWriteFailureShowsAnAlert)
{
    // A folder that already bears the target's name makes the second case fail although its parent
    // folder exists.
    QDir().mkpath(temp.filePath(QStringLiteral("Folder.qvf")));
    struct Case
    {
        const char* what;
        QString path;
    };
    const QList<Case> cases{
        {"missing folder", temp.filePath(QStringLiteral("missing/Books.qvf"))},
        {"a folder in the way", temp.filePath(QStringLiteral("Folder.qvf"))},
    };
    for (const Case& c : cases) {
        // Empties the list for each case, so that the count of one below belongs to this case and
        // not to the one before.
        alerts->clear();
        exportSelected(books->documentID(), c.path);
        ASSERT_EQ(alerts->requests().size(), 1) << c.what;
        EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("The form template could not be saved."))
            << c.what;
        EXPECT_TRUE(alerts->requests().first().informativeText.contains(QFileInfo(c.path).fileName())) << c.what;
        // Asks for a file and not for mere existence, since in the second case the folder
        // "Folder.qvf" is there and stays there.
        EXPECT_FALSE(QFileInfo(c.path).isFile()) << c.what;
    }
}

TEST_F(FormTemplatesTest, AFormDraggedFromAnotherDocumentIsCopiedIntoTheCategory)
{
    auto* from = sidebarOf(library);
    from->oOutlineView()->expandAll();
    // The drag data is handed over to the caller, so the unique_ptr deletes it at the end of the
    // test.
    std::unique_ptr<QMimeData> dragged(
        from->model()->mimeData({from->model()->indexForId(books->documentID())}));
    ASSERT_TRUE(dragged);
    ASSERT_TRUE(dragged->hasFormat(SourceListModel::kFormTemplateMimeType));

    auto office = open(QStringLiteral("Office"));
    ASSERT_TRUE(office);
    auto work = office->modelFactory()->newModel<QVCategory>();
    work->setType(QStringLiteral("QVCategory"));
    work->setName(QStringLiteral("Work"));
    auto tasks = office->modelFactory()->newModel<QVForm>();
    tasks->setType(QStringLiteral("QVForm"));
    tasks->setName(QStringLiteral("Tasks"));
    tasks->setFormCategory(work);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(office->currentDatabase()));
    auto* to = sidebarOf(office);
    to->refreshOutlineFromSync();
    drain();
    // "Tasks" and "Books" matter here as rows, and "Tasks" has no record, so the view limited to
    // forms with entries would not list it.
    to->viewAllForms();
    const QModelIndex workIndex = to->model()->indexForId(work->documentID());
    ASSERT_TRUE(workIndex.isValid());

    // Without the template there is nothing to copy.
    QMimeData identifiersOnly;
    // These are the same identifiers as in the real drag, but they name a form that the "Office"
    // store does not hold. A move within one document could work from them; a copy between
    // documents cannot.
    identifiersOnly.setData(SourceListModel::kFormMimeType, dragged->data(SourceListModel::kFormMimeType));
    EXPECT_FALSE(to->canDrop(&identifiersOnly, workIndex, 1));
    EXPECT_FALSE(to->acceptDrop(&identifiersOnly, workIndex, 1));

    // Row 1 under "Work" lies just after "Tasks" at row 0, which is why "Books" is expected as the
    // last form of that category.
    ASSERT_TRUE(to->canDrop(dragged.get(), workIndex, 1));
    ASSERT_TRUE(to->acceptDrop(dragged.get(), workIndex, 1));
    drain();
    EXPECT_TRUE(alerts->requests().isEmpty());
    const auto copy = office->modelFactory()->modelForDocumentID<QVForm>(books->documentID());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->formCategory());
    // The source form belonged to "Home" in its own document; the copy must point at the category
    // it was dropped on instead.
    EXPECT_EQ(copy->formCategory()->documentID(), work->documentID());
    EXPECT_EQ(fieldNames(copy), (QStringList{QStringLiteral("Title"), QStringLiteral("Price")}));
    EXPECT_EQ(recordsOf(office, copy->documentID()), 1);
    // Listed last under the category it was dropped on, and selected.
    to->oOutlineView()->expandAll();
    EXPECT_EQ(visibleRows(to), (QStringList{QStringLiteral("Work"), QStringLiteral("Tasks"), QStringLiteral("Books"),
                                            QStringLiteral("Uncategorized")}));
    ASSERT_TRUE(to->selectedItem());
    EXPECT_EQ(to->selectedItem()->id, copy->documentID());
    // The source document is untouched.
    EXPECT_EQ(recordsOf(library, books->documentID()), 1);
}

TEST_F(FormTemplatesTest, ACopyThatCannotBeFinishedLeavesNothingBehind)
{
    auto* from = sidebarOf(library);
    from->oOutlineView()->expandAll();
    std::unique_ptr<QMimeData> dragged(
        from->model()->mimeData({from->model()->indexForId(books->documentID())}));
    ASSERT_TRUE(dragged);
    auto office = open(QStringLiteral("Office"));
    ASSERT_TRUE(office);
    auto work = office->modelFactory()->newModel<QVCategory>();
    work->setType(QStringLiteral("QVCategory"));
    work->setName(QStringLiteral("Work"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(office->currentDatabase()));
    auto* to = sidebarOf(office);
    to->refreshOutlineFromSync();
    drain();
    to->viewAllForms();
    to->oOutlineView()->expandAll();
    // The rows before any drop are the yardstick: after each refused copy the outline has to read
    // exactly like this again.
    const QStringList before = visibleRows(to);

    QMimeData damaged;
    // The format is present, so the drop is not turned away for lacking a template; it fails only
    // when the content is read.
    damaged.setData(SourceListModel::kFormTemplateMimeType, "not a template");
    struct Case
    {
        const char* what;
        const QMimeData* data;
        bool failSave;
        QString alert;
    };
    const QList<Case> cases{
        {"damaged template", &damaged, false, QStringLiteral("The form could not be copied.")},
        {"failed save", dragged.get(), true, QStringLiteral("The copied form could not be saved.")},
    };
    // Declared outside the loop so that it covers the damaged template, whose unreadable bytes
    // cause this message in the log.
    qvtest::ExpectWarning logged(QStringLiteral("Couldn't load NSDictionary from NSData."));
    for (const Case& c : cases) {
        alerts->clear();
        if (c.failSave)
            SourceListViewController::setSaveFunctionForTesting([](const auto&, QVError* error) {
                *error = QVError(QStringLiteral("test"), 28, QStringLiteral("The disk is full."));
                return false;
            });
        // Found again each time: a refused drop reloads the sidebar, and its old indexes with it.
        const QModelIndex workIndex = to->model()->indexForId(work->documentID());
        EXPECT_FALSE(to->acceptDrop(c.data, workIndex, 0)) << c.what;
        // The replacement is shared by all sidebars and lasts until it is cleared, so it is taken
        // out before the event loop runs again.
        SourceListViewController::setSaveFunctionForTesting({});
        drain();
        ASSERT_EQ(alerts->requests().size(), 1) << c.what;
        EXPECT_EQ(alerts->requests().first().messageText, c.alert) << c.what;
        EXPECT_FALSE(office->currentDatabase()->existingDocument(books->documentID())) << c.what;
        // An unsaved model left in memory would be written by the next save of the whole document,
        // bringing the refused form back. That is why the store and the unsaved models are both
        // checked.
        EXPECT_TRUE(office->modelFactory()->unsavedModels().isEmpty()) << c.what;
        to->oOutlineView()->expandAll();
        EXPECT_EQ(visibleRows(to), before) << c.what;
    }
    // With the store writable the same drop copies the form.
    EXPECT_TRUE(to->acceptDrop(dragged.get(), to->model()->indexForId(work->documentID()), 0));
    drain();
    // The earlier attempts used the same document ID, so this also shows that they left nothing
    // that blocks a later copy.
    EXPECT_TRUE(office->currentDatabase()->existingDocument(books->documentID()));
}

} // namespace
