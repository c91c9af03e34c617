/*
 * Checks the settings store that keeps a property list file inside a document package: what each
 * setter stores, when it writes the file, and how opening deals with an absent, damaged or
 * unwritable file. Each test gets its own temporary package and an in-memory keychain, opens a
 * store through the fixture and then compares the store's answers with a separate reading of the
 * file. Opening also settles the identifiers: the document's own is made, kept or recovered, and
 * the application's is copied from the keychain. Further tests cover reading by Python and use
 * from several threads.
 */
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/PropertyList.h"
#include "keychain/Keychain.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <thread>

namespace {

// The anchors make the whole text match: "db-" and then exactly 32 lower-case hexadecimal digits.
const QRegularExpression kDocID(QStringLiteral("^db-[0-9a-f]{32}$"));

class SettingsStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before a store is opened, because opening looks up the application identifier in the
        // keychain. A new one for each test keeps an identifier stored by one test out of the
        // next.
        qv::Keychain::setDefaultKeychain(qv::Keychain::makeMemoryKeychain());
        package = dir.packagePath();
        QDir().mkpath(package);
        path = package + "/" + QVUserDefaults::fileName;
    }
    void TearDown() override { qv::Keychain::setDefaultKeychain(nullptr); }

    std::unique_ptr<QVUserDefaults> openStore()
    {
        return std::make_unique<QVUserDefaults>(QUrl::fromLocalFile(path));
    }
    // Reads the file anew instead of asking the store, so it shows what was really saved. Content
    // that is not a map gives an empty map.
    QVariantMap onDisk() const { return qv::PropertyList::readFile(path).toMap(); }
    // Returns void because ASSERT_TRUE can only be used in such a function. A failure leaves this
    // helper but does not by itself stop the calling test.
    void writeFile(const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    qvtest::TempDir dir;
    QString package;
    QString path;
};

TEST_F(SettingsStoreTest, NewStoreWritesItsIdentifiers)
{
    auto store = openStore();
    const QString docID = store->objectForKey(QVUserDefaults::docIDKey).toString();
    EXPECT_TRUE(kDocID.match(docID).hasMatch()) << docID.toStdString();
    EXPECT_EQ(onDisk().value(QVUserDefaults::docIDKey).toString(), docID);
    EXPECT_FALSE(onDisk().contains(QVUserDefaults::appUUIDKey)); // no keychain item yet

    // With the application identifier in the keychain, the next opening copies it in and
    // the document identifier never changes.
    ASSERT_TRUE(QVKeychainUtils::setPassword("9F3C2B1A-0000-4000-8000-000000000001",
                                             QVKeychainUtils::appService,
                                             QVKeychainUtils::appUUIDAccount));
    store = openStore();
    EXPECT_EQ(store->objectForKey(QVUserDefaults::docIDKey).toString(), docID);
    EXPECT_EQ(onDisk().value(QVUserDefaults::appUUIDKey).toString(),
              "9F3C2B1A-0000-4000-8000-000000000001");

    // A file without an identifier gets one, on disk too.
    ASSERT_TRUE(
        qv::PropertyList::writeFile(path, QVariantMap{{"a", 1}}, qv::PropertyList::Format::Xml));
    // The new store reads the file before the assignment destroys the old one, which still holds
    // the former identifier. The disk is read after that, so a store that saved itself on
    // destruction would bring the former identifier back and fail the comparison below.
    store = openStore();
    const QString fresh = onDisk().value(QVUserDefaults::docIDKey).toString();
    EXPECT_TRUE(kDocID.match(fresh).hasMatch());
    EXPECT_NE(fresh, docID);
    EXPECT_EQ(store->integerForKey("a"), 1);
}

TEST_F(SettingsStoreTest, SetterAndSaveRules)
{
    auto store = openStore();
    // These four values are the starting state for the "unchanged" and "equal" cases in the table.
    store->setObject(QString("x"), "text");
    store->setBool(true, "flag");
    store->setInteger(5, "count");
    store->setDouble(0.5, "ratio");

    // Each action runs with the file removed: "saved" means the store wrote it again.
    struct Case
    {
        const char* name;
        std::function<void(QVUserDefaults&)> action;
        bool saves;
        // The key read back afterwards; an action may touch others as well.
        const char* key;
        QVariant expected; // invalid: the key is absent
    } cases[] = {
        {"bool false on absent key",
         [](auto& s) { s.setBool(false, "newFlag"); },
         false,
         "newFlag",
         {}},
        {"bool unchanged", [](auto& s) { s.setBool(true, "flag"); }, false, "flag", true},
        {"bool changed", [](auto& s) { s.setBool(false, "flag"); }, true, "flag", false},
        {"integer 0 on absent key", [](auto& s) { s.setInteger(0, "n"); }, true, "n", {}},
        {"integer unchanged", [](auto& s) { s.setInteger(5, "count"); }, true, "count", 5},
        {"integer changed", [](auto& s) { s.setInteger(-7, "count"); }, true, "count", -7},
        {"object equal", [](auto& s) { s.setObject(QString("x"), "text"); }, false, "text",
         QString("x")},
        {"object changed", [](auto& s) { s.setObject(QString("y"), "text"); }, true, "text",
         QString("y")},
        {"object of another kind",
         [](auto& s) {
             // The number 1 and the text "1" are different kinds, so the second call must count as
             // a change and leave the text stored.
             s.setObject(1, "flag2");
             s.setObject(QString("1"), "flag2");
         },
         true, "flag2", QString("1")},
        {"absent object on absent key",
         [](auto& s) { s.setObject(QVariant(), "none"); },
         true,
         "none",
         {}},
        {"absent object removes",
         [](auto& s) { s.setObject(QVariant(), "text"); },
         true,
         "text",
         {}},
        {"empty key does nothing", [](auto& s) { s.setObject(1, ""); }, false, "", {}},
        {"double unchanged", [](auto& s) { s.setDouble(0.5, "ratio"); }, true, "ratio", 0.5},
        {"data always", [](auto& s) { s.setData("ab", "blob"); }, true, "blob", QByteArray("ab")},
        {"null data removes", [](auto& s) { s.setData(QByteArray(), "blob"); }, true, "blob", {}},
        {"remove absent key",
         [](auto& s) { s.removeObjectForKey("nothing"); },
         true,
         "nothing",
         {}},
        {"key-value write",
         [](auto& s) {
             s.setValue(QVariantList{1, "two"}, "auto-lock");
         },
         true, "auto-lock", QVariantList{1, "two"}},
        {"value that is no property list",
         [](auto& s) { s.setObject(QVariant::fromValue(QUrl("x:y")), "url"); },
         false,
         "url",
         {}},
        {"several keys in one write",
         [](auto& s) {
             // The invalid QVariant removes "flag" in the same write that stores the other two.
             // The next case sets only "count", and to the value it already has, so it can check
             // that "flag" is gone without causing a save.
             s.setObjects({{"text", QString("z")}, {"count", 9}, {"flag", QVariant()}});
         },
         true, "count", 9},
        {"several keys, the removed one gone", [](auto& s) { s.setObjects({{"count", 9}}); },
         false, "flag", {}},
        {"several keys unchanged",
         [](auto& s) { s.setObjects({{"text", QString("z")}, {"count", 9}}); },
         false, "text", QString("z")},
        {"several keys with one that is no property list: none stored",
         [](auto& s) {
             // A URL is no property list value, and it holds back the whole batch: "text" stays
             // "z" although "w" alone could have been stored.
             s.setObjects({{"text", QString("w")}, {"url", QVariant::fromValue(QUrl("x:y"))}});
         },
         false, "text", QString("z")},
        {"several keys with an empty one: none stored",
         [](auto& s) { s.setObjects({{"", 1}, {"count", 10}}); }, false, "count", 9},
    };
    // The cases share one store and run in order, so some rest on earlier ones. "several keys
    // unchanged", for example, needs the "z" and 9 stored two cases before; moving or removing a
    // case can break those after it.
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::remove(path)) << c.name;
        qvtest::ExpectWarning refused("cannot be stored");
        c.action(*store);
        EXPECT_EQ(QFile::exists(path), c.saves) << c.name;
        // For an absent key both sides are invalid variants, which compare equal.
        EXPECT_EQ(store->valueForKey(c.key), c.expected) << c.name;
        if (c.saves) { // what is on disk is the whole dictionary, as in memory
            EXPECT_EQ(onDisk(), *store->defaults()) << c.name;
        }
        // A case that does not save leaves no file behind. Writing it back here lets the removal
        // at the start of the next case succeed.
        if (!QFile::exists(path)) {
            ASSERT_TRUE(store->saveDefaults());
        }
    }
}

TEST_F(SettingsStoreTest, TypedReadsAndRegistration)
{
    auto store = openStore();
    store->setDouble(0.1, "tenth");
    EXPECT_EQ(store->doubleForKey("tenth"), 0.1);
    // The value is narrowed to float and widened again, and 0.1 has no exact form in either type,
    // so the two results differ.
    EXPECT_EQ(store->floatForKey("tenth"), double(0.1f));
    EXPECT_NE(store->floatForKey("tenth"), 0.1);

    store->setObject(QString("  42 apples"), "text");
    store->setObject(QString("yes"), "yes");
    // Leading blanks are skipped and reading stops at the first character that does not belong to
    // the number, so "  42 apples" gives 42. As this is not zero, the same text also reads as
    // true.
    EXPECT_EQ(store->integerForKey("text"), 42);
    EXPECT_TRUE(store->boolForKey("text"));
    EXPECT_TRUE(store->boolForKey("yes"));
    EXPECT_FALSE(store->boolForKey("missing"));
    EXPECT_EQ(store->integerForKey("missing"), 0);
    EXPECT_EQ(store->doubleForKey("missing"), 0.0);
    // The stored 0.1 is cut to a whole number, not rejected.
    EXPECT_EQ(store->integerForKey("tenth"), 0);

    // setBool(false) on an absent key stores nothing, so this call alone would leave "off" open to
    // the registered default. The last of the three calls is the one that leaves a stored false.
    store->setBool(false, "off");
    store->setObject(true, "off"); // now false is stored... then true
    store->setObject(false, "off");
    // setInteger(0) on an absent key stores nothing either; the 7 makes the key exist, so that the
    // 0 after it is kept as a value.
    store->setInteger(7, "zero");
    store->setInteger(0, "zero");
    store->setObject(QString(""), "blank");
    // Registering fills only absent keys. A stored false, 0 or empty text counts as present and
    // wins over the default, so of these four only "new" is added, and it goes to disk too.
    store->registerDefaults({{"off", true}, {"zero", 9}, {"blank", "filled"}, {"new", "value"}});
    EXPECT_EQ(store->objectForKey("off"), false);
    EXPECT_EQ(store->integerForKey("zero"), 0);
    EXPECT_EQ(store->objectForKey("blank"), QString(""));
    EXPECT_EQ(onDisk().value("new"), QString("value"));
}

// Python's plistlib must read what the store writes, every kind of value included.
TEST_F(SettingsStoreTest, PythonReadsTheFile)
{
    if (!qvtest::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    auto store = openStore();
    store->setObject(QVariantMap{{"nested", QVariantList{1, 2.5, "three"}}}, "dict");
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    store->setData(QByteArray("\x00\x01", 2), "data");
    store->setObject(QDateTime(QDate(2026, 12, 12), QTime(3, 22, 18), Qt::UTC), "date");
    store->setBool(true, "bool");
    // Needs more than 32 bits, so a store that narrowed integers would fail here.
    store->setInteger(-1234567890123, "int");
    store->setObject(QString("Grüße 🙂"), "text");
    // Looks at the first eight bytes for the binary format's mark, then rewinds and parses the
    // file. Data becomes hexadecimal and the date becomes ISO text, because JSON has no type for
    // either.
    const QString script = QStringLiteral(
        "import plistlib, json, sys\n"
        "with open(sys.argv[1], 'rb') as f: head = f.read(8); f.seek(0); p = plistlib.load(f)\n"
        "p['data'] = p['data'].hex(); p['date'] = p['date'].isoformat()\n"
        "p['binary'] = head == b'bplist00'\n"
        "sys.stdout.write(json.dumps(p))\n");
    QString out;
    ASSERT_EQ(qvtest::runProgram("python3", {"-c", script, path}, &out), 0) << out.toStdString();
    const QJsonObject read = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_TRUE(read["binary"].toBool());
    EXPECT_EQ(read["QVDocID"].toString(), store->objectForKey("QVDocID").toString());
    EXPECT_EQ(read["dict"].toObject()["nested"].toArray().toVariantList(),
              (QVariantList{1, 2.5, "three"}));
    EXPECT_EQ(read["data"].toString(), "0001");
    EXPECT_EQ(read["date"].toString(), "2026-12-12T03:22:18");
    EXPECT_EQ(read["bool"], true);
    // QJsonValue hands the number over as a double, which holds an integer of this size exactly.
    EXPECT_EQ(read["int"].toDouble(), -1234567890123.0);
    EXPECT_EQ(read["text"].toString(), QString("Grüße 🙂"));
}

TEST_F(SettingsStoreTest, ConcurrentReadsAndWrites)
{
    auto store = openStore();
    constexpr int kThreads = 6, kWrites = 12;
    std::vector<std::thread> threads;
    std::atomic<int> badReads{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run; the rest is shared by reference and outlives them, as they are joined
        // below.
        threads.emplace_back([&, t] {
            const QString key = QStringLiteral("thread-%1").arg(t);
            for (int i = 1; i <= kWrites; ++i) {
                store->setInteger(i, key);
                // Only this thread writes its two keys, so it must read its own number back at
                // once, whatever the others do.
                store->setObject(QVariantList{t, i}, key + "-list");
                if (store->integerForKey(key) != i)
                    ++badReads;
                // Read another thread's setting while it changes.
                const QVariantList other =
                    store->arrayForKey(QStringLiteral("thread-%1-list").arg((t + 1) % kThreads));
                // An empty list means the neighbour has not written yet. Any size other than 0 or
                // 2 would be a half-written value.
                if (!other.isEmpty() && other.size() != 2)
                    ++badReads;
            }
        });
    }
    // Both the counter and the file are final only once the threads have ended.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(badReads, 0);
    // Each save writes the whole dictionary, so a save that put an older state on disk last would
    // lose another thread's final value. Each number must therefore stand at 12 here.
    const QVariantMap disk = onDisk();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(disk.value(QStringLiteral("thread-%1").arg(t)).toInt(), kWrites);
        EXPECT_EQ(disk.value(QStringLiteral("thread-%1-list").arg(t)).toList(),
                  (QVariantList{t, kWrites}));
    }
}

TEST_F(SettingsStoreTest, DamagedFileIsKeptAsideAndTheIdentifierRecovered)
{
    // A folder named like an identifier inside the package is what the recovery goes by when the
    // settings file cannot be read.
    const QString storeID = "db-00112233445566778899aabbccddeeff";
    QDir(package).mkdir(storeID);
    struct Case
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not a property list", "garbage \x00\x01 not a plist"},
        {"truncated binary", QByteArray("bplist00\xd1\x01\x02", 11)},
        {"top level is a list",
         qv::PropertyList::toData(QVariantList{1}, qv::PropertyList::Format::Xml)},
    };
    for (const Case& c : cases) {
        // Clears copies set aside by earlier cases, so the one read below can only come from this
        // case.
        for (const QString& old : QDir(package).entryList({"DocumentProperties.damaged*"}))
            QFile::remove(package + "/" + old);
        writeFile(c.bytes);
        std::unique_ptr<QVUserDefaults> store;
        {
            // The scope ends right after opening, so the warning is expected only there and not
            // from the write that follows.
            qvtest::ExpectWarning warning("is damaged");
            store = openStore();
        }
        EXPECT_EQ(store->objectForKey(QVUserDefaults::docIDKey).toString(), storeID) << c.name;
        EXPECT_EQ(onDisk().value(QVUserDefaults::docIDKey).toString(), storeID) << c.name;
        // The bytes must be kept unaltered, even though a new file now stands at the old path.
        QFile aside(store->damagedFilePath());
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(aside.readAll(), c.bytes) << c.name;
        // After recovery the store has to go on saving as usual at its normal path.
        store->setBool(true, "works");
        EXPECT_TRUE(onDisk().value("works").toBool()) << c.name;
    }

    // Without a store to name it, the document gets a new identifier.
    QDir(package + "/" + storeID).removeRecursively();
    writeFile("garbage");
    qvtest::ExpectWarning warning("is damaged");
    auto store = openStore();
    const QString fresh = store->objectForKey(QVUserDefaults::docIDKey).toString();
    EXPECT_TRUE(kDocID.match(fresh).hasMatch());
    EXPECT_NE(fresh, storeID);
}

TEST_F(SettingsStoreTest, MissingPackageFolderKeepsSettingsInMemory)
{
    // Points into a folder that is not created yet, unlike the one made in SetUp, so the file
    // cannot be written when the store opens.
    path = dir.filePath("Gone.quorvel/") + QVUserDefaults::fileName;
    auto store = openStore();
    EXPECT_TRUE(kDocID.match(store->objectForKey(QVUserDefaults::docIDKey).toString()).hasMatch());
    EXPECT_FALSE(QFile::exists(path));
    store->setObject(QString("kept"), "k");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Gone.quorvel")));
    // This write carries the whole dictionary, so "k", held only in memory until now, reaches the
    // disk together with "k2".
    store->setObject(QString("more"), "k2");
    EXPECT_EQ(onDisk().value("k").toString(), "kept");
}

} // namespace
