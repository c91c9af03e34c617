/*
 * Checks a store of preferences that keeps values written by the program apart from registered
 * fallbacks, and looks through the first to the second when reading. The fixture's tests build
 * their stores on a file in a temporary folder and then judge them two ways: through the getters,
 * and by parsing the file itself or opening a second store on it. Each successful set is expected
 * on disk at once, with no separate save call. The last test instead uses the process-wide store,
 * which lives under the user's configuration folder, so it has to remove its own key.
 */
#include "foundation/ApplicationDefaults.h"
#include "foundation/PropertyList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSize>
#include <QtCore/QStandardPaths>

#include <thread>
#include <vector>

using qv::ApplicationDefaults;

namespace {

class ApplicationDefaultsTest : public testing::Test
{
protected:
    // The prefs folder is not made by the fixture, so a first write through this path also has to
    // create the folder.
    QString path() const { return dir.filePath(QStringLiteral("prefs/Quorvel.plist")); }
    // Parses the file afresh, bypassing the store under test, so a value held only in memory
    // cannot pass for a saved one.
    QVariantMap fileContents() const { return qv::PropertyList::readFile(path()).toMap(); }

    // googletest builds a new fixture object per test, so one test's file does not show up in
    // another.
    qvtest::TempDir dir;
};

TEST_F(ApplicationDefaultsTest, RegisteredValuesShowUntilOverriddenAndAreNeverWritten)
{
    ApplicationDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("backup-on-quit"), true},
                               {QStringLiteral("recent-backups-count"), 30},
                               {QStringLiteral("ruler-units"), QStringLiteral("Inches")}});
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("backup-on-quit")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("recent-backups-count")), 30);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("ruler-units")), QStringLiteral("Inches"));
    // Neither registering nor reading may create the file; the first set below does.
    EXPECT_FALSE(QFile::exists(path()));

    ASSERT_TRUE(defaults.setBool(false, QStringLiteral("backup-on-quit")));
    ASSERT_TRUE(defaults.setInteger(5, QStringLiteral("recent-backups-count")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("backup-on-quit")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("recent-backups-count")), 5);
    // Only what was set reaches the file (its folder made on the way).
    EXPECT_EQ(fileContents(), (QVariantMap{{QStringLiteral("backup-on-quit"), false},
                                           {QStringLiteral("recent-backups-count"), 5LL}}));

    // Removal drops only the stored 5, which uncovers the registered 30 again.
    ASSERT_TRUE(defaults.removeObjectForKey(QStringLiteral("recent-backups-count")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("recent-backups-count")), 30);
    EXPECT_FALSE(fileContents().contains(QStringLiteral("recent-backups-count")));
    // A key neither stored nor registered gives an invalid QVariant, which a caller can tell from
    // a stored false or 0.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("never-set")).isValid());
}

TEST_F(ApplicationDefaultsTest, StoredValuesKeepTheirTypesAcrossInstances)
{
    // The half second and the UTC spec would expose a file format that cuts dates to whole seconds
    // or a reader that shifts the time zone.
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 14, 15, 500), Qt::UTC);
    // The near misses are deliberate: 2.0 must not come back as an integer, nor the text "12" as a
    // number.
    const QVariantMap values{
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), 12},
        {QStringLiteral("real"), 2.0},
        {QStringLiteral("text"), QStringLiteral("12")},
        {QStringLiteral("date"), when},
        {QStringLiteral("data"), QByteArray("\x00\x01", 2)},
        {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("k"), 1}}},
    };
    {
        // The writer is destroyed before the reader is built, so the values below have to come
        // from the file.
        ApplicationDefaults writer(path());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(writer.setObject(it.value(), it.key()));
    }
    ApplicationDefaults reader(path());
    // Types are compared by id because QVariant's == converts between numeric types and would
    // accept an int 12 for a 12LL. Integers widen to LongLong and a QStringList returns as a
    // QVariantList.
    const struct
    {
        const char* key;
        QMetaType::Type type;
    } expected[] = {
        {"bool", QMetaType::Bool},         {"int", QMetaType::LongLong},
        {"real", QMetaType::Double},       {"text", QMetaType::QString},
        {"date", QMetaType::QDateTime},    {"data", QMetaType::QByteArray},
        {"list", QMetaType::QVariantList}, {"dict", QMetaType::QVariantMap},
    };
    for (const auto& e : expected)
        EXPECT_EQ(reader.objectForKey(QString::fromLatin1(e.key)).typeId(), e.type) << e.key;
    EXPECT_EQ(reader.objectForKey(QStringLiteral("date")).toDateTime(), when);
    EXPECT_EQ(reader.arrayForKey(QStringLiteral("list")),
              (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(reader.dictionaryForKey(QStringLiteral("dict")),
              (QVariantMap{{QStringLiteral("k"), 1LL}}));
}

TEST_F(ApplicationDefaultsTest, TypedGettersConvertLikeThePlatform)
{
    ApplicationDefaults defaults(path());
    // Fractions are cut towards zero (-2.75 gives -2) and 1e300 is clamped to the largest
    // qlonglong instead of overflowing. Text has its own rules: "YES" is true yet counts as 0, "
    // 42 " is parsed despite its spaces, and "3.9" gives 3 as an integer but false as a bool.
    const struct
    {
        QVariant value;
        bool asBool;
        qlonglong asInteger;
        double asDouble;
        // QString() stands for "no text form", as for a bool or a list; == does not tell a null
        // string from an empty one.
        QString asString;
    } cases[] = {
        {QVariant(), false, 0, 0.0, QString()},
        {true, true, 1, 1.0, QString()},
        {0, false, 0, 0.0, QStringLiteral("0")},
        {-3, true, -3, -3.0, QStringLiteral("-3")},
        {2.75, true, 2, 2.75, QStringLiteral("2.75")},
        {-2.75, true, -2, -2.75, QStringLiteral("-2.75")},
        {1e300, true, std::numeric_limits<qlonglong>::max(), 1e300, QStringLiteral("1e+300")},
        {QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
        {QStringLiteral("true"), true, 0, 0.0, QStringLiteral("true")},
        {QStringLiteral("no"), false, 0, 0.0, QStringLiteral("no")},
        {QStringLiteral(" 42 "), true, 42, 42.0, QStringLiteral(" 42 ")},
        {QStringLiteral("3.9"), false, 3, 3.9, QStringLiteral("3.9")},
        {QVariantList{1}, false, 0, 0.0, QString()},
    };
    for (const auto& c : cases) {
        // One key serves the whole table, so each case also replaces a value of another kind. The
        // last case, a list of one element, stays stored for the two checks after the loop.
        ASSERT_TRUE(defaults.setObject(c.value, QStringLiteral("k")));
        const std::string label = c.value.toString().toStdString();
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("k")), c.asBool) << label;
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("k")), c.asInteger) << label;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("k")), c.asDouble) << label;
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("k")), c.asString) << label;
    }
    EXPECT_TRUE(defaults.arrayForKey(QStringLiteral("k")).size() == 1);
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("k")).isEmpty());
}

TEST_F(ApplicationDefaultsTest, ChangedIsReportedOnlyWhenTheEffectiveValueChanges)
{
    ApplicationDefaults defaults(path());
    // The lambda is connected without a receiver object, so it runs inside the emitting call and
    // the list is complete by the time it is compared.
    QStringList seen;
    QObject::connect(&defaults, &ApplicationDefaults::changed,
                     [&](const QString& key) { seen << key; });

    defaults.registerDefaults({{QStringLiteral("a"), 1}});
    defaults.registerDefaults({{QStringLiteral("a"), 1}}); // same value: nothing
    defaults.setInteger(2, QStringLiteral("a"));
    defaults.setInteger(2, QStringLiteral("a")); // unchanged
    defaults.setBool(true, QStringLiteral("b"));
    defaults.setInteger(1, QStringLiteral("b"));           // true and 1 are different values
    defaults.registerDefaults({{QStringLiteral("a"), 5}}); // hidden by the stored 2
    defaults.removeObjectForKey(QStringLiteral("a"));      // back to the registered 5
    defaults.removeObjectForKey(QStringLiteral("a"));      // nothing left to remove
    defaults.setInteger(5, QStringLiteral("a"));           // stored, but reads the same
    // Traced for "a": unset to 1, 1 to 2, then 2 back to 5 on removal, which makes three reports.
    // "b" adds two, unset to true and true to 1.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"),
                                 QStringLiteral("b"), QStringLiteral("a")}));
    // The id proves that 1 really replaced true, which a comparison by value would not show.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("b")).typeId(), QMetaType::LongLong);
}

TEST_F(ApplicationDefaultsTest, RefusedValuesAndKeysStoreNothing)
{
    ApplicationDefaults defaults(path());
    const struct
    {
        const char* name;
        QString key;
        QVariant value;
        int code;
    } cases[] = {
        {"empty key", QString(), 1, ApplicationDefaults::InvalidKey},
        {"unsupported type", QStringLiteral("size"), QVariant::fromValue(QSize(1, 2)),
         ApplicationDefaults::UnsupportedValue},
        {"unsupported inside a list", QStringLiteral("list"),
         QVariantList{1, QVariant::fromValue(QSize(1, 2))}, ApplicationDefaults::UnsupportedValue},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a code left by an earlier case cannot satisfy a later
        // one.
        QVError error;
        EXPECT_FALSE(defaults.setObject(c.value, c.key, &error)) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
        // The list case holds a valid 1 beside the QSize; the whole list is refused, not trimmed
        // to its valid part.
        EXPECT_FALSE(defaults.objectForKey(c.key).isValid()) << c.name;
    }
    EXPECT_FALSE(QFile::exists(path()));

    // A file that cannot be written: its folder is a plain file.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the plain file, so "blocker/prefs.plist" can never be created
    // beneath it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ApplicationDefaults unwritable(dir.filePath(QStringLiteral("blocker/prefs.plist")));
    QVError error;
    EXPECT_FALSE(unwritable.setInteger(1, QStringLiteral("a"), &error));
    EXPECT_EQ(error.code(), ApplicationDefaults::FileError);
    // A failed save must not leave the value in memory either, or reads would disagree with the
    // disk.
    EXPECT_FALSE(unwritable.objectForKey(QStringLiteral("a")).isValid());
}

TEST_F(ApplicationDefaultsTest, DamagedFileReadsAsEmpty)
{
    // QFile does not create parent folders, so the folder has to exist before the damaged file is
    // written.
    QDir().mkpath(dir.filePath(QStringLiteral("prefs")));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text starts with the binary signature, so it is taken for a binary list and fails there,
    // not in the XML reader.
    file.write("bplist00 this is not a property list");
    file.close();
    ApplicationDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("a"), 1}});
    // The registered value still answers, so a bad file costs the stored values but not the
    // store's use.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 1);
}

TEST_F(ApplicationDefaultsTest, SeveralThreadsWriteAndReadTogether)
{
    ApplicationDefaults defaults(path());
    constexpr int kThreads = 4;
    constexpr int kKeys = 10;
    std::vector<std::thread> threads;
    // The lambda copies t, since the loop goes on changing it, while the store is shared by
    // reference.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                // The thread number in the key keeps the threads from overwriting each other:
                // "t0-k0" to "t3-k9" are 40 distinct keys.
                const QString key = QStringLiteral("t%1-k%2").arg(t).arg(k);
                defaults.setInteger(k, key);
                EXPECT_EQ(defaults.integerForKey(key), k);
            }
        });
    // Joining comes first because the threads use locals by reference and the file is complete
    // only once they have finished.
    for (auto& thread : threads)
        thread.join();
    // A save made from an outdated copy of the values would drop another thread's keys and leave
    // fewer than 40.
    EXPECT_EQ(fileContents().size(), kThreads * kKeys);
}

TEST(ApplicationDefaults, StandardUserDefaultsLivesInTheUserConfigFolder)
{
    ApplicationDefaults& standard = ApplicationDefaults::standardUserDefaults();
    // Both calls must return the same object, or two stores would write one file independently.
    EXPECT_EQ(&standard, &ApplicationDefaults::standardUserDefaults());
    // This location is the shared root without an application name, hence the prefix check rather
    // than an exact path.
    const QString configRoot =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(standard.filePath().startsWith(configRoot)) << standard.filePath().toStdString();
    EXPECT_TRUE(standard.filePath().endsWith(QStringLiteral(".plist")));
    ASSERT_TRUE(standard.setBool(true, QStringLiteral("show-docs-on-launch")));
    EXPECT_TRUE(qv::PropertyList::readFile(standard.filePath())
                    .toMap()
                    .value(QStringLiteral("show-docs-on-launch"))
                    .toBool());
    // This file outlives the test, unlike the temporary ones, so the key is taken out again.
    standard.removeObjectForKey(QStringLiteral("show-docs-on-launch"));
}

} // namespace
