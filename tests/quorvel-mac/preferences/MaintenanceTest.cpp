/*
 * Runs the maintenance pane's compact action on a real document and looks at what it leaves in the
 * store and in the thumbnail cache. Each run goes through compact(), which clicks the button and
 * waits for vacuumFinished. The first test builds a record with values and attachments of a live
 * and a missing field, then compacts without and with purging. The second makes one step fail at a
 * time and checks that the alert names that step and the others still run.
 */
#include "PreferencesFixture.h"

#include "model/QVForm.h"
#include "utilities/QVConstants.h"

#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QFile>
#include <QtTest/QSignalSpy>

class MaintenanceTest : public PreferencesFixture
{
protected:
    QString thumbsPath() const
    {
        return QVConstants::cachesFolderURL().toLocalFile() + QStringLiteral("/qv-thumbs");
    }

    // A failed ASSERT in here ends only this helper, not the test that called it. The picture
    // stays empty, since only its presence matters.
    void makeThumbnail()
    {
        ASSERT_TRUE(QDir().mkpath(thumbsPath()));
        QFile thumb(thumbsPath() + QStringLiteral("/one.png"));
        ASSERT_TRUE(thumb.open(QIODevice::WriteOnly));
    }

    bool compact(PreferencesWindowController* p)
    {
        // The spy is connected before the click, so a finish signalled during the click itself is
        // counted too.
        QSignalSpy finished(p, &PreferencesWindowController::vacuumFinished);
        p->compactButton()->click();
        return waitFor([&] { return finished.size() == 1; });
    }

    // The documents marked deleted, as the store lists them.
    QStringList deletedDocuments()
    {
        QStringList ids;
        // Passing true brings deleted documents into the listing; live rows come along and are
        // filtered out here.
        for (const auto& row : document->couchDatabase()->allDocuments(true))
            if (row.deleted)
                ids << row.documentID;
        return ids;
    }
};

TEST_F(MaintenanceTest, CompactingCleansPurgesOnlyWhenAskedAndClearsTheThumbnails)
{
    // A document without forms still compacts and clears the cache.
    makeThumbnail();
    auto* p = makePrefs();
    ASSERT_TRUE(compact(p));
    EXPECT_TRUE(alerts->requests().isEmpty());
    // The whole folder goes, not just the picture in it.
    EXPECT_FALSE(QFileInfo::exists(thumbsPath()));
    EXPECT_FALSE(p->databaseSizeLabel().isEmpty());
    // The button has to be usable again by the time the finish is signalled, as later runs click
    // it in the same window.
    EXPECT_TRUE(p->compactButton()->isEnabled());

    const QString form = newID(QStringLiteral("frm-"));
    put(form, {{"type", "QVForm"}, {"name", "Docs"}});
    const QString photos = newID(QStringLiteral("fld-"));
    put(photos, {{"type", "QVField"}, {"form", form}, {"name", "Photos"}, {"fieldType", "photo"}, {"sortOrder", 1}});
    // Only an ID is made here and no field document is stored under it, so values kept under it
    // belong to a field that no longer exists.
    const QString gone = newID(QStringLiteral("fld-"));
    const QString record = newID(QStringLiteral("rec-"));
    auto file = [](const char* name) { return QVariantMap{{"filename", name}}; };
    // A record's type is the ID of its form. Of its three values, one belongs to the live field,
    // one to the missing field, and one is the missing field's "-attr" companion.
    put(record, {{"type", form},
                 {"form", form},
                 {"values", QVariantMap{{photos, QVariantList{file("kept.png")}},
                                        {gone, QVariantList{file("old.pdf")}},
                                        {gone + "-attr", "styled"}}}});
    auto db = document->couchDatabase();
    {
        auto revision = db->document(record)->currentRevision()->createRevision();
        // Each attachment's content is simply its own name; the cleaning is judged by which names
        // remain.
        for (const char* name : {"kept.png", "old.pdf"})
            revision->setAttachment(name, "application/octet-stream", name);
        ASSERT_TRUE(revision->save());
    }
    const QString trashed = newID(QStringLiteral("note-"));
    put(trashed, {{"type", "note"}});
    ASSERT_TRUE(db->document(trashed)->deleteDocument());
    // The documents were put straight into the store, so the model is rebuilt to make the new form
    // known.
    document->resetFormsAndCategories();
    document->preloadModelObjects();
    ASSERT_EQ(document->forms().size(), 1);
    ASSERT_TRUE(document->forms().first()->recordsQuery()->run());

    makeThumbnail();
    p = makePrefs();
    EXPECT_FALSE(p->purgeDeletedDocuments()); // never remembered
    ASSERT_TRUE(compact(p));
    EXPECT_TRUE(alerts->requests().isEmpty()) << alerts->requests().value(0).informativeText.toStdString();
    db->checkForExternalChanges();
    QStringList kept = db->document(record)->userProperties().value("values").toMap().keys();
    kept.sort();
    // The missing field's own value goes but its "-attr" entry stays. Both lists are sorted
    // because the order of generated IDs is not fixed.
    QStringList expected{photos, gone + "-attr"};
    expected.sort();
    EXPECT_EQ(kept, expected);
    // Dropping the value also drops its file: old.pdf goes and kept.png stays.
    EXPECT_EQ(db->document(record)->currentRevision()->attachmentNames(), QStringList{"kept.png"});
    // Without purging, compaction leaves the deleted note's entry in the store.
    EXPECT_EQ(deletedDocuments(), QStringList{trashed});
    EXPECT_FALSE(QFileInfo::exists(thumbsPath()));

    p->purgeCheckBox()->click();
    EXPECT_TRUE(p->purgeDeletedDocuments());
    ASSERT_TRUE(compact(p));
    EXPECT_TRUE(deletedDocuments().isEmpty());
    // Purging takes the deleted note only; the live record is still there.
    EXPECT_TRUE(db->existingDocument(record));
}

TEST_F(MaintenanceTest, AFailedStepIsReportedByName)
{
    const struct
    {
        const char* step;
        const char* named;
    } cases[] = {{"cleanup", "removing the values of deleted fields"},
                 {"purge", "purging deleted items"},
                 {"compact", "compacting the store"}};
    auto* p = makePrefs();
    // Without this the purge step would be skipped and its fault could not show.
    p->setPurgeDeletedDocuments(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        alerts->clear();
        makeThumbnail();
        PreferencesWindowController::setMaintenanceFaultForTesting(QString::fromLatin1(c.step));
        // vacuumFinished has to arrive after a failed step too, or this wait would run out.
        ASSERT_TRUE(compact(p));
        ASSERT_EQ(alerts->requests().size(), 1);
        const QString text = alerts->requests().first().informativeText;
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.named))) << text.toStdString();
        for (const auto& other : cases) {
            // With "cleanup" failing, for example, the text may mention neither purging deleted
            // items nor compacting the store.
            if (QLatin1String(other.step) != QLatin1String(c.step)) {
                EXPECT_FALSE(text.contains(QString::fromLatin1(other.named))) << text.toStdString();
            }
        }
        // The rest still ran.
        EXPECT_FALSE(QFileInfo::exists(thumbsPath()));
    }
}
