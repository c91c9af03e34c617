// A whole migration run over builder backups into a new document: the key check, the copying
// of pick lists, categories, forms, fields, saved searches and layouts, what cannot be carried
// over, and the teardown every ending leaves behind.
#include "DocumentFixture.h"

#include "legacystore/migration/CouchMigrationManager.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyBackupBuilder.h"

#include "application/Quorvel_MacAppDelegate.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"
#include "model/QVLayoutItem.h"
#include "model/QVSearch.h"
#include "utilities/DataAccessManager.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QTextDocument>

#include <atomic>
#include <limits>

namespace {

using legacytest::KeyedArchiveWriter;
using legacytest::LegacyBackupBuilder;
using Ending = CouchMigrationManager::Ending;

// Rules as the previous version's rule editor archived them.
struct MigrationRuleArchive
{
    // The numbers that the methods below return are references into this one writer, so a rule
    // built by one instance must not be handed to another. That is why the tests keep a separate
    // instance for each archive and pass only the outermost reference to finish().
    KeyedArchiveWriter writer;

    // The value is archived as an object of its own and the expression holds a reference to it.
    // The same wrapper serves both sides of a comparison, for the field's name on the left and for
    // the value on the right.
    quint64 constant(const QVariant& value)
    {
        return writer.addObject({"NSConstantValueExpression", "NSExpression", "NSObject"},
                                {{"NSExpressionType", 0}}, {{"NSConstantValue", writer.add(value)}});
    }
    // A function call instead of a constant: the selector "now" with an empty argument list. Used
    // as the right side of a comparison, it gives a rule whose value exists only at the moment the
    // search runs.
    quint64 now()
    {
        return writer.addObject({"NSFunctionExpression", "NSExpression", "NSObject"},
                                {{"NSExpressionType", 4}},
                                {{"NSSelectorName", writer.add(QStringLiteral("now"))},
                                 {"NSArguments", writer.add(QVariantList{})}});
    }
    // The left side is a constant holding the field's name, not its identifier, so the migration
    // has to find the field by name. comparison("Title", 8, ...) on FORM-Z must come back with the
    // new identifier of FZ-1. The code goes into the archive unchanged, which is how
    // QVPredicate::IsToday can be passed next to plain numbers.
    quint64 comparison(const QString& field, int code, quint64 right)
    {
        const quint64 op =
            writer.addObject({"NSPredicateOperator", "NSObject"}, {{"NSOperatorType", code}}, {});
        return writer.addObject({"NSComparisonPredicate", "NSPredicate", "NSObject"}, {},
                                {{"NSPredicateOperator", op},
                                 {"NSLeftExpression", constant(field)},
                                 {"NSRightExpression", right}});
    }
    // The type decides how the rules are joined: 2 reads back as QVPredicate::OrPredicateType, and
    // 1 is the AND group. The rules keep the order of the list, and the checks on subpredicates()
    // by index depend on that.
    quint64 compound(int type, const QList<quint64>& rules)
    {
        return writer.addObject({"NSCompoundPredicate", "NSPredicate", "NSObject"},
                                {{"NSCompoundPredicateType", type}},
                                {{"NSSubpredicates", writer.addArrayOfUids(rules)}});
    }
};

// Records every description the main thread shows, as the progress panel would see them.
class DescriptionRecorder : public QObject
{
public:
    // The text shown at construction becomes the starting value and is not recorded, so only
    // changes made by the run count. A filter on the application object sees the events of objects
    // living in the main thread, which keeps look() on the thread it expects.
    explicit DescriptionRecorder(const qv::Progress& progress)
        : m_progress(progress), m_last(progress.localizedDescription())
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // In run() the recorder is declared after the manager, so it is destroyed first and takes its
    // filter off while the progress it refers to still exists.
    ~DescriptionRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Appends a text only when it differs from the one seen at the previous look. Looks that find
    // A, A, B, A after some other text record A, B, A: repeats in a row collapse, while a text
    // that comes back later is listed again. The list has no lock, hence the check that the caller
    // is the main thread.
    void look()
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        const QString now = m_progress.localizedDescription();
        if (now != m_last)
            seen.append(now);
        m_last = now;
    }
    // The descriptions of the run's steps, without the per-form ones.
    QStringList steps() const
    {
        // Filters by prefix and keeps the order of appearance. The prefixes end in a colon and a
        // space, so the step text "Migrating Forms..." stays while "Migrating Form: Zeta" goes.
        QStringList result;
        for (const QString& text : seen)
            if (!text.startsWith(u"Migrating Form: ") &&
                !text.startsWith(u"Migrating Records for Form: "))
                result.append(text);
        return result;
    }

    QStringList seen;

protected:
    // One processEvents() call can deliver several events. Looking before each of them catches a
    // text that the next event would replace, which the look in run()'s loop would come too late
    // for. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject*, QEvent*) override
    {
        look();
        return false;
    }

private:
    // Held by reference and not owned, so the progress must outlive the recorder.
    const qv::Progress& m_progress;
    QString m_last;
};

// Compared as a whole list, so both the order and the absence of extra texts count. Runs that stop
// in the upgrade or in the first step expect all six texts too. A run that finds no store or is
// refused its key expects none.
const QStringList kAllStepDescriptions = {
    QStringLiteral("Migrating Pick List..."),    QStringLiteral("Migrating Categories..."),
    QStringLiteral("Migrating Forms..."),        QStringLiteral("Migrating Records..."),
    QStringLiteral("Migrating Linked Records..."), QStringLiteral("Indexing..."),
};

// Each test writes a store with the builder into the folder where the application looks for it,
// migrates it with run() into the fixture's document or a given one, and reads the outcome back
// with stored(). The run is given no path, so the store has to lie in exactly that folder.
class MigrationRunTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        folder = QFileInfo(QVConstants::databaseFilePath()).absolutePath();
        // The folder is removed and made anew, so a store left behind by a broken-off test cannot
        // be picked up by the first run of this one.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        builder = std::make_unique<LegacyBackupBuilder>(folder);
    }

    void TearDown() override
    {
        QDir(folder).removeRecursively();
        // run() switches this flag on in the application's defaults, which outlast a test.
        // Clearing it here keeps a test that failed halfway from leaving the application marked as
        // migrating for the next one.
        qv::ApplicationDefaults::standardUserDefaults().setBool(false,
                                                                Quorvel_MacAppDelegate::migratingKey);
        DocumentFixture::TearDown();
    }

    // The sample backup brought to the current schema, so rows can name every column.
    void makeUpgradedStore()
    {
        // The sample rows are the source of LIST-1, CAT-1, FORM-1, SEARCH-1, ITEM-1 and ENTRY-1 in
        // the checks below. They are inserted in the older layout and then upgraded with the rest.
        // A failed ASSERT here leaves this helper and not the calling test, which goes on with an
        // incomplete store.
        ASSERT_TRUE(builder->createStore(2));
        ASSERT_TRUE(builder->addSampleRows());
        bool upgraded = false;
        ASSERT_TRUE(builder->withStore(
            [&](qv::SQLiteDatabase& db) { upgraded = legacy::DBUtils::migrateDatabase(db); }));
        ASSERT_TRUE(upgraded);
    }

    // The arguments are bound to the question marks in order, which is how the binary rule
    // archives get into a row.
    void exec(const QString& sql, const QVariantList& arguments = {})
    {
        // Starting at false makes a statement that was never reached count as failed, just like
        // one that SQLite refused.
        bool ok = false;
        ASSERT_TRUE(builder->withStore(
            [&](qv::SQLiteDatabase& db) { ok = db.executeUpdate(sql, arguments); }));
        ASSERT_TRUE(ok) << sql.toStdString();
    }

    // Lets the tests pass plain literals. The QString made here selects the overload above, so the
    // call does not come back to this one.
    void exec(const char* sql) { exec(QString::fromUtf8(sql)); }

    // One run as the setup sheet starts it: on the document's background queue, while the
    // main thread keeps turning its event loop.
    CouchMigrationManager::Result run(const QString& key = {},
                                      const std::shared_ptr<QVDatabaseDocument>& target = {})
    {
        // Without a target the run goes into the fixture's document.
        // TwoRunsOfDifferentStoresShareNothing passes a second one.
        const auto into = target ? target : document;
        // The flag is on before the run starts, so expectTornDown() finding it off proves that the
        // run itself cleared it, whichever way it ended.
        qv::ApplicationDefaults::standardUserDefaults().setBool(true,
                                                                Quorvel_MacAppDelegate::migratingKey);
        CouchMigrationManager manager;
        manager.setDocument(into.get());
        DescriptionRecorder recorder(*manager.mainProgress());
        // Set after the result has been assigned on the background queue. Once the main thread
        // reads true here, the result is complete and can be read without a lock.
        std::atomic<bool> done = false;
        CouchMigrationManager::Result result;
        into->docstoreQueue()->async([&] {
            result = manager.migrateToCouchWithEncryptionKey(key, into->backgroundDatabase());
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        // The main thread waits by polling and does not block, so events posted to it during the
        // run are delivered. After a minute the wait ends and the check on done fails, instead of
        // the whole suite hanging.
        while (!done && timer.elapsed() < 60000) {
            // Handles events for at most about five milliseconds, so a steady stream of them
            // cannot keep the loop from testing done and looking at the progress.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            recorder.look();
        }
        EXPECT_TRUE(done);
        // The run may change the text between the loop's last look and the moment done is seen.
        // This look records that final text.
        recorder.look();
        descriptions = recorder.seen;
        stepDescriptions = recorder.steps();
        // The run wrote through the document's background database. The database object used by
        // the main thread has to take notice of those changes before stored() reads through it.
        into->couchDatabase()->checkForExternalChanges();
        return result;
    }

    // True when everything up to and including the forms step was copied. The steps run in a fixed
    // order, so a failure in "Migrating Records..." means that pick lists, categories and forms
    // were finished, whereas one in "Migrating Forms..." gives false. A failure in "Indexing..."
    // gives false as well.
    static bool copiedSchema(const CouchMigrationManager::Result& result)
    {
        // Records and links are the steps after those copied here.
        return result.succeeded() ||
               (result.ending == Ending::StepFailed &&
                (result.failedStep == u"Migrating Records..." ||
                 result.failedStep == u"Migrating Linked Records..."));
    }

    // Called after refused keys and failed steps as well as after successes, because each ending
    // has to leave the same state. The store's queue, its key and the controller's caches are
    // shared by the whole process, so anything left here would be visible to the next run.
    static void expectTornDown()
    {
        auto& access = DataAccessManager::sharedManager();
        EXPECT_FALSE(qv::ApplicationDefaults::standardUserDefaults().boolForKey(
            Quorvel_MacAppDelegate::migratingKey));
        EXPECT_FALSE(access.databaseQueue());
        EXPECT_TRUE(access.masterKey().isEmpty());
        auto& controller = legacy::FormsController::sharedFormsController();
        EXPECT_FALSE(controller.databaseInitialized());
        // The cache has to be unset, not merely empty: an empty cached list could pass for the
        // forms of the next store.
        EXPECT_FALSE(controller.cachedForms().has_value());
        EXPECT_TRUE(controller.allFormsById().isEmpty());
        EXPECT_TRUE(controller.categoriesWithoutUncategorized().isEmpty());
        // Pick lists that were never loaded and a list that was emptied both count as torn down.
        const auto& lists = controller.pickLists();
        EXPECT_TRUE(!lists || lists->isEmpty());
    }

    // The stored documents of a type, by their previous-version key.
    QHash<QString, QVariantMap> stored(const QString& type,
                                       const std::shared_ptr<docstore::Database>& from = {})
    {
        // Documents are keyed by oldPK, the row identifier of the old store, so tests can name a
        // document by the row it came from. Documents of the type without that property would all
        // land under the empty key, where the last one read wins.
        QHash<QString, QVariantMap> result;
        // Another database is passed for the second document, and for reads made on the background
        // queue.
        const auto database = from ? from : db;
        for (const auto& row : database->allDocuments()) {
            const auto doc = database->document(row.documentID);
            if (!doc)
                continue;
            QVariantMap properties = doc->userProperties();
            // The identifier is not among the user properties. It is added because references
            // between migrated documents hold identifiers, which the tests compare with this
            // entry.
            properties.insert(QStringLiteral("_id"), row.documentID);
            if (properties.value(QStringLiteral("type")) == type)
                result.insert(properties.value(QStringLiteral("oldPK")).toString(), properties);
        }
        return result;
    }

    QString folder;
    std::unique_ptr<LegacyBackupBuilder> builder;
    // Both lists belong to the latest run(); each call overwrites them.
    QStringList descriptions;
    QStringList stepDescriptions;
};

// The same sample rows are stored plain and under each of three ciphers. Every cipher is tried
// with the right key, with none and with a wrong one, since a missing key and a wrong key must
// both end as KeyRefused.
TEST_F(MigrationRunTest, TheKeyDecidesWhetherTheStoreOpens)
{
    struct Case
    {
        const char* name;
        LegacyBackupBuilder::Cipher cipher;
        QString storeKey;
        QString givenKey;
        // Whether the run is expected to get past the key check. The other outcome is KeyRefused
        // and not some failed step.
        bool opens;
    };
    const QString right = QStringLiteral("right key");
    using C = LegacyBackupBuilder::Cipher;
    const QList<Case> cases = {
        {"plain store, no key", C::Plain, {}, {}, true},
        {"3.0, right key", C::Current, right, right, true},
        {"3.0, no key", C::Current, right, {}, false},
        {"3.0, wrong key", C::Current, right, QStringLiteral("wrong"), false},
        {"2.0, right key", C::Older, right, right, true},
        {"2.0, no key", C::Older, right, {}, false},
        {"2.0, wrong key", C::Older, right, QStringLiteral("wrong"), false},
        {"2.5, right key", C::Middle, right, right, true},
        {"2.5, no key", C::Middle, right, {}, false},
        {"2.5, wrong key", C::Middle, right, QStringLiteral("wrong"), false},
    };
    qvtest::ExpectWarning sqliteErrors(QStringLiteral(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(builder->createStore(2, c.cipher, c.storeKey));
        // The rows are written after the store was created, so the builder needs the cipher and
        // key again to open it.
        ASSERT_TRUE(builder->addSampleRows(c.cipher, c.storeKey));
        const auto result = run(c.givenKey);
        if (c.opens) {
            EXPECT_TRUE(copiedSchema(result)) << result.endingDescription().toStdString();
            EXPECT_TRUE(stored(QStringLiteral("QVPickList")).contains(QStringLiteral("LIST-1")));
        } else {
            EXPECT_EQ(result.ending, Ending::KeyRefused);
            // The key is checked before the first step is announced, so a refused run must leave
            // the progress text as it was.
            EXPECT_TRUE(descriptions.isEmpty());
        }
        expectTornDown();
    }
}

// One store holds sound and broken rows side by side and is migrated once. The checks then go type
// by type and end with totals from the report. Those totals count the whole store, so a row added
// here with something missing also changes the numbers at the end.
TEST_F(MigrationRunTest, PickListsCategoriesFormsSearchesAndLayoutsArrive)
{
    makeUpgradedStore();
    // Pick lists: one multi-select with a value without text and one without colour.
    exec("INSERT INTO pick_list (id, name, is_multi_select, sort_order) VALUES "
         "('LIST-2', 'Sizes', 1, 3)");
    // The two gaps are treated differently: the missing text of LV-1 arrives as null, the missing
    // colour of LV-2 as an empty text. The sort order makes LV-1 the first of the two values.
    exec("INSERT INTO pick_list_value (id, pick_list_id, value, value_colour, sort_order) VALUES "
         "('LV-1', 'LIST-2', NULL, '0xFF0000FF', 0), ('LV-2', 'LIST-2', 'Large', NULL, 1)");
    exec("INSERT INTO category (id, name, sort_order) VALUES ('CAT-2', 'Work', 1)");
    // "Alpha" sorts before "Zeta" and links to it and to its field before their turn; it also
    // names a category, a form, a field and a pick list the store no longer holds.
    exec("INSERT INTO form (id, name, category_id) VALUES ('FORM-A', 'Alpha', 'CAT-GONE'), "
         "('FORM-Z', 'Zeta', 'CAT-2'), ('FORM-DEL', 'Deleted', NULL), ('-favourites-', 'Fav', NULL)");
    exec("UPDATE form SET is_deleted = 1 WHERE id = 'FORM-DEL'");
    // Field references and formulas name row identifiers, never field names. FA-1 points forward
    // to FORM-Z and FZ-1, whose own turn comes after FORM-A. FZ-3 uses two fields that exist and
    // [GONE], which does not, so one formula covers both outcomes.
    exec("INSERT INTO field (id, form_id, name, type, sort_order, link_to_form_id, link_to_field_id, "
         "link_to_form_type, pick_list_id, formula) VALUES "
         "('FA-1', 'FORM-A', 'Link', 'form', 0, 'FORM-Z', 'FZ-1', 'one', NULL, NULL), "
         "('FA-2', 'FORM-A', 'Dangling', 'form', 1, 'FORM-DEL', 'FIELD-DEL', 'many', NULL, NULL), "
         "('FA-3', 'FORM-A', 'Size', 'text', 2, NULL, NULL, NULL, 'LIST-GONE', NULL), "
         "('FZ-1', 'FORM-Z', 'Title', 'text', 0, NULL, NULL, NULL, 'LIST-2', NULL), "
         "('FZ-2', 'FORM-Z', 'Price', 'number', 1, NULL, NULL, NULL, NULL, NULL), "
         "('FZ-3', 'FORM-Z', 'Total', 'calc', 2, NULL, NULL, NULL, NULL, '[FZ-2] * [FZ-1] + [GONE]'), "
         "('FIELD-DEL', 'FORM-Z', 'Old', 'text', 3, NULL, NULL, NULL, NULL, NULL)");
    // The row stays in the table and is only flagged. References to FIELD-DEL therefore test that
    // a flagged row counts as gone, while LIST-GONE and CAT-GONE test rows that never existed.
    exec("UPDATE field SET is_deleted = 1 WHERE id = 'FIELD-DEL'");

    // Saved searches: an OR group, and a group with a rule on the moment of the search.
    MigrationRuleArchive any;
    // An OR group over Title and Price. Afterwards its type, its two rules and the translation of
    // the name "Title" into FZ-1's new identifier are checked.
    const QByteArray anyRules = any.writer.finish(any.compound(
        2, {any.comparison(QStringLiteral("Title"), 8, any.constant(QStringLiteral("A"))),
            any.comparison(QStringLiteral("Price"), 2, any.constant(qlonglong(5)))}));
    MigrationRuleArchive timed;
    // An AND group of three rules: Title equal to "X", Price compared with now, and Price being
    // today. The second depends on the moment of the search and is dropped, so two must remain, in
    // their original order.
    const QByteArray timedRules = timed.writer.finish(timed.compound(
        1, {timed.comparison(QStringLiteral("Title"), 4, timed.constant(QStringLiteral("X"))),
            timed.comparison(QStringLiteral("Price"), 0, timed.now()),
            timed.comparison(QStringLiteral("Price"), QVPredicate::IsToday, timed.now())}));
    exec(QStringLiteral("INSERT INTO form_search (id, form_id, name, search_predicate_data) VALUES "
                        "('S-OR', 'FORM-Z', 'Either', ?), ('S-NOW', 'FORM-Z', 'Timed', ?)"),
         {anyRules, timedRules});
    // The order and grouping are set on the form, not on the searches, yet both searches must
    // carry them afterwards: S-OR gets sortField1 from FZ-2 and groupField from FZ-1.
    exec("UPDATE form SET sort_field1_id = 'FZ-2', group_field_id = 'FZ-1' WHERE id = 'FORM-Z'");

    // A letter layout and its pictures: a good one, names that lead elsewhere, a link.
    exec("INSERT INTO layout (id, form_id, name, page_size, label_units, sort_order) VALUES "
         "('LAY-Z', 'FORM-Z', 'Letter', '{612, 792}', 'inches', 0), "
         "('LAY-A4', 'FORM-Z', 'Plain A4', '{595, 842}', NULL, 1)");
    // The page is in points while the label width is already in millimetres. This row shows that
    // only the page measures are converted and 63.5 arrives as 63.5.
    exec("INSERT INTO layout (id, form_id, name, page_size, label_units, label_width, "
         "layout_target, sort_order) VALUES "
         "('LAY-MM', 'FORM-Z', 'Labels', '{595, 842}', NULL, 63.5, 'label', 2)");
    // Only the last part of image_path is kept, so 'old/folder/logo.png' becomes "logo.png" and
    // 'pictures/.' becomes ".". The names "..", "." and a link's name are the awkward results of
    // that cut: they exist in "Layout Media" without being regular files there.
    exec("INSERT INTO layout_item (id, layout_id, field_id, name, image_path, sort_order) VALUES "
         "('IT-PIC', 'LAY-Z', NULL, 'Logo', 'old/folder/logo.png', 0), "
         "('IT-UP', 'LAY-Z', NULL, 'Up', '..', 1), "
         "('IT-DOT', 'LAY-Z', NULL, 'Dot', 'pictures/.', 2), "
         "('IT-LINK', 'LAY-Z', NULL, 'Link', 'link.png', 3), "
         "('IT-MISSING', 'LAY-Z', NULL, 'Missing', 'missing.png', 4), "
         "('IT-FIELD', 'LAY-Z', 'FZ-1', 'Title', NULL, 5), "
         "('IT-GONE', 'LAY-Z', 'FIELD-DEL', 'Old', NULL, 6)");
    // The file lies directly in "Layout Media", although the row names another folder. It can only
    // be found if the lookup ignores the stored folder.
    ASSERT_TRUE(builder->addMediaFile(QStringLiteral("Layout Media/logo.png"), "\x89PNG logo"));
    // Declared in the test's own scope so that the target still exists during the run. If it were
    // gone, link.png would be a dangling link and show nothing beyond what missing.png already
    // shows.
    qvtest::TempDir outside;
    QFile secret(outside.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly) && secret.write("secret") > 0);
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), QDir(folder).filePath(QStringLiteral("Layout Media/link.png"))));

    // A category collapsed on this computer stays collapsed.
    qv::ApplicationDefaults::standardUserDefaults().setBool(true, QStringLiteral("CAT-2-collapsed"));
    // The count of 0 is there to be replaced: the form must arrive with listViewFieldsCount 2. The
    // sort order of 7 and the hidden flag must arrive as they are.
    exec("UPDATE form SET hide_when_linked = 1, sort_order = 7, list_view_fields_count = 0 "
         "WHERE id = 'FORM-Z'");
    exec("UPDATE field SET default_value = 'none', is_locked = 1, decimal_places = 2 "
         "WHERE id = 'FZ-2'");

    CouchMigrationManager::Result result;
    {
        // The two expected messages come from the [GONE] in FZ-3's formula and from the sample
        // search SEARCH-1, whose archive cannot be read. The block limits both expectations to the
        // run itself.
        qvtest::ExpectWarning formula(QStringLiteral("Formula of field"));
        qvtest::ExpectWarning rules(QStringLiteral("saved search rules not read"));
        result = run();
    }
    ASSERT_TRUE(copiedSchema(result)) << result.endingDescription().toStdString();
    expectTornDown();

    // Pick lists and categories.
    const auto lists = stored(QStringLiteral("QVPickList"));
    ASSERT_TRUE(lists.contains(QStringLiteral("LIST-2")));
    const QVariantMap sizes = lists.value(QStringLiteral("LIST-2"));
    EXPECT_EQ(sizes.value("name").toString(), u"Sizes");
    EXPECT_EQ(sizes.value("displayAs").toString(), u"multi");
    EXPECT_EQ(lists.value(QStringLiteral("LIST-1")).value("displayAs").toString(), u"single");
    const QVariantList values = sizes.value("values").toList();
    ASSERT_EQ(values.size(), 2);
    EXPECT_TRUE(values[0].toMap().value("value").isNull());
    EXPECT_EQ(values[0].toMap().value("valueColour").toString(), u"0xFF0000FF");
    EXPECT_EQ(values[1].toMap().value("value").toString(), u"Large");
    EXPECT_EQ(values[1].toMap().value("valueColour").toString(), u"");
    const auto categories = stored(QStringLiteral("QVCategory"));
    // The sets are compared whole, so the category CAT-GONE, which only a form mentions, must not
    // have been created to satisfy the reference.
    EXPECT_EQ(QSet<QString>(categories.keyBegin(), categories.keyEnd()),
              (QSet<QString>{QStringLiteral("CAT-1"), QStringLiteral("CAT-2")}));
    const auto settings = document->documentDefaults();
    // The collapsed state changes both place and name: from the application's defaults under
    // "CAT-2-collapsed" to the document's defaults under the new category identifier plus
    // "-collapsed". CAT-1 was never collapsed and must read false.
    EXPECT_TRUE(settings->boolForKey(categories.value(QStringLiteral("CAT-2")).value("_id").toString() +
                                     QStringLiteral("-collapsed")));
    EXPECT_FALSE(settings->boolForKey(categories.value(QStringLiteral("CAT-1")).value("_id").toString() +
                                      QStringLiteral("-collapsed")));
    // The entry lives in the application's defaults, out of reach of the folder removal in
    // TearDown(), so it is reset here.
    qv::ApplicationDefaults::standardUserDefaults().setBool(false, QStringLiteral("CAT-2-collapsed"));

    // Forms: the forward-linked form is one document with its own properties; the pseudo
    // form and the deleted one are not migrated; a missing category leaves it uncategorized.
    const auto forms = stored(QStringLiteral("QVForm"));
    EXPECT_EQ(QSet<QString>(forms.keyBegin(), forms.keyEnd()),
              (QSet<QString>{QStringLiteral("FORM-1"), QStringLiteral("FORM-A"),
                             QStringLiteral("FORM-Z")}));
    const QVariantMap zeta = forms.value(QStringLiteral("FORM-Z"));
    const QVariantMap alpha = forms.value(QStringLiteral("FORM-A"));
    EXPECT_EQ(zeta.value("name").toString(), u"Zeta");
    EXPECT_TRUE(zeta.value("hideWhenLinked").toBool());
    EXPECT_EQ(zeta.value("sortOrder").toInt(), 7);
    EXPECT_EQ(zeta.value("listViewFieldsCount").toInt(), 2);
    EXPECT_EQ(zeta.value("formCategory").toString(),
              categories.value(QStringLiteral("CAT-2")).value("_id").toString());
    EXPECT_EQ(alpha.value("formCategory").toString(), u"-uncategorized-");

    const auto fields = stored(QStringLiteral("QVField"));
    // A key without a document gives an empty text and no error. The checks below on the type of
    // FZ-2 and the name of FZ-1 are what prove that those fields exist.
    const auto idOf = [&](const char* key) {
        return fields.value(QString::fromLatin1(key)).value("_id").toString();
    };
    EXPECT_FALSE(fields.contains(QStringLiteral("FIELD-DEL")));
    const QVariantMap price = fields.value(QStringLiteral("FZ-2"));
    EXPECT_EQ(price.value("fieldType").toString(), u"number");
    EXPECT_EQ(price.value("defaultValue").toString(), u"none");
    EXPECT_TRUE(price.value("isLocked").toBool());
    EXPECT_EQ(price.value("decimalPlaces").toInt(), 2);
    EXPECT_EQ(price.value("sortOrder").toInt(), 1);
    EXPECT_EQ(zeta.value("sortField1").toString(), idOf("FZ-2"));
    const QVariantMap link = fields.value(QStringLiteral("FA-1"));
    EXPECT_EQ(link.value("linkToForm").toString(), zeta.value("_id").toString());
    EXPECT_EQ(link.value("linkToField").toString(), idOf("FZ-1"));
    // The document of FZ-1 is needed while FORM-A is being copied, before FORM-Z's turn. Its own
    // name, form and pick list show that the same document was filled in later and not left as a
    // bare link target.
    EXPECT_EQ(fields.value(QStringLiteral("FZ-1")).value("name").toString(), u"Title");
    EXPECT_EQ(fields.value(QStringLiteral("FZ-1")).value("form").toString(), zeta.value("_id").toString());
    EXPECT_EQ(fields.value(QStringLiteral("FZ-1")).value("pickList").toString(),
              sizes.value("_id").toString());
    // References to what the store no longer holds stay unset.
    const QVariantMap dangling = fields.value(QStringLiteral("FA-2"));
    // Asks for absence, not for an empty value: a property holding the old identifier or an empty
    // text would fail here.
    EXPECT_FALSE(dangling.contains("linkToForm"));
    EXPECT_FALSE(dangling.contains("linkToField"));
    EXPECT_FALSE(fields.value(QStringLiteral("FA-3")).contains("pickList"));
    // The formula names the new fields; what named nothing stays as it was.
    EXPECT_EQ(fields.value(QStringLiteral("FZ-3")).value("formula").toString(),
              QStringLiteral("[%1] * [%2] + [GONE]").arg(idOf("FZ-2"), idOf("FZ-1")));

    // Saved searches: the form's order, OR kept, the rule on "now" left out, the unreadable
    // archive without rules.
    const auto searches = stored(QStringLiteral("QVSearch"));
    const QVariantMap either = searches.value(QStringLiteral("S-OR"));
    EXPECT_EQ(either.value("form").toString(), zeta.value("_id").toString());
    EXPECT_EQ(either.value("sortField1").toString(), idOf("FZ-2"));
    EXPECT_EQ(either.value("groupField").toString(), idOf("FZ-1"));
    // The store sets no direction, so there is no literal to compare with. The search must simply
    // agree with whatever the form received.
    EXPECT_EQ(either.value("groupFieldDirection").toString(), zeta.value("groupFieldDirection").toString());
    // Models over the background database belong on the document's queue, so the block runs there,
    // and sync keeps the test's locals valid for it. An ASSERT that fails inside leaves only the
    // block; the checks after it still run.
    document->docstoreQueue()->sync([&] {
        // Reads through models instead of raw properties, which shows that the stored rules and
        // styled text can be turned back into objects.
        const auto factory = docstore::ModelFactory::forDatabase(document->backgroundDatabase());
        const auto search =
            factory->modelForDocumentID<QVSearch>(either.value("_id").toString());
        ASSERT_TRUE(search);
        const auto rules = search->searchPredicate();
        ASSERT_TRUE(rules);
        EXPECT_EQ(rules->compoundPredicateType(), QVPredicate::OrPredicateType);
        ASSERT_EQ(rules->subpredicates().size(), 2);
        // The archive named the field "Title". The model must hold the identifier of the migrated
        // field instead.
        EXPECT_EQ(rules->subpredicates()[0].fieldID(), idOf("FZ-1"));
        const auto timedSearch = factory->modelForDocumentID<QVSearch>(
            searches.value(QStringLiteral("S-NOW")).value("_id").toString());
        ASSERT_TRUE(timedSearch && timedSearch->searchPredicate());
        // "Is today" needs no moment; a comparison with the moment of the search is left out.
        const auto timedRules = timedSearch->searchPredicate()->subpredicates();
        ASSERT_EQ(timedRules.size(), 2);
        EXPECT_EQ(timedRules[0].predicateOperatorType(), QVPredicate::EqualTo);
        EXPECT_EQ(timedRules[1].predicateOperatorType(), QVPredicate::IsToday);
        // The rule was archived with now() as its right side. "Is today" does not use that side,
        // so the rule survives and the value is dropped.
        EXPECT_FALSE(timedRules[1].hasConstantValue());
        const auto unreadable = factory->modelForDocumentID<QVSearch>(
            searches.value(QStringLiteral("SEARCH-1")).value("_id").toString());
        // An unreadable archive costs the search its rules but not its existence: SEARCH-1 still
        // arrives as a document.
        ASSERT_TRUE(unreadable);
        EXPECT_FALSE(unreadable->searchPredicate());

        // The styled text item reads back as styled text.
        const auto items = stored(QStringLiteral("QVLayoutItem"), document->backgroundDatabase());
        // The items are fetched from the background database because this block runs on its queue.
        const auto styled = factory->modelForDocumentID<QVLayoutItem>(
            items.value(QStringLiteral("ITEM-1")).value("_id").toString());
        ASSERT_TRUE(styled);
        const auto text = styled->attributedTextValue();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toPlainText(), u"Bold note");
    });

    // Layouts: the page in the layout's units, the accessory controls shown.
    const auto layouts = stored(QStringLiteral("QVFormLayout"));
    const QVariantMap letter = layouts.value(QStringLiteral("LAY-Z"));
    EXPECT_EQ(letter.value("form").toString(), zeta.value("_id").toString());
    EXPECT_TRUE(letter.value("showAccessoryControls").toBool());
    // At 72 points to the inch, 612 / 72 = 8.5 and 792 / 72 = 11. The text form below stays in
    // points, and spaces are removed before comparing because only its numbers matter.
    EXPECT_DOUBLE_EQ(letter.value("pageSizeWidth").toDouble(), 8.5);
    EXPECT_DOUBLE_EQ(letter.value("pageSizeHeight").toDouble(), 11);
    EXPECT_EQ(letter.value("pageSize").toString().remove(u' '), u"{612,792}");
    // Without units a layout measured in millimetres: its page stays in points, its label
    // measures stay millimetres, and the units stay unset rather than becoming inches.
    for (const char* id : {"LAY-A4", "LAY-MM"}) {
        SCOPED_TRACE(id);
        const QVariantMap plain = layouts.value(QString::fromLatin1(id));
        EXPECT_TRUE(plain.value("labelUnits").toString().isEmpty()) << plain.value("labelUnits").toString().toStdString();
        EXPECT_EQ(plain.value("pageSize").toString().remove(u' '), u"{595,842}");
        // 595 points are about 209.9 millimetres and 842 points about 297.04, so the tolerance of
        // 0.05 allows for page sizes rounded to whole points.
        EXPECT_NEAR(plain.value("pageSizeWidth").toDouble(), 209.9, 0.05);
        EXPECT_NEAR(plain.value("pageSizeHeight").toDouble(), 297.0, 0.05);
    }
    EXPECT_DOUBLE_EQ(layouts.value(QStringLiteral("LAY-MM")).value("labelWidth").toDouble(), 63.5);

    // Items: only a regular file inside "Layout Media" is attached.
    const auto items = stored(QStringLiteral("QVLayoutItem"));
    // One picture item: the name expected in the document and whether a file must be attached to
    // it. The name is kept even when no file is, so the two are checked separately.
    struct PictureCase
    {
        const char* item;
        const char* imagePath;
        bool attached;
    };
    for (const PictureCase& c : {PictureCase{"IT-PIC", "logo.png", true}, {"IT-UP", "..", false},
                                 {"IT-DOT", ".", false}, {"IT-LINK", "link.png", false},
                                 {"IT-MISSING", "missing.png", false}}) {
        SCOPED_TRACE(c.item);
        const QVariantMap item = items.value(QString::fromLatin1(c.item));
        EXPECT_EQ(item.value("imagePath").toString(), QString::fromLatin1(c.imagePath));
        // Attachments are not part of the properties that stored() returns, so the document itself
        // is fetched to look at its current revision.
        const auto doc = db->document(item.value("_id").toString());
        ASSERT_TRUE(doc);
        EXPECT_EQ(!doc->currentRevision()->attachmentNames().isEmpty(), c.attached);
    }
    EXPECT_EQ(items.value(QStringLiteral("IT-FIELD")).value("field").toString(), idOf("FZ-1"));
    // The item survives the loss of its field. Only the reference is left out, and the report
    // counts it.
    EXPECT_FALSE(items.value(QStringLiteral("IT-GONE")).contains("field"));

    // The report names what was left out.
    const MigrationReport& report = result.report;
    // The six are CAT-GONE on FORM-A, FORM-DEL and FIELD-DEL on FA-2, LIST-GONE on FA-3, [GONE] in
    // FZ-3 and FIELD-DEL on IT-GONE. The two references of FA-2 count separately although they sit
    // in one row.
    EXPECT_EQ(report.count(MigrationReport::Kind::UnresolvedReference), 6)
        << report.description().toStdString(); // category, form, field, pick list, formula, item
    EXPECT_EQ(report.count(MigrationReport::Kind::UnreadableArchive), 1);
    // The comparison of Price with now in the search "Timed". The sample rows add nothing to this
    // count.
    EXPECT_EQ(report.count(MigrationReport::Kind::ItemNotCarried), 1);
    // IT-UP, IT-DOT, IT-LINK and IT-MISSING: a folder or a link counts as missing just as an
    // absent file does.
    EXPECT_EQ(report.count(MigrationReport::Kind::MissingFile), 4);

    // The panel walked through every step; each form had its own line.
    EXPECT_EQ(stepDescriptions, kAllStepDescriptions);
    EXPECT_TRUE(descriptions.contains(QStringLiteral("Migrating Form: Zeta")));
}

// Faults are introduced at successive points: no store, a failing upgrade, the first step and the
// forms step. The cases share one document, so each has to remove its trigger and its documents
// before the next begins.
TEST_F(MigrationRunTest, EveryFailureEndsTheRunSaysWhatFailedAndTearsDown)
{
    // A trigger on the background connection that refuses documents by identifier prefix.
    const auto refuseSaves = [this](const QString& prefix) {
        document->docstoreQueue()->sync([&] {
            // A TEMP trigger belongs to the connection that created it and is not written to the
            // document's file. The run saves through this same connection, so it meets the
            // trigger. With the prefix "pik-" the condition becomes LIKE 'pik-%', and RAISE(ABORT)
            // makes the insert of such a revision fail with an error text.
            const QByteArray trigger =
                QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN "
                               "(SELECT docid FROM main.docs WHERE doc_id = NEW.doc_id) LIKE '%1%' "
                               "BEGIN SELECT RAISE(ABORT, 'injected fault'); END")
                    .arg(prefix)
                    .toUtf8();
            ASSERT_TRUE(document->backgroundDatabase()->sql().exec(trigger.constData()));
        });
    };
    // Called after every case, including those that made no trigger, which is why the statement
    // says IF EXISTS.
    const auto allowSaves = [this] {
        document->docstoreQueue()->sync([&] {
            document->backgroundDatabase()->sql().exec("DROP TRIGGER IF EXISTS temp.injected");
        });
    };
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        Ending ending;
        QString failedStep;
        QStringList descriptions;
        // Whether LIST-1 is in the document after the failure. Steps finished before the failing
        // one keep what they stored, so a failure in the forms step leaves the pick lists in
        // place.
        bool pickListsStored;
    };
    const QList<Case> cases = {
        {"no store in the backup",
         [] {},
         Ending::NoStore,
         {},
         {},
         false},
        {"the schema upgrade fails",
         [this] {
             // An index cannot be made on a view, so the upgrade stops.
             ASSERT_TRUE(builder->createStore(2));
             // The rows go in while field_value is still a table; the statements after this
             // replace it with a view of the same name.
             ASSERT_TRUE(builder->addSampleRows());
             exec("DROP TABLE field_value");
             exec("CREATE VIEW field_value AS SELECT 1 AS id");
         },
         Ending::UpgradeFailed,
         {},
         kAllStepDescriptions,
         false},
        {"the pick lists cannot be saved",
         [&] {
             makeUpgradedStore();
             refuseSaves(QStringLiteral("pik-"));
         },
         Ending::StepFailed,
         QStringLiteral("Migrating Pick List..."),
         kAllStepDescriptions,
         false},
        {"a form cannot be saved",
         [&] {
             makeUpgradedStore();
             // Only documents whose identifier starts with "frm-" are refused, so pick lists are
             // still saved and the run gets as far as the forms.
             refuseSaves(QStringLiteral("frm-"));
         },
         Ending::StepFailed,
         QStringLiteral("Migrating Forms..."),
         kAllStepDescriptions,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the store of the previous case. The first case relies on this too, since its
        // prepare step does nothing and no store may be found.
        QFile::remove(builder->storePath());
        c.prepare();
        CouchMigrationManager::Result result;
        {
            qvtest::ExpectWarning logged(QStringLiteral(""));
            result = run();
        }
        allowSaves();
        EXPECT_EQ(result.ending, c.ending);
        EXPECT_EQ(result.failedStep, c.failedStep);
        // These two endings carry an error, and its text must also appear in the description made
        // for the user. The missing store is recognised by its ending alone.
        if (c.ending == Ending::StepFailed || c.ending == Ending::UpgradeFailed) {
            EXPECT_FALSE(result.error.message().isEmpty());
            EXPECT_TRUE(result.endingDescription().contains(result.error.message()));
        }
        EXPECT_EQ(stepDescriptions, c.descriptions);
        EXPECT_EQ(stored(QStringLiteral("QVPickList")).contains(QStringLiteral("LIST-1")),
                  c.pickListsStored);
        // Holds for every case: even the run that fails on a form leaves no form document behind.
        EXPECT_TRUE(stored(QStringLiteral("QVForm")).isEmpty());
        expectTornDown();
        // Each case starts from an empty document.
        for (const auto& row : db->allDocuments())
            if (const auto doc = db->document(row.documentID))
                doc->deleteDocument();
        db->checkForExternalChanges();
    }
}

// Each case damages one table and names the step that reads it. Layout items and saved searches
// are read as part of the forms step, so both tables fail there.
TEST_F(MigrationRunTest, DamagedRowsFailTheStepThatReadsThem)
{
    // The readers answer "nothing" both for no rows and for rows that cannot be read; a run
    // over a store with a damaged table must fail, not succeed with what it could read.
    struct Case
    {
        const char* table;
        QString failedStep;
    };
    const QList<Case> cases = {
        {"pick_list_value", QStringLiteral("Migrating Pick List...")},
        {"layout_item", QStringLiteral("Migrating Forms...")},
        {"form_search", QStringLiteral("Migrating Forms...")},
        {"field_value", QStringLiteral("Migrating Records...")},
        {"x_field_form_entry", QStringLiteral("Migrating Linked Records...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        QFile::remove(builder->storePath());
        makeUpgradedStore();
        // Zero stands for "not found", and the check on the page below catches it before anything
        // is written to the file.
        qint64 page = 0;
        qint64 pageSize = 0;
        ASSERT_TRUE(builder->withStore([&](qv::SQLiteDatabase& store) {
            page = store.intForQuery(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"),
                                     {QString::fromLatin1(c.table)})
                       .value_or(0);
            pageSize = store.intForQuery(QStringLiteral("PRAGMA page_size")).value_or(0);
        }));
        // SQLite numbers pages from 1, and page 1 holds the file header and the schema. Damaging
        // that page would keep the store from opening at all instead of failing one table.
        ASSERT_GT(page, 1);
        {
            // An impossible page type at the head of the table's page.
            QFile file(builder->storePath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Page numbers start at 1 and file offsets at 0. With 4096-byte pages, root page 5
            // starts at (5 - 1) * 4096 = 16384. The first byte there is the page type, and 0xFF is
            // none of the types SQLite knows.
            ASSERT_TRUE(file.seek((page - 1) * pageSize));
            ASSERT_EQ(file.write(QByteArray(8, char(0xFF))), 8);
        }
        CouchMigrationManager::Result result;
        {
            qvtest::ExpectWarning logged(QStringLiteral(""));
            result = run();
        }
        EXPECT_EQ(result.ending, Ending::StepFailed);
        EXPECT_EQ(result.failedStep, c.failedStep);
        // "Malformed" is part of SQLite's own text for a corrupt file, so the reader's error has
        // to reach the result unchanged in substance.
        EXPECT_TRUE(result.error.message().contains(u"malformed")) << result.error.message().toStdString();
        expectTornDown();
        // Steps before the failing one have stored documents, such as the pick lists. They are
        // deleted so that the next case starts with an empty document.
        for (const auto& row : db->allDocuments())
            if (const auto doc = db->document(row.documentID))
                doc->deleteDocument();
        db->checkForExternalChanges();
    }
}

TEST_F(MigrationRunTest, NumbersThatAreNotFiniteAreLeftOutAndTheRunGoesOn)
{
    // SQLite keeps an overflowing literal as an infinity; JSON has no form for one, so such a
    // value is dropped on its own and everything else of the store arrives.
    makeUpgradedStore();
    // Both signs of infinity and one ordinary number sit in the same row, which shows that the
    // loss stops at the single value and does not take the whole item.
    exec("UPDATE layout_item SET value_font_size = 9e999, stroke_width = -9e999, origin_x = 12 "
         "WHERE id = 'ITEM-1'");

    CouchMigrationManager::Result result;
    {
        qvtest::ExpectWarning sampleSearch(QStringLiteral("saved search rules not read"));
        qvtest::ExpectWarning dropped(QStringLiteral("not finite"));
        result = run();
    }
    // Demands a full success, where other tests accept copiedSchema(), because a record is checked
    // below and records come after the forms.
    ASSERT_TRUE(result.succeeded()) << result.endingDescription().toStdString();

    const QVariantMap item = stored(QStringLiteral("QVLayoutItem")).value(QStringLiteral("ITEM-1"));
    // The property has to be missing, so that the model's default applies. A stored zero or null
    // would fail this check.
    EXPECT_FALSE(item.contains("valueFontSize"));
    EXPECT_FALSE(item.contains("strokeWidth"));
    EXPECT_EQ(item.value("originX").toInt(), 12);
    // The rest of the store is there, its record among it (whose type is its form's identifier).
    const QString formID =
        stored(QStringLiteral("QVForm")).value(QStringLiteral("FORM-1")).value("_id").toString();
    EXPECT_TRUE(stored(formID).contains(QStringLiteral("ENTRY-1")));
    // One entry per dropped value: the font size and the stroke width.
    EXPECT_EQ(result.report.count(MigrationReport::Kind::ItemNotCarried), 2)
        << result.report.description().toStdString();
}

// The function is static and works on values alone, so this test needs neither a document nor a
// store.
TEST(MigrationFiniteValueTest, OnlyTheNumbersThatAreNotFiniteGo)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A null that is a valid QVariant, unlike the invalid QVariant() that stands for "no value".
    // The cases depend on the difference: a null already present is kept, while an invalid result
    // means that the property is to be left out.
    const QVariant null = QVariant::fromValue(nullptr);
    struct Case
    {
        const char* name;
        QVariant value;
        QVariant expected; // invalid: the property goes back to its default
        bool dropped;
    };
    // What replaces a bad number depends on where it stands. Alone it becomes invalid, in a map
    // its key goes, and in a list it becomes null so that the later items keep their places: {1,
    // NaN, 3} gives {1, null, 3} with 3 still at index 2. The text "inf" stays, since the type
    // decides and not the content.
    const QList<Case> cases = {
        {"finite number", 14.5, 14.5, false},
        {"text", QStringLiteral("inf"), QStringLiteral("inf"), false},
        {"infinity", inf, QVariant(), true},
        {"NaN", nan, QVariant(), true},
        {"float infinity", QVariant(float(-inf)), QVariant(), true},
        {"map member left out",
         QVariantMap{{"size", inf}, {"name", "Helvetica"}, {"none", null}},
         QVariantMap{{"name", "Helvetica"}, {"none", null}}, true},
        {"list item becomes null", QVariantList{1, nan, 3}, QVariantList{1, null, 3}, true},
        {"nested", QVariantMap{{"runs", QVariantList{QVariantMap{{"size", inf}, {"at", 0}}}}},
         QVariantMap{{"runs", QVariantList{QVariantMap{{"at", 0}}}}}, true},
        {"nothing to drop", QVariantList{QVariantMap{{"at", 0}}}, QVariantList{QVariantMap{{"at", 0}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function reports through this argument. It starts at false, so the cases with
        // nothing to drop also check that it is left alone.
        bool dropped = false;
        const QVariant result = CouchMigrationManager::withoutNonFiniteNumbers(c.value, dropped);
        EXPECT_EQ(dropped, c.dropped);
        // Validity is compared first, since it separates "no value" from a null. The values are
        // compared only when one is expected.
        EXPECT_EQ(result.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(result, c.expected);
        }
    }
}

// Caches of the first store that outlived its run would show up here as categories, pick lists or
// a resolved reference in the second document.
TEST_F(MigrationRunTest, TwoRunsOfDifferentStoresShareNothing)
{
    makeUpgradedStore();
    {
        qvtest::ExpectWarning sampleSearch(QStringLiteral("saved search rules not read"));
        ASSERT_TRUE(copiedSchema(run()));
    }

    // A second store whose form names the first store's category, in a second document.
    QFile::remove(builder->storePath());
    // Created without the sample rows, so everything expected in the second document comes from
    // the two inserts below.
    ASSERT_TRUE(builder->createStore(2));
    exec("INSERT INTO category (id, name, sort_order) VALUES ('CAT-2', 'Work', 0)");
    // CAT-1 existed in the first store but not in this one. A leftover cache would resolve it to a
    // category of the other document; the right outcome is "-uncategorized-" and one unresolved
    // reference.
    exec("INSERT INTO form (id, name, category_id) VALUES ('FORM-2', 'Tasks', 'CAT-1')");
    const QUrl secondURL = QUrl::fromLocalFile(docsPath(QStringLiteral("Second.quorvel")));
    auto second = QVDatabaseDocument::initWithFileURL(secondURL);
    ASSERT_TRUE(second);
    QVError error;
    // The new document is saved at its address before the run, so that the migration starts from
    // one that exists on disk.
    second->saveToURL(secondURL, [&](const QVError& e) { error = e; });
    ASSERT_FALSE(error.isSet());
    const auto result = run({}, second);
    EXPECT_TRUE(copiedSchema(result)) << result.endingDescription().toStdString();
    expectTornDown();

    const auto secondDB = second->couchDatabase();
    const auto categories = stored(QStringLiteral("QVCategory"), secondDB);
    EXPECT_EQ(QSet<QString>(categories.keyBegin(), categories.keyEnd()),
              QSet<QString>{QStringLiteral("CAT-2")});
    const auto forms = stored(QStringLiteral("QVForm"), secondDB);
    EXPECT_EQ(QSet<QString>(forms.keyBegin(), forms.keyEnd()), QSet<QString>{QStringLiteral("FORM-2")});
    EXPECT_EQ(forms.value(QStringLiteral("FORM-2")).value("formCategory").toString(), u"-uncategorized-");
    EXPECT_EQ(result.report.count(MigrationReport::Kind::UnresolvedReference), 1);
    EXPECT_TRUE(stored(QStringLiteral("QVPickList"), secondDB).isEmpty());
    second->close();
}

// Compares the stored properties of a migrated document with what the old row held: flags as
// flags, numbers as numbers (single precision is enough), texts as texts.
void expectProperties(const QVariantMap& stored, const QVariantMap& expected, const char* what)
{
    // Only the expected keys are visited; properties that the document has beyond them pass
    // unnoticed.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(std::string(what) + "." + it.key().toStdString());
        const QVariant actual = stored.value(it.key());
        // Without this check a missing property would pass as false, 0 or an empty text. ASSERT
        // leaves the function, so the keys after the first missing one are not compared.
        ASSERT_TRUE(actual.isValid()) << "missing";
        // The type of the expected value picks the comparison, so the literals matter:
        // {"isLocked", true} is compared as a flag and {"labelRows", 10} as a number.
        switch (it.value().typeId()) {
        case QMetaType::Bool:
            EXPECT_EQ(actual.toBool(), it.value().toBool());
            break;
        case QMetaType::Double:
        case QMetaType::Int:
            EXPECT_NEAR(actual.toDouble(), it.value().toDouble(), 1e-4);
            break;
        default:
            EXPECT_EQ(actual.toString(), it.value().toString());
        }
    }
}

// A store written as the previous version laid its tables out, with every setting of a form,
// its fields, a saved search, a label layout and a layout item away from its default: each
// arrives, and nothing is reported lost.
TEST_F(MigrationRunTest, EverySettingOfFormsFieldsLayoutsAndItemsArrives)
{
    // Version 0 leaves the tables to the statements below, which would fail if one of them already
    // existed.
    ASSERT_TRUE(builder->createStore(0));
    exec("CREATE TABLE form (id TEXT PRIMARY KEY, name TEXT, form_description TEXT, version "
         "INTEGER, icon BLOB, category_id TEXT, record_count INTEGER, hide_when_linked INTEGER, "
         "list_view_fields_count INTEGER, form_edit_passcode TEXT, json_post_url TEXT, "
         "json_post_auth_url TEXT, import_date_pattern TEXT, import_date_time_pattern TEXT, "
         "import_time_pattern TEXT, calc_field_id TEXT, calc_type TEXT, record_colour_field_id "
         "TEXT, should_sync INTEGER, show_on_watch INTEGER, sort_field1_id TEXT, sort_field2_id "
         "TEXT, sort_field3_id TEXT, group_field_id TEXT, sort_field1_direction TEXT, "
         "sort_field2_direction TEXT, sort_field3_direction TEXT, group_field_direction TEXT, "
         "sort_order INTEGER, is_deleted INTEGER, date_created REAL, date_modified REAL)");
    exec("CREATE TABLE field (id TEXT PRIMARY KEY, form_id TEXT, name TEXT, type TEXT, is_locked "
         "INTEGER, is_masked INTEGER, list_view_position INTEGER, pick_list_id TEXT, "
         "link_to_form_id TEXT, link_to_form_type TEXT, link_to_form_delete_rule TEXT, "
         "link_to_field_id TEXT, number_formatter TEXT, default_value TEXT, auto_increment "
         "INTEGER, increment_amount REAL, maximum_value INTEGER, formula TEXT, "
         "formula_return_type INTEGER, auto_correct INTEGER, auto_caps TEXT, keyboard_type "
         "INTEGER, show_label_on_list_view INTEGER, icon_width INTEGER, photo_width INTEGER, "
         "preview_mode TEXT, number_of_lines INTEGER, json_parameter_name TEXT, label_font TEXT, "
         "value_font TEXT, label_colour TEXT, value_colour TEXT, decimal_places INTEGER, "
         "currency_code TEXT, date_format TEXT, time_format TEXT, calc_type TEXT, calc_result "
         "REAL, multi_enabled INTEGER, should_email INTEGER, should_print INTEGER, should_export "
         "INTEGER, print_column_width REAL, print_column_hidden INTEGER, print_column_order "
         "INTEGER, display_as_barcode INTEGER, barcode_symbology TEXT, barcode_name TEXT, "
         "barcode_show_caption INTEGER, barcode_show_check_digits INTEGER, "
         "barcode_fill_quiet_zone INTEGER, barcode_caption_overlap REAL, column_name TEXT, "
         "sort_order INTEGER, is_deleted INTEGER, date_created REAL, date_modified REAL)");
    // The table has no columns for order or grouping. The order expected on the search further
    // down can only come from its form.
    exec("CREATE TABLE form_search (id TEXT PRIMARY KEY, form_id TEXT, name TEXT, "
         "search_predicate_data BLOB, search_term TEXT, record_count INTEGER, sort_order INTEGER, "
         "is_deleted INTEGER, date_created REAL, date_modified REAL)");
    exec("CREATE TABLE layout (id TEXT PRIMARY KEY, form_id TEXT, name TEXT, "
         "background_file_path TEXT, printer_name TEXT, page_size_name TEXT, page_size TEXT, "
         "orientation TEXT, selected_theme TEXT, label_code TEXT, label_rows INTEGER, "
         "label_columns INTEGER, label_top_margin REAL, label_bottom_margin REAL, "
         "label_left_margin REAL, label_right_margin REAL, label_gutter_horizontal REAL, "
         "label_gutter_vertical REAL, label_units TEXT, next_print_layout_id TEXT, "
         "has_multiple_records_per_page INTEGER, label_size_description TEXT, "
         "label_corner_radius REAL, label_brand TEXT, label_shape TEXT, label_name TEXT, "
         "label_width REAL, label_height REAL, layout_target TEXT, label_size_with_units TEXT, "
         "label_page_size_name TEXT, label_preview TEXT, sort_order INTEGER, is_deleted INTEGER, "
         "date_created REAL, date_modified REAL)");
    exec("CREATE TABLE layout_item (id TEXT PRIMARY KEY, layout_id TEXT, field_id TEXT, origin_x "
         "REAL, origin_y REAL, size_width REAL, size_height REAL, image_path TEXT, object_type "
         "TEXT, show_label INTEGER, label_position TEXT, label_alignment TEXT, label_font TEXT, "
         "value_font TEXT, label_colour TEXT, value_colour TEXT, label_font_style TEXT, "
         "value_font_style TEXT, value_font_size REAL, corner_radius REAL, value_alignment TEXT, "
         "is_drawing_stroke INTEGER, is_drawing_fill INTEGER, stroke_width REAL, stroke_colour "
         "TEXT, fill_colour TEXT, is_position_locked INTEGER, is_visible INTEGER, "
         "attributed_text_value BLOB, name TEXT, tab_order INTEGER, sort_order INTEGER, "
         "is_deleted INTEGER, date_created REAL, date_modified REAL)");

    // The inserts name no columns, so the values go by position and must follow the CREATE TABLE
    // statements exactly. is_deleted is NULL here and counts as not deleted.
    exec("INSERT INTO form VALUES ('FORM-S', 'Stock', 'What we hold', 3, NULL, NULL, 0, 1, 4, "
         "'1234', 'https://example.com/post', 'https://example.com/auth', 'dd.MM.yyyy', "
         "'dd.MM.yyyy HH:mm', 'HH:mm', 'F-QTY', 'avg', 'F-TITLE', 0, 1, 'F-TITLE', 'F-QTY', "
         "'F-TITLE', 'F-TITLE', 'desc', 'desc', 'desc', 'desc', 7, NULL, 0, 0)");
    // F-TITLE carries the unusual settings; F-QTY is mostly empty and serves as a second target,
    // so that mixed-up references show. 'Stored name' for the barcode is deliberately different
    // from the name derived from the symbology, which is the one expected afterwards.
    exec("INSERT INTO field VALUES ('F-TITLE', 'FORM-S', 'Title', 'text', 1, 1, 2, NULL, NULL, "
         "'toMany', 'cascade', NULL, 'percent', 'untitled', 1, 2.5, 9, 'abc', 1, 0, 'words', 4, "
         "1, 64, 120, 'fill', 8, 'title_json', 'Helvetica-Bold 14', 'Courier 12', '0xFF112233', "
         "'0xFF445566', 3, 'EUR', 'yyyy-MM-dd', 'HH:mm:ss', 'total', 12.5, 1, 0, 0, 0, 80, 1, 3, "
         "1, 'ZXCode128Barcode', 'Stored name', 1, 1, 1, 2.5, 'col_title', 0, NULL, 0, 0), "
         "('F-QTY', 'FORM-S', 'Quantity', 'number', 0, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, "
         "NULL, 0, 1, NULL, NULL, 0, 1, NULL, 0, 0, 42, NULL, NULL, 5, NULL, NULL, NULL, NULL, "
         "NULL, 0, NULL, NULL, NULL, NULL, NULL, 0, 1, 1, 1, 0, 0, 0, 0, NULL, NULL, 0, 0, 0, "
         "NULL, NULL, 1, NULL, 0, 0)");
    // The rules are NULL, which means a search without rules and not an unreadable archive.
    exec("INSERT INTO form_search VALUES ('SEARCH-S', 'FORM-S', 'Low', NULL, 'needle', 2, 1, NULL, "
         "0, 0)");
    // The units are 'mm' while page_size is in points, so only the page is converted. 'LAY-NEXT'
    // names no layout of this store and must still arrive as it was written.
    exec("INSERT INTO layout VALUES ('LAY-S', 'FORM-S', 'Labels', 'back.png', 'Office', "
         "'US Letter', '{612, 792}', 'landscape', '0xFF102030', '5160', 10, 3, 0.5, 0.25, "
         "0.1875, 0.125, 0.125, 0.0625, 'mm', 'LAY-NEXT', 1, '1 x 2 5/8', 0.125, 'Avery', "
         "'rounded', 'Address', 2.625, 1.5, 'label', NULL, 'Letter', 'preview', 2, NULL, 0, 0)");
    exec("INSERT INTO layout_item VALUES ('ITEM-S', 'LAY-S', 'F-TITLE', 11.5, 22.5, 44.5, 33.5, "
         "'old/folder/pic.png', 'FieldLayoutItem', 1, 'top', 'right', 'Arial 9', 'Times 11', "
         "'0xFF010203', '0xFF040506', 'bold', 'italic', 13.5, 4, 'center', 0, 0, 2.5, "
         "'0xFF0000FF', '0xFF00FF00', 1, 0, NULL, 'Item', 3, 0, NULL, 0, 0)");

    const auto result = run();
    ASSERT_TRUE(copiedSchema(result)) << result.endingDescription().toStdString();
    // The picture is not in the backup. Every setting has its place in the new document but
    // the three the present model leaves out, and the report names those.
    EXPECT_EQ(result.report.count(MigrationReport::Kind::MissingFile), 1);
    // Compared as an exact list, so both the wording and the order count. The width, hidden and
    // order columns of printing share a single line for the field.
    EXPECT_EQ(result.report.examples(MigrationReport::Kind::ItemNotCarried),
              (QStringList{QStringLiteral("form Stock, field Title: print column settings"),
                           QStringLiteral("form Stock, layout Labels: background picture"),
                           QStringLiteral("form Stock, layout Labels, item Item: position lock")}))
        << result.report.description().toStdString();

    const auto fields = stored(QStringLiteral("QVField"));
    const QString title = fields.value(QStringLiteral("F-TITLE")).value("_id").toString();
    const QString quantity = fields.value(QStringLiteral("F-QTY")).value("_id").toString();
    // Both identifiers serve as expected values below. An empty one would make those comparisons
    // meaningless, so the test stops here.
    ASSERT_FALSE(title.isEmpty());
    ASSERT_FALSE(quantity.isEmpty());
    const QVariantMap form = stored(QStringLiteral("QVForm")).value(QStringLiteral("FORM-S"));
    // References such as calcField and sortField2 are expected as new identifiers, not as the old
    // 'F-QTY'. should_sync is 0 because an upgraded store defaults to true, so a lost value would
    // show.
    expectProperties(form,
                     {{"name", "Stock"}, {"formDescription", "What we hold"}, {"version", 3},
                      {"hideWhenLinked", true}, {"listViewFieldsCount", 4},
                      {"formEditPasscode", "1234"}, {"jsonPostURL", "https://example.com/post"},
                      {"jsonPostAuthURL", "https://example.com/auth"},
                      {"importDatePattern", "dd.MM.yyyy"}, {"importDateTimePattern", "dd.MM.yyyy HH:mm"},
                      {"importTimePattern", "HH:mm"}, {"calcType", "avg"}, {"calcField", quantity},
                      {"recordColourField", title}, {"shouldSync", false}, {"showOnWatch", true},
                      {"sortField1", title}, {"sortField2", quantity}, {"sortField3", title},
                      {"groupField", title}, {"sortField1Direction", "desc"},
                      {"sortField2Direction", "desc"}, {"sortField3Direction", "desc"},
                      {"groupFieldDirection", "desc"}, {"sortOrder", 7}},
                     "form");

    expectProperties(
        fields.value(QStringLiteral("F-TITLE")),
        {{"name", "Title"}, {"fieldType", "text"}, {"form", form.value("_id")}, {"isLocked", true},
         {"isMasked", true}, {"listViewPosition", 2}, {"linkToFormType", "toMany"},
         {"linkToFormDeleteRule", "cascade"}, {"numberFormatter", "percent"},
         {"defaultValue", "untitled"}, {"autoIncrement", true}, {"incrementAmount", 2.5},
         {"maximumValue", 9}, {"formula", "abc"}, {"formulaReturnType", 1}, {"autoCorrect", false},
         {"autoCaps", "words"}, {"keyboardType", 4}, {"showLabelOnListView", true},
         {"iconWidth", 64}, {"photoWidth", 120}, {"previewMode", "fill"}, {"numberOfLines", 8},
         {"jsonParameterName", "title_json"}, {"labelFont", "Helvetica-Bold 14"},
         {"valueFont", "Courier 12"}, {"labelColour", "0xFF112233"}, {"valueColour", "0xFF445566"},
         {"decimalPlaces", 3}, {"currencyCode", "EUR"}, {"dateFormat", "yyyy-MM-dd"},
         {"timeFormat", "HH:mm:ss"}, {"calcType", "total"}, {"multiEnabled", true},
         {"shouldEmail", false}, {"shouldPrint", false}, {"shouldExport", false},
         {"displayAsBarcode", true}, {"barcodeSymbology", "ZXCode128Barcode"},
         {"barcodeName", legacy::Field::barcodeNameForSymbology(QStringLiteral("ZXCode128Barcode"))},
         {"barcodeShowCaption", true}, {"barcodeShowCheckDigits", true},
         {"barcodeFillQuietZone", true}, {"barcodeCaptionOverlap", 2.5}, {"sortOrder", 0}},
        "field");

    const QVariantMap search = stored(QStringLiteral("QVSearch")).value(QStringLiteral("SEARCH-S"));
    // The search row holds only the name and the term of this list; the fields and directions are
    // taken over from the form.
    expectProperties(search,
                     {{"name", "Low"}, {"searchTerm", "needle"}, {"form", form.value("_id")},
                      {"sortField1", title}, {"sortField2", quantity}, {"groupField", title},
                      {"sortField1Direction", "desc"}, {"groupFieldDirection", "desc"}},
                     "search");

    const QVariantMap layout = stored(QStringLiteral("QVFormLayout")).value(QStringLiteral("LAY-S"));
    // The page is the one converted measure: 612 / 2.8346457481384277 is about 215.9 millimetres.
    // Margins, gutters and the label size arrive as the numbers in the row.
    expectProperties(
        layout,
        {{"name", "Labels"}, {"form", form.value("_id")}, {"printerName", "Office"},
         {"pageSizeName", "US Letter"}, {"orientation", "landscape"}, {"selectedTheme", "0xFF102030"},
         {"labelCode", "5160"}, {"labelRows", 10}, {"labelColumns", 3}, {"labelTopMargin", 0.5},
         {"labelBottomMargin", 0.25}, {"labelLeftMargin", 0.1875}, {"labelRightMargin", 0.125},
         {"labelGutterHorizontal", 0.125}, {"labelGutterVertical", 0.0625}, {"labelUnits", "mm"},
         {"nextPrintLayoutId", "LAY-NEXT"}, {"hasMultipleRecordsPerPage", true},
         {"labelSizeDescription", "1 x 2 5/8"}, {"labelCornerRadius", 0.125},
         {"labelBrand", "Avery"}, {"labelShape", "rounded"}, {"labelName", "Address"},
         {"labelWidth", 2.625}, {"labelHeight", 1.5}, {"layoutTarget", "label"},
         {"labelPageSizeName", "Letter"}, {"sortOrder", 2}, {"showAccessoryControls", true},
         {"pageSizeWidth", 612 / 2.8346457481384277}, {"pageSizeHeight", 792 / 2.8346457481384277}},
        "layout");

    const QVariantMap item = stored(QStringLiteral("QVLayoutItem")).value(QStringLiteral("ITEM-S"));
    // The picture's name is expected without its old folder, even though no file was found for it.
    expectProperties(
        item,
        {{"layout", layout.value("_id")}, {"field", title}, {"originX", 11.5}, {"originY", 22.5},
         {"sizeWidth", 44.5}, {"sizeHeight", 33.5}, {"imagePath", "pic.png"},
         {"objectType", "FieldLayoutItem"}, {"showLabel", true}, {"labelPosition", "top"},
         {"labelAlignment", "right"}, {"labelFont", "Arial 9"}, {"valueFont", "Times 11"},
         {"labelColour", "0xFF010203"}, {"valueColour", "0xFF040506"}, {"labelFontStyle", "bold"},
         {"valueFontStyle", "italic"}, {"valueFontSize", 13.5}, {"cornerRadius", 4},
         {"valueAlignment", "center"}, {"isDrawingStroke", false}, {"isDrawingFill", false},
         {"strokeWidth", 2.5}, {"strokeColour", "0xFF0000FF"}, {"fillColour", "0xFF00FF00"},
         {"isVisible", false}, {"name", "Item"}, {"tabOrder", 3}},
        "item");
}

// A store from before the columns of settings existed: the upgrade gives every row the
// previous version's defaults, so fields keep auto-correct and print, export and e-mail, and
// items stay visible with fill and outline drawn.
TEST_F(MigrationRunTest, ColumnsAnUpgradeAddsReadAsThePreviousVersionsDefaults)
{
    // The inserts below name only the few columns they fill, so every setting checked afterwards
    // has to come from the defaults that the upgrade writes.
    ASSERT_TRUE(builder->createStore(1));
    exec("INSERT INTO form (id, name) VALUES ('FORM-D', 'Plain')");
    exec("INSERT INTO field (id, form_id, name, type, sort_order) VALUES "
         "('F-D', 'FORM-D', 'Note', 'text', 0)");
    exec("INSERT INTO layout (id, form_id, name) VALUES ('LAY-D', 'FORM-D', 'Screen')");
    exec("INSERT INTO layout_item (id, layout_id, field_id) VALUES ('ITEM-D', 'LAY-D', 'F-D')");

    const auto result = run();
    ASSERT_TRUE(copiedSchema(result)) << result.endingDescription().toStdString();
    // expectProperties() fails on a missing property, so the defaults must really be stored in the
    // document. It is not enough that a reader would assume them.
    expectProperties(stored(QStringLiteral("QVForm")).value(QStringLiteral("FORM-D")),
                     {{"shouldSync", true}, {"showOnWatch", false}, {"listViewFieldsCount", 2},
                      {"sortField1Direction", "asc"}, {"groupFieldDirection", "asc"}},
                     "form");
    expectProperties(stored(QStringLiteral("QVField")).value(QStringLiteral("F-D")),
                     {{"autoCorrect", true}, {"shouldPrint", true}, {"shouldExport", true},
                      {"shouldEmail", true}, {"incrementAmount", 1}, {"numberOfLines", 5},
                      {"barcodeShowCaption", false}},
                     "field");
    // In the previous test these three flags were stored as 0 and arrived as false. Here they were
    // never stored and must be true, so a missing column may not be read as off.
    expectProperties(stored(QStringLiteral("QVLayoutItem")).value(QStringLiteral("ITEM-D")),
                     {{"isVisible", true}, {"isDrawingFill", true}, {"isDrawingStroke", true},
                      {"fillColour", "0x00ffffff"}, {"strokeColour", "0x00777777"}, {"strokeWidth", 1}},
                     "item");
}

} // namespace
