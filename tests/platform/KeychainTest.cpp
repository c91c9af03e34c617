/*
 * Runs one set of store, replace, read and delete checks against several keychain backends, then
 * checks what is special to the file store and the default. The test parameter supplies a factory;
 * SetUp builds the keychain from it, and TearDown removes the account and service pairs the suite
 * uses, since a backend may outlive the process. The file tests also go around the keychain and
 * look at the file's mode and bytes directly.
 */
#include "keychain/Keychain.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <string_view>

#include <sys/stat.h>

using qv::Keychain;

namespace {

// One suite for every backend: the memory and file stores always, the Secret Service only
// when one answers on the session bus (under a schema of the tests' own, cleaned up after).
struct Backend
{
    const char* name;
    std::function<std::shared_ptr<Keychain>(const qvtest::TempDir&)> make;
};

class KeychainBackendTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        keychain = GetParam().make(dir);
        // Under the test run the Secret Service is started for these tests: missing, it fails.
        if (!keychain && std::string_view(GetParam().name) == "secretService" &&
            qgetenv("QV_SESSION_BUS") == "required")
            FAIL() << "the Secret Service of the test run does not answer";
        // FAIL() returns from SetUp, so a required but missing service is reported as a failure
        // and does not get here to be skipped.
        if (!keychain)
            GTEST_SKIP() << GetParam().name << " is not available here";
    }
    // GoogleTest calls this even after SetUp failed or skipped, hence the null check. Keep the
    // lists in step with the tests: an item under a new account or service name would otherwise
    // stay behind in a real Secret Service.
    void TearDown() override
    {
        if (keychain)
            for (const QString& account : {QStringLiteral("a"), QStringLiteral("b")})
                for (const QString& service : {QStringLiteral("svc-1"), QStringLiteral("svc-2")})
                    keychain->removePassword(service, account);
    }

    qvtest::TempDir dir;
    std::shared_ptr<Keychain> keychain;
};

TEST_P(KeychainBackendTest, AddReplaceReadAndDelete)
{
    QVError error;
    // An absent item is an ordinary answer: no value, and the error stays unset.
    EXPECT_FALSE(keychain->password("svc-1", "a", &error));
    EXPECT_FALSE(error.isSet()) << error.description().toStdString();

    ASSERT_TRUE(keychain->setPassword("svc-1", "a", "first", &error))
        << error.description().toStdString();
    ASSERT_TRUE(keychain->setPassword("svc-1", "b", "other account", &error));
    ASSERT_TRUE(keychain->setPassword("svc-2", "a", "other service", &error));
    EXPECT_EQ(keychain->password("svc-1", "a").value_or("<none>"), "first");

    // Replacing keeps one item per pair and leaves its neighbours alone.
    ASSERT_TRUE(keychain->setPassword("svc-1", "a", "second", &error));
    EXPECT_EQ(keychain->password("svc-1", "a").value_or("<none>"), "second");
    EXPECT_EQ(keychain->password("svc-1", "b").value_or("<none>"), "other account");
    EXPECT_EQ(keychain->password("svc-2", "a").value_or("<none>"), "other service");

    bool removed = false;
    ASSERT_TRUE(keychain->removePassword("svc-1", "a", &removed, &error));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(keychain->password("svc-1", "a"));
    EXPECT_EQ(keychain->password("svc-1", "b").value_or("<none>"), "other account");

    // Removing what is not there succeeds and says so.
    ASSERT_TRUE(keychain->removePassword("svc-1", "a", &removed, &error));
    EXPECT_FALSE(removed);
}

TEST_P(KeychainBackendTest, SecretsAreKeptByteForByte)
{
    // The explicit length of 4 keeps the zero byte inside the secret and the 0xff after it, which
    // is not valid UTF-8. The empty array must come back as a value, distinct from no item at all.
    const QByteArray secrets[] = {QStringLiteral("Grüße 🔑 naïve").toUtf8(),
                                  QByteArray("a\0b\xff", 4), QByteArray()};
    for (const QByteArray& secret : secrets) {
        ASSERT_TRUE(keychain->setPassword("svc-1", "a", secret));
        const auto read = keychain->password("svc-1", "a");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, secret);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, KeychainBackendTest,
    testing::Values(Backend{"memory",
                            [](const qvtest::TempDir&) { return Keychain::makeMemoryKeychain(); }},
                    Backend{"file",
                            [](const qvtest::TempDir& dir) {
                                // The sub directory is not created here, so the store has to make
                                // it itself.
                                return Keychain::makeFileKeychain(dir.filePath("sub/keychain.dat"));
                            }},
                    Backend{"secretService",
                            [](const qvtest::TempDir&) {
                                return Keychain::makeSecretServiceKeychain(
                                    nullptr, "com.quorvel.tests.password");
                            }}),
    [](const testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

mode_t modeOf(const QString& path)
{
    struct stat info;
    // The 0 for a failed stat cannot equal 0600 or 0700, so a missing file fails the check.
    // Masking with 0777 drops the file type bits.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(FileKeychainTest, FileIsPrivateAndSharedBetweenInstances)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath("config/keychain.dat");
    auto first = Keychain::makeFileKeychain(path);
    ASSERT_TRUE(first->setPassword("db-1", "masterKey", "s3cret"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.filePath("config")), 0700u);

    // A second instance (another process, in effect) sees and replaces the same item.
    auto second = Keychain::makeFileKeychain(path);
    EXPECT_EQ(second->password("db-1", "masterKey").value_or("<none>"), "s3cret");
    ASSERT_TRUE(second->setPassword("db-1", "masterKey", "changed"));
    // The first instance wrote "s3cret" itself, so it has to look at the file again rather than
    // answer from what it remembers.
    EXPECT_EQ(first->password("db-1", "masterKey").value_or("<none>"), "changed");
    EXPECT_EQ(modeOf(path), 0600u);

    // A file opened up by someone else is closed again on the next use.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_TRUE(first->password("db-1", "masterKey"));
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(FileKeychainTest, DamagedFileIsReportedAndKept)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath("keychain.dat");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a keychain");
    file.close();

    auto keychain = Keychain::makeFileKeychain(path);
    QVError error;
    EXPECT_FALSE(keychain->password("s", "a", &error));
    EXPECT_EQ(error.code(), Keychain::Damaged);
    // Cleared so that the next check cannot pass on the code left by the read.
    error = {};
    EXPECT_FALSE(keychain->setPassword("s", "a", "x", &error));
    EXPECT_EQ(error.code(), Keychain::Damaged);
    // A write that started a fresh store over the damaged file would destroy what might still be
    // recovered, so the bytes must be unchanged.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not a keychain");
}

TEST(DefaultKeychainTest, MemoryStoreUnderTests)
{
    EXPECT_EQ(Keychain::defaultKeychain()->backendName(), "memory");
    // Compares pointers: repeated calls share one store.
    EXPECT_EQ(Keychain::defaultKeychain(), Keychain::defaultKeychain());
}

} // namespace
