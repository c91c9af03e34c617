/*
 * Checks that what was committed survives a killed process. The parent test starts this same
 * program as a child limited to the writer test, reads the batch numbers it prints after each
 * commit, kills it once enough have arrived, then opens the package and looks for the documents of
 * each reported batch.
 */
#include "StoreFixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <signal.h>

using namespace docstore;

namespace {
const char* const kWriterEnv = "QV_DOCSTORE_CRASH_WRITER";
}

// Run only as the child of KillDuringWritesLosesNothingCommitted: writes documents for ever,
// printing the number of each committed one.
TEST(CrashChild, Writer)
{
    const QString package = qEnvironmentVariable(kWriterEnv);
    // Without the variable, as in an ordinary run of the whole suite, the endless writer is
    // skipped.
    if (package.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    Manager manager(package);
    auto db = manager.databaseNamed(QStringLiteral("db-crash"));
    ASSERT_TRUE(db);
    const QString filler(400, QLatin1Char('x'));
    for (int i = 0;; ++i) {
        const bool ok = db->inTransaction([&] {
            for (int j = 0; j < 3; ++j) {
                auto doc = db->document(QStringLiteral("doc-%1-%2").arg(i).arg(j));
                if (!doc->putProperties(
                        {{QStringLiteral("n"), i}, {QStringLiteral("fill"), filler}}))
                    return false;
            }
            return true;
        });
        ASSERT_TRUE(ok);
        std::printf("%d\n", i);
        // Standard output is a pipe here and would be buffered; the flush lets the parent see a
        // number soon after its commit.
        std::fflush(stdout);
    }
}

TEST(Crash, KillDuringWritesLosesNothingCommitted)
{
    qvtest::TempDir temp;
    const QString package = temp.packagePath();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kWriterEnv), package);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CrashChild.Writer")});
    ASSERT_TRUE(child.waitForStarted());
    int lastCommitted = -1;
    QByteArray buffer;
    while (lastCommitted < 150 && child.waitForReadyRead(30000)) {
        buffer += child.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            bool ok = false;
            const int n = buffer.left(nl).trimmed().toInt(&ok);
            // Lines of the test framework's own output are not numbers and are passed over.
            if (ok)
                lastCommitted = n;
            buffer.remove(0, nl + 1);
        }
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    // Wait for the child to be gone before its files are opened here.
    child.waitForFinished();
    ASSERT_GE(lastCommitted, 150);

    Manager manager(package);
    auto db = manager.existingDatabaseNamed(QStringLiteral("db-crash"));
    ASSERT_TRUE(db);
    Statement check = db->sql().prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), QStringLiteral("ok"));
    check.reset();
    // The child may have committed further batches whose numbers were not read, so this checks a
    // lower bound.
    for (int i = 0; i <= lastCommitted; ++i)
        for (int j = 0; j < 3; ++j)
            ASSERT_TRUE(db->existingDocument(QStringLiteral("doc-%1-%2").arg(i).arg(j))) << i;
    // Transactions are whole: every document count is a multiple of the batch.
    EXPECT_EQ(db->documentCount() % 3, 0);
    for (const auto& row : db->allDocuments())
        EXPECT_TRUE(db->document(row.documentID)->currentRevision()->isBodyAvailable());
}
