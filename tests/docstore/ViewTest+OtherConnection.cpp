#include "ViewTest.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"

#include <atomic>
#include <thread>

using docstore::EmitFunction;
using docstore::Query;

namespace {

// The same definition on every connection: a view's index in the file is shared by them.
void defineNames(docstore::View& view, std::function<void()> onMap = {})
{
    view.setDocumentType(QStringLiteral("t"));
    view.setMap(
        [onMap](const QVariantMap& doc, const EmitFunction& emitRow) {
            if (onMap)
                onMap();
            emitRow(doc.value(QStringLiteral("name")), {});
        },
        QStringLiteral("1"));
}

bool putNamed(docstore::Database& on, const QString& id, const QString& type, const QString& name)
{
    auto doc = on.document(id);
    QVariantMap p = doc->properties();
    p.insert(QStringLiteral("type"), type);
    p.insert(QStringLiteral("name"), name);
    return doc->putProperties(p) != nullptr;
}

} // namespace

// An index built on a second connection to the file on its own thread (a store opened without
// its indexes, built off the window's thread) is the index of every connection: this one maps
// only what changed since, and a document written here while the build went on gets its row.
TEST_F(ViewTest, anIndexBuiltOnAnotherConnectionIsTakenUpAndKeepsAWriteMadeMeanwhile)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(putNamed(*db, QStringLiteral("d%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("t"),
                             QStringLiteral("n%1").arg(i, 2, 10, QChar(u'0'))));
    ASSERT_TRUE(putNamed(*db, QStringLiteral("other"), QStringLiteral("u"), QStringLiteral("aaa")));

    auto otherManager = manager->copy();
    std::atomic<bool> mapping = false;
    std::atomic<bool> built = false;
    std::thread builder([&] {
        auto second = otherManager->databaseNamed(QStringLiteral("db-test"));
        ASSERT_TRUE(second);
        second->setExternalChangePollInterval(0);
        auto view = second->view(QStringLiteral("names"));
        defineNames(*view, [&] {
            if (!mapping.exchange(true))
                // Long enough for the write below to start while this build holds the file.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        QVError error;
        EXPECT_TRUE(view->updateIndex(&error)) << error.description().toStdString();
        built = true;
        second.reset();
        otherManager.reset();
    });
    while (!mapping)
        std::this_thread::yield();
    // Written while the other connection is inside its build: it waits for the file, then
    // commits after it.
    ASSERT_TRUE(putNamed(*db, QStringLiteral("late"), QStringLiteral("t"), QStringLiteral("z")));
    builder.join();
    ASSERT_TRUE(built);

    db->checkForExternalChanges();
    auto view = db->view(QStringLiteral("names"));
    defineNames(*view);
    Query query(view);
    const QStringList listed = ids(run(query));
    ASSERT_EQ(listed.size(), 51);
    EXPECT_EQ(listed.at(50), QStringLiteral("late")) << "the write made during the build has its row";
    EXPECT_FALSE(listed.contains(QStringLiteral("other")));
    // Only the document written after the other connection's build was mapped here.
    EXPECT_EQ(view->mapCallCount(), 1);
}

// A build that reads before it takes the write lock lets another connection write while it
// maps: that write makes the build fail rather than wait or miss it, and a build begun again
// maps it too. A build that takes the lock up front is left as it was.
TEST_F(ViewTest, aBuildReadingFirstLetsAnotherConnectionWriteAndStartsAgain)
{
    ASSERT_TRUE(putNamed(*db, QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("Ann")));
    ASSERT_TRUE(putNamed(*db, QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("Bea")));
    auto other = manager->copy();
    auto second = other->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(second);
    bool wroteMeanwhile = false;
    auto view = db->view(QStringLiteral("names"));
    defineNames(*view, [&] {
        if (!std::exchange(wroteMeanwhile, true)) {
            EXPECT_TRUE(putNamed(*second, QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("Cy")))
                << "the other connection waited for the build";
        }
    });
    QVError error;
    EXPECT_FALSE(view->updateIndexReadingFirst(&error)) << "a build over a file changed under it";
    ASSERT_TRUE(wroteMeanwhile);
    db->checkForExternalChanges();
    EXPECT_TRUE(view->updateIndexReadingFirst(&error)) << error.description().toStdString();
    Query query(view);
    QStringList names;
    for (const auto& row : run(query))
        names.append(row.key.toString());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann"), QStringLiteral("Bea"), QStringLiteral("Cy")}));
    other->close();
}
