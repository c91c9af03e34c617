/*
 * Checks QVKeychainUtils, which stores passwords by service and account, on top of an exchangeable
 * qv::Keychain. The parameterised tests run once on a memory store and once on a file store, which
 * SetUp installs as the process-wide default, since the static helpers take no store. A separate
 * test covers what only a file has: its permissions and a damaged file. Each test has to put the
 * default back, or later tests in the process would use its store.
 */
#include "utilities/QVKeychainUtils.h"

#include "keychain/Keychain.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <sys/stat.h>

namespace {

// Runs each test against a fresh memory store and a fresh file store put in as the process's
// keychain, restoring the automatic choice afterwards.
class KeychainItemsTest : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        keychain = QString(GetParam()) == "memory"
                       ? qv::Keychain::makeMemoryKeychain()
                       : qv::Keychain::makeFileKeychain(dir.filePath("config/keychain.dat"));
        qv::Keychain::setDefaultKeychain(keychain);
    }
    void TearDown() override { qv::Keychain::setDefaultKeychain(nullptr); }

    // Declared before the keychain and so destroyed after it, which keeps the directory in place
    // for as long as the fixture holds the file store.
    qvtest::TempDir dir;
    std::shared_ptr<qv::Keychain> keychain;
};

TEST_P(KeychainItemsTest, StoreReplaceReadAndRemove)
{
    const QString doc = "db-0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(QVKeychainUtils::passwordForService(doc, "masterKey").isNull());
    EXPECT_FALSE(QVKeychainUtils::copyItemRefForService(doc, "masterKey"));

    ASSERT_TRUE(QVKeychainUtils::setPassword("first", doc, "masterKey"));
    // Storing under the same service and account replaces the first value.
    ASSERT_TRUE(QVKeychainUtils::setPassword("second", doc, "masterKey"));
    EXPECT_EQ(QVKeychainUtils::passwordForService(doc, "masterKey"), "second");
    ASSERT_TRUE(QVKeychainUtils::copyItemRefForService(doc, "masterKey"));

    const QString unicode = QStringLiteral("pässwörd 🔐 日本");
    ASSERT_TRUE(QVKeychainUtils::setPassword(unicode, doc, "syncPassword"));
    EXPECT_EQ(QVKeychainUtils::passwordForService(doc, "syncPassword"), unicode);
    ASSERT_TRUE(QVKeychainUtils::setPassword("", doc, "couchdb-user"));
    EXPECT_EQ(QVKeychainUtils::passwordForService(doc, "couchdb-user"), ""); // empty, not none
    // Needed besides the comparison above, because a null QString equals "" and would pass it too.
    EXPECT_FALSE(QVKeychainUtils::passwordForService(doc, "couchdb-user").isNull());

    // The application identifier and other documents' items outlive a document's removal.
    const QString other = "db-ffffffffffffffffffffffffffffffff";
    ASSERT_TRUE(QVKeychainUtils::setPassword("APP-UUID", QVKeychainUtils::appService,
                                             QVKeychainUtils::appUUIDAccount));
    ASSERT_TRUE(QVKeychainUtils::setPassword("theirs", other, "masterKey"));
    // No "cloudant-user" was stored for this document, so removing an absent item must count as
    // success.
    for (const char* account : {"masterKey", "syncPassword", "couchdb-user", "cloudant-user"})
        EXPECT_TRUE(QVKeychainUtils::removePasswordForService(doc, account)) << account;
    EXPECT_TRUE(QVKeychainUtils::passwordForService(doc, "masterKey").isNull());
    EXPECT_EQ(QVKeychainUtils::passwordForService(other, "masterKey"), "theirs");
    EXPECT_EQ(QVKeychainUtils::passwordForService(QVKeychainUtils::appService,
                                                  QVKeychainUtils::appUUIDAccount),
              "APP-UUID");
}

TEST_P(KeychainItemsTest, DataThatIsNotUtf8ReadsAsNoneAndIsReplacedInPlace)
{
    // Goes to the store directly because the helper takes a QString. The byte 0xFF never occurs in
    // UTF-8, so this value cannot be decoded.
    ASSERT_TRUE(keychain->setPassword("svc", "acct", QByteArray("\xff\xfe", 2)));
    EXPECT_TRUE(QVKeychainUtils::passwordForService("svc", "acct").isNull());
    QVError error;
    // The item exists although it reads as none, so storing must replace it and not fail on a
    // duplicate.
    ASSERT_TRUE(QVKeychainUtils::setPassword("fixed", "svc", "acct", &error))
        << error.description().toStdString();
    EXPECT_EQ(QVKeychainUtils::passwordForService("svc", "acct"), "fixed");
}

// SetUp compares these names as text: "memory" selects the memory store and any other value the
// file store.
INSTANTIATE_TEST_SUITE_P(Stores, KeychainItemsTest, testing::Values("memory", "file"));

TEST(KeychainItemsFileTest, FailureIsReportedAndItemsStayPrivate)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath("keychain.dat");
    qv::Keychain::setDefaultKeychain(qv::Keychain::makeFileKeychain(path));
    ASSERT_TRUE(QVKeychainUtils::setPassword("s", "svc", "acct"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A damaged keychain file is reported, never overwritten with an empty keychain.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{broken");
    file.close();
    QVError error;
    {
        qvtest::ExpectWarning warning("Storing a password failed");
        EXPECT_FALSE(QVKeychainUtils::setPassword("t", "svc", "acct", &error));
    }
    EXPECT_EQ(error.domain(), qv::Keychain::errorDomain);
    // Reads the file again from disk to show that the failed call left the damaged contents as
    // they were.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{broken");
    qv::Keychain::setDefaultKeychain(nullptr);
}

} // namespace
