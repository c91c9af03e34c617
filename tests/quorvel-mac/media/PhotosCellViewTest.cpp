/*
 * Checks the photo row in its strip form: which entries it shows, how previews are made and
 * cached, and what drops, menus and clicks lead to. Records are filled with generated pictures and
 * given to one view shared through the fixture, whose requests end up as text in a log. Previews
 * are read back through the file URLs that the view adds to its shown items, while the stored
 * entries are compared to prove they stay untouched. Click timing runs on a hand-driven clock, so
 * the double-click wait is stepped over rather than slept through. A last test covers the naming
 * of preview files.
 */
#include "../recordlist/RecordListFixture.h"

#include "DarkPalette.h"
#include "media/PhotoThumbnails.h"
#include "media/QVMediaPreviewView.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/QVPhotosCellView.h"

#include "foundation/Scheduler.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageWriter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// The format can be chosen so that a photo attached as image/jpeg really holds JPEG bytes.
QByteArray photosCellPicture(QSize size, QColor colour, const char* format = "png")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return data;
}

// Both ways of receiving files write the same "drop name" line, without the folder, so a test need
// not care which one the view uses for a drop.
class PhotosCellLog : public QVPhotosCellViewDelegate
{
public:
    void didTapSelectPhoto(QWidget*) override {}
    void didTapCamera(QWidget*) override {}
    void didTapContinuityCamera(QWidget*) override {}
    void didTapSortAscending(QWidget*) override {}
    void didTapSortDescending(QWidget*) override {}
    void didTapShowInFinder(QWidget*) override {}
    void didTapExportPhoto(QWidget*, int index) override { log << QStringLiteral("export %1").arg(index); }
    void didTapQuickLookPhoto(QWidget*, int index) override { log << QStringLiteral("look %1").arg(index); }
    void didTapDeletePhoto(QWidget*, int) override {}
    void dropComplete(const QString& path, const QImage&) override
    {
        log << QStringLiteral("drop %1").arg(QFileInfo(path).fileName());
    }
    void addPhotoFiles(const QStringList& paths) override
    {
        for (const QString& path : paths)
            log << QStringLiteral("drop %1").arg(QFileInfo(path).fileName());
    }
    bool canUseCamera() const override { return false; }
    QStringList log;
};

} // namespace

class PhotosCellView : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
        view.setDelegateController(&log);
        view.setDatabaseDocument(document);
        view.resize(520, 320);
    }

    // An index past the end gives an empty map, not an error, so a check that a key is absent
    // would also pass for a missing entry.
    QVariantMap entry(const std::shared_ptr<QVFormEntry>& r, int index)
    {
        return QVPhotoStorage::photoEntries(r->valueForField(photos)).value(index).toMap();
    }

    std::shared_ptr<QVField> photos;
    // Kept ahead of the view: members are destroyed in reverse order, so the view goes first and
    // its delegate pointer stays valid until then.
    PhotosCellLog log;
    QVPhotosCellView view;
};

TEST_F(PhotosCellView, RebuildShowsWithoutWritingAndMakesPreviewsOffTheMainThread)
{
    // Nothing to show: the hint, and an empty strip.
    for (const QVariant& value : {QVariant(12), QVariant(QVariantList{})}) {
        auto r = record({});
        r->setValue(value, photos);
        view.setRecord(r, photos);
        EXPECT_FALSE(view.dropPhotosPlaceholderLabel()->isHidden());
        EXPECT_TRUE(view.mediaPreviewView()->imageItems().isEmpty());
    }

    // Names listed twice show once: the later goes when the first has a digest, else the
    // first. The stored value keeps both until the user edits it.
    struct Dup
    {
        QVariantList value;
        QStringList shown;
    };
    const QVariantMap withDigest{{"filename", "a.png"}, {"digest", "sha1-x"}};
    const QVariantMap bare{{"filename", "a.png"}};
    const QVariantMap other{{"filename", "b.png"}};
    // In the first case the bare a.png at the end goes, leaving a, b. In the second the bare one
    // at the front goes, so the survivor is the last entry and the order becomes b, a.
    for (const Dup& d : {Dup{{withDigest, other, bare}, {"a.png", "b.png"}},
                         Dup{{bare, other, withDigest}, {"b.png", "a.png"}}}) {
        auto r = record({});
        r->setValue(d.value, photos);
        ASSERT_TRUE(r->save());
        const QString revision = r->revisionID();
        view.setRecord(r, photos);
        QStringList names;
        for (const QVariant& item : view.mediaPreviewView()->imageItems())
            names << QVPhotoStorage::entryName(item);
        // Two names are shown while the next check still finds all three stored entries, so
        // duplicates are dropped from the display alone.
        EXPECT_EQ(names, d.shown);
        EXPECT_EQ(r->valueForField(photos).toList(), d.value);
        EXPECT_EQ(r->revisionID(), revision);
    }

    // Sizes, types and the store's content.
    auto r = record({});
    r->setAttachment(QStringLiteral("wide.png"), QStringLiteral("image/png"), photosCellPicture({1200, 800}, Qt::red));
    r->setAttachment(QStringLiteral("small.jpg"), QStringLiteral("image/jpeg"), photosCellPicture({300, 200}, Qt::blue, "jpeg"));
    r->setAttachment(QStringLiteral("dot.gif"), QStringLiteral("image/gif"),
                     QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"));
    r->setAttachment(QStringLiteral("gone.png"), QStringLiteral("image/png"), photosCellPicture({40, 30}, Qt::green));
    // The order matters: attach, save so that the content reaches the store, read the digest while
    // the attachment can still be asked for it, and only then detach.
    ASSERT_TRUE(r->save());
    const QString goneDigest = r->attachmentDigest(QStringLiteral("gone.png"));
    r->removeAttachment(QStringLiteral("gone.png"));
    // The first three entries have just a name and are found through their attachments. The last
    // has none left, so its own digest is what leads to the content.
    r->setValue(QVariantList{QVariantMap{{"filename", "wide.png"}}, QVariantMap{{"filename", "small.jpg"}},
                             QVariantMap{{"filename", "dot.gif"}},
                             QVariantMap{{"filename", "gone.png"}, {"digest", goneDigest}, {"mimetype", "image/png"}}},
                photos);
    ASSERT_TRUE(r->save());
    const QString revision = r->revisionID();
    const QVariant stored = r->valueForField(photos);
    view.setRecord(r, photos);
    // The store still holds the detached photo's content: its preview is made from it, and
    // the record is left as it is.
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("gone.png")));
    EXPECT_EQ(view.mediaPreviewView()->imageItems().size(), 4);
    // Previews come back later, on the main queue; the entries they were made for stay as
    // stored, without a size or type of their own.
    EXPECT_TRUE(waitFor([&] {
        const QVariantList shown = view.mediaPreviewView()->imageItems();
        return shown.size() == 4 && shown.value(3).toMap().contains(QStringLiteral("fileURL"));
    }));
    drainEvents();
    EXPECT_EQ(r->revisionID(), revision);
    EXPECT_EQ(r->valueForField(photos), stored);
    // The entry was stored with a name alone. Making its preview meant learning its size, which
    // must not leak back into the record.
    EXPECT_FALSE(entry(r, 0).contains(QStringLiteral("dimensions")));
    const QVariantList items = view.mediaPreviewView()->imageItems();
    const QImage widePreview(items.value(0).toMap().value("fileURL").toUrl().toLocalFile());
    // 1200 × 800 is reduced to a third: 800 / 3 is 266.67, cut to 266. The 300 × 200 photo below
    // is small enough to keep its size.
    EXPECT_EQ(widePreview.size(), QSize(400, 266));
    EXPECT_EQ(QImage(items.value(1).toMap().value("fileURL").toUrl().toLocalFile()).size(), QSize(300, 200));
    const QString gifPreview = items.value(2).toMap().value("fileURL").toUrl().toLocalFile();
    // A GIF gets its preview as a PNG file, so the extension follows the preview's format and not
    // the photo's.
    EXPECT_TRUE(gifPreview.endsWith(QStringLiteral(".png"))) << gifPreview.toStdString();
    // A digest may contain a slash, which would split a file name into folders, so it becomes an
    // underscore: "sha1-a/b" is looked for as "sha1-a_b".
    EXPECT_TRUE(gifPreview.contains(r->attachmentDigest(QStringLiteral("dot.gif")).replace(u'/', u'_')));

    // A warm cache shows every preview at once and decodes nothing.
    view.setRecord(r, photos);
    // Checked straight after setRecord, with no wait or event handling between, so a preview that
    // had to be made in the background would be missing here.
    for (const QVariant& item : view.mediaPreviewView()->imageItems())
        EXPECT_TRUE(item.toMap().contains(QStringLiteral("fileURL")));
    saveLightAndDarkScreenshots(&view, QStringLiteral("photos-cell-four"));
}

TEST_F(PhotosCellView, DropsMenusAndTheBrowser)
{
    auto r = record({});
    r->setAttachment(QStringLiteral("a.png"), QStringLiteral("image/png"), photosCellPicture({60, 40}, Qt::red));
    r->setValue(QVariantList{QVariantMap{{"filename", "a.png"}}}, photos);
    ASSERT_TRUE(r->save());
    view.setRecord(r, photos);
    view.show();
    drainEvents();

    // A file already listed is not added again; a new one is, once.
    const QString folder = temp.filePath(QStringLiteral("drops"));
    QDir().mkpath(folder);
    for (const char* name : {"a.png", "b.png"}) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(photosCellPicture({20, 20}, Qt::blue));
    }
    // Of three paths one line is expected: a.png is already listed and the second b.png repeats
    // the first. The dropped a.png has other content than the attached one, so it is the name that
    // counts.
    view.didDragFilenames({QDir(folder).filePath("a.png"), QDir(folder).filePath("b.png"), QDir(folder).filePath("b.png")}, false);
    EXPECT_EQ(log.log, QStringList{QStringLiteral("drop b.png")});

    // A tile's menu offers Quick Look and Export… for that photo.
    std::unique_ptr<QMenu> menu(view.makeMenuForPhoto(0));
    auto* look = menu->findChild<QAction*>(QStringLiteral("quickLookAction"));
    auto* save = menu->findChild<QAction*>(QStringLiteral("exportPhotoAction"));
    ASSERT_TRUE(look && save);
    look->trigger();
    save->trigger();
    // Skips the first line, "drop b.png", left by the drop above.
    EXPECT_EQ(log.log.mid(1), (QStringList{"look 0", "export 0"}));

    // A double click on a tile is a quick look alone: the browser its first click asked for
    // does not open once the time for a double click has passed.
    auto* tile = view.mediaPreviewView()->mediumViews()[0];
    ASSERT_TRUE(tile && tile->isVisible());
    // Looks for the browser among all top-level windows by object name. Hidden ones are left out,
    // because a closed window may stay in that list until it is deleted.
    const auto browsers = [] {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"QVMediaBrowserWindow" && w->isVisible())
                found << w;
        return found;
    };
    {
        // Time moves here only through advance(). The block limits the override, so the checks
        // after it run without this clock.
        qv::ManualScheduler clock;
        qv::SchedulerOverride useClock(clock);
        log.log.clear();
        // The tile's geometry is in its parent's coordinates, so its centre is used for a click
        // sent to the preview view, not to the tile itself.
        QTest::mouseDClick(view.mediaPreviewView(), Qt::LeftButton, {}, tile->geometry().center());
        // One millisecond past the limit: with an interval of 400 the clock moves 401, so a
        // browser still waiting from the first click would open now.
        clock.advance(std::chrono::milliseconds(QApplication::doubleClickInterval() + 1));
        drainEvents();
        EXPECT_EQ(log.log, QStringList{QStringLiteral("look 0")});
        EXPECT_TRUE(browsers().isEmpty()) << "one window: the quick look";
        // A single click opens the browser once that time has passed.
        QTest::mouseClick(view.mediaPreviewView(), Qt::LeftButton, {}, tile->geometry().center());
        // Nothing may open yet, since a second click could still turn this one into a quick look.
        EXPECT_TRUE(browsers().isEmpty());
        clock.advance(std::chrono::milliseconds(QApplication::doubleClickInterval() + 1));
        drainEvents();
        ASSERT_EQ(browsers().size(), 1);
        browsers().first()->close();
        drainEvents();
    }

    // A click opens the browser; a second one raises it.
    view.openBrowserAtIndex(0);
    view.openBrowserAtIndex(0);
    drainEvents();
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"QVMediaBrowserWindow" && w->isVisible())
            windows << w;
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first()->windowTitle(), QStringLiteral("a.png"));
    windows.first()->close();
    drainEvents();
}

// The type picks the extension: image/png gives .png and image/jpeg gives .jpg. An empty type
// falls back to .jpg, so an entry without a stored type still gets a usable name.
TEST(PhotoThumbnailNames, DigestAndType)
{
    EXPECT_EQ(PhotoThumbnails::thumbnailName("sha1-x", "image/jpeg"), QStringLiteral("sha1-x.jpg"));
    EXPECT_EQ(PhotoThumbnails::thumbnailName("sha1-x", "image/png"), QStringLiteral("sha1-x.png"));
    EXPECT_EQ(PhotoThumbnails::thumbnailName("sha1-x", QString()), QStringLiteral("sha1-x.jpg"));
}
