/*
 * Checks the upgrade of legacy stores, in which numbered SQL scripts are run until user_version
 * reaches a target version. OwnScripts points the static resource lookup at a temporary folder, so
 * a table of small cases can choose both the target and the scripts. The last test runs the
 * bundled scripts instead, on stores made by LegacyBackupBuilder, and compares the resulting
 * tables with the bundled entity model. The lookup is shared state, so whatever sets it has to
 * reset it before a later test asks for bundled files.
 */
#include "legacystore/store/BaseEntity.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyBackupBuilder.h"

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "utilities/DataAccessManager.h"

#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

// Upgrade scripts and a target version of the test's own, in place of the bundled ones.
class OwnScripts
{
public:
    // Writes the target version to Info.plist and each map entry to a numbered script, so key 4
    // becomes migration.4.sql. The lookup is switched last, once the files it can be asked for are
    // on disk.
    OwnScripts(const QString& folder, int target, const QMap<int, QByteArray>& scripts)
        : m_folder(folder)
    {
        qv::PropertyList::writeFile(QDir(folder).filePath(QStringLiteral("Info.plist")),
                                    QVariantMap{{QStringLiteral("QVDatabaseVersion"), target}},
                                    qv::PropertyList::Format::Xml);
        for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
            QFile file(QDir(folder).filePath(QStringLiteral("migration.%1.sql").arg(it.key())));
            file.open(QIODevice::WriteOnly);
            file.write(it.value());
        }
        // The folder is captured by value, so the lookup does not depend on the constructor's
        // argument or on this object. Name "Info" and extension "plist" give Info.plist in that
        // folder.
        qv::Bundle::setResourceLocator([folder](const QString& name, const QString& extension) {
            return QDir(folder).filePath(name + u'.' + extension);
        });
    }
    // An empty function takes the redirection away again. In the case loop this object is declared
    // after the folder it reads from, so it is destroyed first and the lookup does not outlive the
    // folder object.
    ~OwnScripts() { qv::Bundle::setResourceLocator({}); }

private:
    QString m_folder;
};

class SchemaUpgradeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<qv::SQLiteDatabase>(dir.filePath(QStringLiteral("store.sqlite")));
        ASSERT_TRUE(db->open());
    }

    void setVersion(int v)
    {
        db->executeUpdate(QStringLiteral("pragma user_version = %1;").arg(v));
    }

    // Counts entries of any type with this exact name, so an index would match as well. A query
    // that yields no value counts as 0 and reads as "not there".
    bool hasTable(const QString& name)
    {
        return db->intForQuery(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?"),
                               {name})
                   .value_or(0) > 0;
    }

    qvtest::TempDir dir;
    qvtest::TempDir scripts;
    // Declared after dir, so the database is destroyed before the folder object that holds its
    // file.
    std::unique_ptr<qv::SQLiteDatabase> db;
};

// One row of the table test. The store starts at user_version from and the scripts are keyed by
// the version they lead to. Afterwards result and versionAfter must match, tablesAfter must exist
// and tablesAbsent must not.
struct UpgradeCase
{
    const char* name;
    int from;
    int target;
    QMap<int, QByteArray> scripts;
    bool result;
    int versionAfter;
    QStringList tablesAfter;
    QStringList tablesAbsent;
};

TEST_F(SchemaUpgradeTest, UpgradeCases)
{
    // In "3 to 5" script 5 alters the table that script 4 creates, so the wrong order would fail.
    // In the missing-script case table four stays although user_version still reads 3; a later run
    // would meet script 4 again, which the tolerance for already-there errors allows. In the
    // rollback case the bad INSERT stands between two CREATE statements, so the absence of both
    // tables shows that the work before it was undone and the work after it did not stay.
    const QList<UpgradeCase> cases = {
        {"at the target nothing runs",
         5,
         5,
         {{5, "CREATE TABLE five (a);\n"}},
         true,
         5,
         {},
         {"five"}},
        {"above the target nothing runs",
         6,
         5,
         {{5, "CREATE TABLE five (a);\n"}},
         true,
         6,
         {},
         {"five"}},
        {"3 to 5 runs 4 then 5",
         3,
         5,
         {{4, "CREATE TABLE four (a);\n"}, {5, "ALTER TABLE four ADD COLUMN b;\n"}},
         true,
         5,
         {"four"},
         {}},
        {"a missing script stops at the version reached, earlier scripts kept",
         3,
         5,
         {{4, "CREATE TABLE four (a);\n"}},
         false,
         3,
         {"four"},
         {}},
        {"already-there errors count as success",
         0,
         1,
         {{1, "CREATE TABLE t (a);\nCREATE TABLE t (a);\nALTER TABLE t ADD COLUMN a;\n"
              "DROP INDEX nothing_here;\n"}},
         true,
         1,
         {"t"},
         {}},
        {"a failing middle piece rolls the whole script back",
         0,
         1,
         {{1,
           "CREATE TABLE first (a);\nINSERT INTO nowhere VALUES (1);\nCREATE TABLE last (a);\n"}},
         false,
         0,
         {},
         {"first", "last"}},
        {"CRLF line ends split pieces",
         0,
         1,
         {{1, "CREATE TABLE crlf1 (a);\r\nCREATE TABLE crlf2 (a);\r\n"}},
         true,
         1,
         {"crlf1", "crlf2"},
         {}},
        {"two statements on one line both run, a statement over lines stays whole",
         0,
         1,
         {{1,
           "CREATE TABLE one (a); CREATE TABLE two (a);\nCREATE TABLE three (\n  a,\n  b\n);\n"}},
         true,
         1,
         {"one", "two", "three"},
         {}},
    };
    for (const UpgradeCase& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir caseScripts;
        OwnScripts own(caseScripts.path(), c.target, c.scripts);
        // The first eight characters of the case name make the file name, for example "3 to 5
        // r.sqlite". They differ between the present cases; a new case should keep them distinct.
        db = std::make_unique<qv::SQLiteDatabase>(
            dir.filePath(QStringLiteral("%1.sqlite").arg(QString::fromLatin1(c.name).left(8))));
        // The file is removed before open, so a case whose name shortens to one already used would
        // not inherit its tables or version.
        QFile::remove(db->databasePath());
        ASSERT_TRUE(db->open());
        db->executeUpdate(QStringLiteral("CREATE TABLE base (a)"));
        setVersion(c.from);
        // Only a version below the target asks for a migration: 3 against 5 does, while 5 and 6
        // against 5 do not.
        EXPECT_EQ(legacy::DBUtils::databaseNeedsMigration(*db), c.from < c.target);
        // Engine errors are expected only where the migration is to fail. Being an optional
        // outside the if, the expectation lives to the end of the iteration and so covers the
        // migration call.
        std::optional<qvtest::ExpectWarning> warning;
        if (!c.result) {
            warning.emplace(QStringLiteral("SQLite error"));
        }
        qvtest::ExpectWarning missing(QStringLiteral("is missing"));
        EXPECT_EQ(legacy::DBUtils::migrateDatabase(*db), c.result);
        EXPECT_EQ(legacy::DBUtils::userVersion(*db), c.versionAfter);
        for (const QString& table : c.tablesAfter)
            EXPECT_TRUE(hasTable(table)) << table.toStdString();
        for (const QString& table : c.tablesAbsent)
            EXPECT_FALSE(hasTable(table)) << table.toStdString();
    }
}

TEST_F(SchemaUpgradeTest, AMissingOrBlankScriptFileCountsAsSuccess)
{
    // The file is not there, and that counts as success here. migrateDatabase differs: it returns
    // false when a numbered script it needs is missing.
    EXPECT_TRUE(
        legacy::DBUtils::executeSqlFileAtPath(dir.filePath(QStringLiteral("none.sql")), *db));
    QFile blank(dir.filePath(QStringLiteral("blank.sql")));
    ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
    // Spaces, a tab and both kinds of line end: splitting this gives only blank pieces, which must
    // not be reported as failed statements.
    blank.write(" \n\r\n\t");
    blank.close();
    EXPECT_TRUE(legacy::DBUtils::executeSqlFileAtPath(blank.fileName(), *db));
}

TEST_F(SchemaUpgradeTest, LanguageScriptsRunForTheChosenLanguageOnly)
{
    qvtest::TempDir languages;
    QFile script(QDir(languages.path()).filePath(QStringLiteral("form_fr.sql")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("CREATE TABLE french (a);\n");
    script.close();
    const QString folder = languages.path();
    qv::Bundle::setResourceLocator([folder](const QString& name, const QString& extension) {
        return QDir(folder).filePath(name + u'.' + extension);
    });
    // Only form_fr.sql exists in the folder, so the table french tells whether the French script
    // was run. The "en" row goes first, because after the "fr" row the table would be there in
    // either case.
    legacy::DBUtils::updateDatabaseLanguageForRow(1, *db); // "en": no scripts
    EXPECT_FALSE(hasTable(QStringLiteral("french")));
    legacy::DBUtils::updateDatabaseLanguageForRow(5, *db); // "fr"
    EXPECT_TRUE(hasTable(QStringLiteral("french")));
    // The one ASSERT in this test comes before the lookup is set, so a failed check cannot return
    // early and skip this reset.
    qv::Bundle::setResourceLocator({});
}

// The stores the previous version wrote at each schema version reach the schema the entity
// model documents through the bundled scripts, and a second run changes nothing.
TEST_F(SchemaUpgradeTest, OlderStoresReachTheDocumentedSchema)
{
    const QVariantMap model = DataAccessManager::bundledEntityModel();
    // The model size and target version are pinned: a new entity or a new upgrade script has to be
    // followed by a change here.
    ASSERT_EQ(model.size(), 12);
    ASSERT_EQ(legacy::DBUtils::targetDatabaseVersion(), 5);
    for (int version : {0, 1, 2, 3}) {
        SCOPED_TRACE(version);
        qvtest::TempDir folder;
        legacytest::LegacyBackupBuilder builder(folder.path());
        ASSERT_TRUE(builder.createStore(version));
        // A version 0 store has just a settings table, so there is nothing the sample rows could
        // go into.
        if (version >= 1) {
            ASSERT_TRUE(builder.addSampleRows());
        }
        qv::SQLiteDatabase store(builder.storePath());
        ASSERT_TRUE(store.open(false));
        EXPECT_TRUE(legacy::DBUtils::migrateDatabase(store));
        EXPECT_EQ(legacy::DBUtils::userVersion(store), 5);
        for (auto it = model.cbegin(); it != model.cend(); ++it) {
            const QVariantMap entity = it.value().toMap();
            const QString table = entity.value(QStringLiteral("tableName")).toString();
            QStringList present;
            // table_info gives one row per column and none for an unknown table, so a missing
            // table fails the checks below instead of passing unseen.
            store.executeQuery(QStringLiteral("PRAGMA table_info(%1)").arg(table), {},
                               [&](const qv::SQLiteRow& row) {
                                   present << row.stringForColumn(QStringLiteral("name"));
                                   return true;
                               });
            EXPECT_TRUE(present.contains(QStringLiteral("id"))) << table.toStdString();
            for (const QString& column : entity.value(QStringLiteral("columnNames")).toStringList())
                EXPECT_TRUE(present.contains(column)) << (table + u'.' + column).toStdString();
        }
        QStringList indexed;
        // Indexes that SQLite makes itself for a PRIMARY KEY have no SQL text and are left out.
        // The others read like "field_value(CREATE INDEX fv_entry ON field_value (form_entry_id)".
        store.executeQuery(QStringLiteral("SELECT tbl_name || '(' || sql FROM sqlite_master WHERE "
                                          "type = 'index' AND sql IS NOT NULL"),
                           {}, [&](const qv::SQLiteRow& row) {
                               indexed << row.stringForColumn(0);
                               return true;
                           });
        const QString all = indexed.join(u'\n');
        // SQLite keeps the text of a CREATE INDEX much as it was written, so the spelling with and
        // without the space are both accepted.
        EXPECT_TRUE(all.contains(QStringLiteral("field_value (form_entry_id)")) ||
                    all.contains(QStringLiteral("field_value(form_entry_id)")))
            << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("(field_id)")));
        EXPECT_TRUE(all.contains(QStringLiteral("form_entry (form_id)")));
        // Rows written by the previous version survive the upgrade.
        if (version >= 1) {
            EXPECT_EQ(
                store.stringForQuery(QStringLiteral("SELECT name FROM form WHERE id = 'FORM-1'")),
                QStringLiteral("Contacts"));
        }
        // Running the scripts again is harmless.
        store.executeUpdate(QStringLiteral("pragma user_version = 0;"));
        // With the version set back to 0 the scripts meet a schema that is already complete. This
        // succeeds because errors about things already there count as success.
        EXPECT_TRUE(legacy::DBUtils::migrateDatabase(store));
    }
}

} // namespace
