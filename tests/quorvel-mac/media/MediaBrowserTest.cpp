/*
 * Tests the photo browser of a record's photo field, from the zoom arithmetic to whole windows.
 * Most tests store a record with small generated pictures, open a browser over it, act as a user
 * would, and compare three places: the browser's items, the entries stored in the database and the
 * record's attachments. Entries and attachments are kept apart, since two fields may list one
 * attachment. Alerts and file choosers are answered from queues filled before the action.
 * Notifications about changed photos are posted later, so events are drained before they are
 * counted.
 */
#include "../recordlist/RecordListFixture.h"

#include "DarkPalette.h"
#include "media/MediaBrowserItems.h"
#include "media/MediaZoom.h"
#include "media/PhotoPreviewWindowController.h"
#include "media/QVMediaViewController.h"
#include "media/QVMediaWindowController.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/PhotoCellController.h"
#include "utilities/ImageScaling.h"

#include "docstore/Database.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtGui/QImageWriter>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

namespace {

// Makes a picture of one colour and returns it encoded, without touching the disk. The buffer has
// to be open before the writer uses it. The format name must suit the file name a test gives the
// bytes.
QByteArray mediaBrowserPicture(QSize size, QColor colour, const char* format = "png")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return data;
}

// Keeps the order of the items, so comparing the result checks the sequence as well as the names.
QStringList mediaBrowserNames(const QVariantList& items)
{
    QStringList names;
    for (const QVariant& item : items)
        names << MediaBrowserItems::nameOf(item);
    return names;
}

} // namespace

// Holds every browser opened by browserFor() until the test ends and numbers the files written for
// it.
class MediaBrowser : public RecordListFixture
{
protected:
    // Views are closed before their controllers are released, and view() is asked just where one
    // was loaded. The viewer factory is set on the class, so it is cleared for the next test.
    // Events still waiting run before the base fixture takes its part down.
    void TearDown() override
    {
        for (auto& browser : browsers)
            if (browser->isViewLoaded())
                browser->view()->close();
        browsers.clear();
        FormEntryListViewController::setMediaViewerFactory({});
        drainEvents();
        RecordListFixture::TearDown();
    }

    QUrl writeFile(const QString& name, const QByteArray& data)
    {
        // Each call gets a folder of its own, such as in/1/photo.jpg and then in/2/photo.jpg, so
        // two files may share a name without one replacing the other. The content is complete once
        // the function returns, because leaving it closes the file.
        const QString path = temp.filePath(QStringLiteral("in/%1/").arg(++fileCount) + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return QUrl::fromLocalFile(path);
    }

    // A browser over `r`'s `f`, shown in a window of its own.
    std::shared_ptr<QVMediaViewController> browserFor(const std::shared_ptr<QVFormEntry>& r,
                                                      const std::shared_ptr<QVField>& f)
    {
        // Document, record and field are set before the items, which are computed from the same
        // three. The view is shown and the events drained, so a test starts with a browser that
        // has been laid out. The list keeps it alive even if the caller drops the pointer.
        auto browser = std::make_shared<QVMediaViewController>();
        browser->setDatabaseDocument(document);
        browser->setRecord(r);
        browser->setField(f);
        browser->setImageItems(QVMediaViewController::imageItemsForRecord(document, r, f));
        browser->view()->resize(700, 560);
        browser->view()->show();
        drainEvents();
        browsers.append(browser);
        return browser;
    }

    // A record whose field lists `names` (first newest), each stored as a small picture.
    std::shared_ptr<QVFormEntry> recordWithPhotos(const std::shared_ptr<QVField>& f, const QStringList& names)
    {
        auto r = record({});
        QVariantList value;
        const QList<QColor> colours{Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow};
        // Widths grow by 10, so the first picture is 60×40 and the second 70×40. Together with the
        // changing colours this gives the photos different bytes, and a test can tell whose
        // content an attachment holds.
        for (int i = 0; i < names.size(); ++i) {
            const QByteArray data = mediaBrowserPicture({60 + 10 * i, 40}, colours[i % colours.size()]);
            r->setAttachment(names[i], QStringLiteral("image/png"), data);
            value << QVariantMap{{QStringLiteral("filename"), names[i]},
                                 {QStringLiteral("mimetype"), QStringLiteral("image/png")},
                                 {QStringLiteral("dimensions"), QStringLiteral("{%1, 40}").arg(60 + 10 * i)}};
        }
        r->setValue(value, f);
        EXPECT_TRUE(r->save());
        return r;
    }

    QStringList storedNames(const std::shared_ptr<QVFormEntry>& r, const std::shared_ptr<QVField>& f)
    {
        // Reads the document from the database and not the record in memory, so a change that was
        // not saved does not show up. The path is the "values" map, then the field's ID.
        const QVariant stored = document->currentDatabase()->document(r->documentID())->userProperties()
                                    .value(QStringLiteral("values")).toMap().value(f->documentID());
        return mediaBrowserNames(QVPhotoStorage::photoEntries(stored));
    }

    QList<std::shared_ptr<QVMediaViewController>> browsers;
    int fileCount = 0;
};

TEST(MediaZoomSteps, StepsFitAndPlaceholder)
{
    struct Case { double from; bool in; double expected; };
    // From 1.0 and from 5.8 a step is 0.2. The range ends at 6.0, which 5.95 reaches too, and at
    // 0.05, where a step down from 0.14 stops. From that lowest value a step up goes to 0.1 and
    // not to 0.25.
    const Case cases[] = {{5.95, true, 6.0}, {5.8, true, 6.0}, {0.14, false, 0.05}, {0.05, true, 0.1}, {1.0, true, 1.2},
                          {1.0, false, 0.8}};
    for (const Case& c : cases)
        EXPECT_NEAR(c.in ? MediaZoom::zoomedIn(c.from) : MediaZoom::zoomedOut(c.from), c.expected, 1e-9)
            << c.from << (c.in ? " in" : " out");
    // Fit: the narrower room decides, 20 points kept free; a clip with no room uses the view.
    EXPECT_NEAR(MediaZoom::fitFactor({2000, 1000}, {1020, 1020}, {}), 0.5, 1e-9);
    // The room of 1020 less 20 leaves 1000, and 1000 / 2000 gives 0.5 whichever side is the long
    // one.
    EXPECT_NEAR(MediaZoom::fitFactor({1000, 2000}, {1020, 1020}, {}), 0.5, 1e-9);
    // A clip of 10 has nothing left after the 20 points, so the view's 420 is used in full: 420 /
    // 100 is 4.2, with no margin taken off.
    EXPECT_NEAR(MediaZoom::fitFactor({100, 100}, {10, 10}, {420, 420}), 4.2, 1e-9);
    // An exact match counts as fitting, and one pixel more does not. A picture without a size
    // cannot be shown whatever factor comes out.
    EXPECT_TRUE(MediaZoom::fitsActualSize({300, 200}, {300, 200}));
    EXPECT_FALSE(MediaZoom::fitsActualSize({301, 200}, {300, 200}));
    EXPECT_FALSE(MediaZoom::isShowable(MediaZoom::fitFactor({0, 0}, {100, 100}, {}), {0, 0}));
}

TEST_F(MediaBrowser, AddingNamesReducesAndSelectsTheNewestPhoto)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    struct Case { QStringList existing; QString file; QString stored; };
    // The number is counted from 1 and takes the first free one. A number already in the name is
    // dropped first, so a second "photo-5.jpg" becomes "photo-1.jpg" and not "photo-5-1.jpg". A
    // leading underscore is removed.
    const Case cases[] = {
        {{}, QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
        {{QStringLiteral("photo.jpg")}, QStringLiteral("photo.jpg"), QStringLiteral("photo-1.jpg")},
        {{QStringLiteral("photo.jpg"), QStringLiteral("photo-1.jpg")}, QStringLiteral("photo.jpg"), QStringLiteral("photo-2.jpg")},
        {{QStringLiteral("photo-5.jpg")}, QStringLiteral("photo-5.jpg"), QStringLiteral("photo-1.jpg")},
        {{}, QStringLiteral("_scan.png"), QStringLiteral("scan.png")},
        // Unique before the underscores went, taken after: must not replace photo.jpg.
        {{QStringLiteral("photo.jpg")}, QStringLiteral("_photo.jpg"), QStringLiteral("photo-1.jpg")},
    };
    for (const Case& c : cases) {
        auto r = recordWithPhotos(photos, c.existing);
        auto browser = browserFor(r, photos);
        // Read before the new photo is saved, so the comparison below shows whether an earlier
        // photo.jpg lost its content to the newcomer.
        const QByteArray existingContent = r->attachmentContent(QStringLiteral("photo.jpg"));
        const char* format = c.file.endsWith(u".png") ? "png" : "jpeg";
        ASSERT_TRUE(browser->savePhotoAtUrl(writeFile(c.file, mediaBrowserPicture({30, 20}, Qt::cyan, format))));
        EXPECT_EQ(mediaBrowserNames(browser->imageItems()).value(0), c.stored) << c.file.toStdString();
        EXPECT_EQ(storedNames(r, photos).value(0), c.stored);
        EXPECT_EQ(r->attachmentContent(QStringLiteral("photo.jpg")), c.existing.contains(QStringLiteral("photo.jpg"))
                                                                        ? existingContent
                                                                        : r->attachmentContent(QStringLiteral("photo.jpg")));
        EXPECT_EQ(browser->selectedRows(), QList<int>{0});
        EXPECT_EQ(browser->selectedItem().value(QStringLiteral("filename")).toString(), c.stored);
        // The browser's item carries the address of a file that exists, for showing it. That
        // address belongs to this run and must not get into the value stored in the record.
        const QVariantMap item = browser->imageItems().value(0).toMap();
        EXPECT_TRUE(QFileInfo::exists(item.value(QStringLiteral("fileURL")).toUrl().toLocalFile()));
        EXPECT_FALSE(r->valueForField(photos).toList().value(0).toMap().contains(QStringLiteral("fileURL")));
    }

    // A width of 1000 reduces a photo only when both of its sides exceed it.
    photos->setValueForKey(QStringLiteral("photoWidth"), 1000);
    struct Sized { QSize size; QString dimensions; int width; };
    // 3000×2000 becomes 1000 wide, and the height 666.67 is cut to 666. 3000×800 stays as it is,
    // because 800 does not exceed 1000. The width of the stored picture is checked too, as the
    // entry's text alone could differ from the content.
    for (const Sized& s : {Sized{{3000, 2000}, QStringLiteral("{1000, 666}"), 1000},
                           Sized{{3000, 800}, QStringLiteral("{3000, 800}"), 3000}}) {
        auto r = record({});
        auto browser = browserFor(r, photos);
        ASSERT_TRUE(browser->savePhotoAtUrl(writeFile(QStringLiteral("big.png"), mediaBrowserPicture(s.size, Qt::gray))));
        EXPECT_EQ(r->valueForField(photos).toList().value(0).toMap().value(QStringLiteral("dimensions")).toString(),
                  s.dimensions);
        EXPECT_EQ(QImage::fromData(r->attachmentContent(QStringLiteral("big.png"))).width(), s.width);
    }
}

TEST_F(MediaBrowser, DeletingAsksSelectsNeighbourAndKeepsSharedAttachments)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto more = field(QStringLiteral("photo"), QStringLiteral("More"));
    const QStringList names{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")};
    struct Case { int row; QStringList left; QString selected; };
    // Deleting row 0 selects the photo that moves up into its place. Deleting the last row leaves
    // none below, so the selection goes to the one above; both cases end on b.png.
    for (const Case& c : {Case{0, {"b.png", "c.png"}, "b.png"}, Case{2, {"a.png", "b.png"}, "b.png"}}) {
        auto r = recordWithPhotos(photos, names);
        auto browser = browserFor(r, photos);
        browser->selectRows({c.row});
        browser->deletePhoto();
        EXPECT_EQ(mediaBrowserNames(browser->imageItems()), c.left);
        EXPECT_EQ(storedNames(r, photos), c.left);
        EXPECT_EQ(browser->selectedItem().value(QStringLiteral("filename")).toString(), c.selected);
        EXPECT_FALSE(r->hasAttachment(names[c.row]));
    }

    // A name the other photo field lists too keeps its attachment.
    auto r = recordWithPhotos(photos, names);
    // The second field lists a.png without an attachment of its own: both fields point to the one
    // stored under that name.
    r->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("a.png")}}}, more);
    ASSERT_TRUE(r->save());
    auto browser = browserFor(r, photos);
    browser->selectRows({0});
    int changes = 0;
    qv::NotificationCenter::defaultCenter().addObserver(&observer, QVPhotosChangedNotification, document.get(),
                                                        [&](const qv::Notification&) { ++changes; });
    // Cancel with the box ticked: nothing deleted, nothing remembered.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn + 1, true, {}});
    browser->deleteBackward();
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Delete Photo?"));
    EXPECT_EQ(browser->imageItems().size(), 3);
    EXPECT_FALSE(document->documentDefaults()->boolForKey(QStringLiteral("DeletePhotosAlertSuppress")));
    // The first button confirms. With the box ticked, the answer is also remembered in the
    // document's settings, which the cancelled round above did not do.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    browser->deleteBackward();
    EXPECT_EQ(storedNames(r, photos), (QStringList{"b.png", "c.png"}));
    EXPECT_TRUE(r->hasAttachment(QStringLiteral("a.png")));
    EXPECT_TRUE(document->documentDefaults()->boolForKey(QStringLiteral("DeletePhotosAlertSuppress")));
    EXPECT_EQ(changes, 0) << "posted later, on the main queue";
    drainEvents();
    EXPECT_EQ(changes, 1);
    // Suppressed now: the next delete does not ask.
    const auto asked = alerts->requests().size();
    // After a.png went, b.png is selected, so this call removes it without a question and leaves
    // c.png.
    browser->deleteBackward();
    EXPECT_EQ(alerts->requests().size(), asked);
    EXPECT_EQ(storedNames(r, photos), QStringList{"c.png"});
    // The callback holds a reference to a local counter, so it must be gone before the test
    // returns.
    qv::NotificationCenter::defaultCenter().removeObserver(&observer, QVPhotosChangedNotification);

    // A name a file field lists keeps its attachment too.
    auto papers = field(QStringLiteral("file"), QStringLiteral("Papers"));
    // The same rule across kinds of field: the photo leaves its own field's list, but the
    // attachment stays for the file field that names it too.
    auto listed = recordWithPhotos(photos, {QStringLiteral("d.png")});
    listed->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("d.png")}}}, papers);
    ASSERT_TRUE(listed->save());
    auto other = browserFor(listed, photos);
    other->selectRows({0});
    other->deletePhoto();
    EXPECT_TRUE(storedNames(listed, photos).isEmpty());
    EXPECT_TRUE(listed->hasAttachment(QStringLiteral("d.png")));
}

TEST_F(MediaBrowser, RenamingSortingAndSearching)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    // The names are chosen for the sort and the search: 10 stands before 9 when characters are
    // compared, and one name has an accent.
    auto r = recordWithPhotos(photos, {QStringLiteral("beach 10.png"), QStringLiteral("Café.png"), QStringLiteral("beach 9.png")});
    auto browser = browserFor(r, photos);
    QLineEdit title;
    browser->setTitleField(&title);
    browser->selectRows({1});
    const QByteArray content = r->attachmentContent(QStringLiteral("Café.png"));

    struct Case { QString typed; QString expected; bool alerted; };
    // The cases run one after another on the same photo. The first three leave it as Café.png, so
    // the last one starts from that name. An unchanged or empty name is passed over silently; a
    // name already taken raises an alert.
    const Case cases[] = {{QStringLiteral("Café.png"), QStringLiteral("Café.png"), false},
                          {QString(), QStringLiteral("Café.png"), false},
                          // Another photo's name would replace that photo's content.
                          {QStringLiteral("beach 9.png"), QStringLiteral("Café.png"), true},
                          {QStringLiteral("Coffee.png"), QStringLiteral("Coffee.png"), false}};
    for (const Case& c : cases) {
        const auto before = alerts->requests().size();
        // Opens the title for typing, and performRename() closes it again whether the name was
        // taken over or refused.
        browser->renamePhoto();
        EXPECT_FALSE(title.isReadOnly());
        title.setText(c.typed);
        browser->performRename();
        EXPECT_TRUE(title.isReadOnly());
        EXPECT_EQ(browser->selectedItem().value(QStringLiteral("filename")).toString(), c.expected) << c.typed.toStdString();
        EXPECT_EQ(alerts->requests().size() > before, c.alerted);
    }
    // A rename moves the content: the new name has the old bytes, and the old name is gone. The
    // photo whose name was refused still has bytes of its own.
    EXPECT_EQ(r->attachmentContent(QStringLiteral("Coffee.png")), content);
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("Café.png")));
    EXPECT_NE(r->attachmentContent(QStringLiteral("beach 9.png")), content);
    EXPECT_EQ(storedNames(r, photos), (QStringList{"beach 10.png", "Coffee.png", "beach 9.png"}));

    // Numbers inside names count as numbers, so 9 comes before 10. The new order is written to the
    // record and not just shown.
    browser->sortImagesAscending();
    EXPECT_EQ(storedNames(r, photos), (QStringList{"beach 9.png", "beach 10.png", "Coffee.png"}));

    // Case and accents do not count; a search matching nothing shows all.
    r->setValue(QVariantList{}, photos);
    // Items are given straight to the browser, which is enough for a search, as it looks at the
    // names of the items it holds.
    browser->setImageItems(QVariantList{QVariantMap{{"filename", "Crème.png"}}, QVariantMap{{"filename", "beach.png"}}});
    browser->searchFieldDidStartSearching(QStringLiteral("CREME"));
    EXPECT_EQ(mediaBrowserNames(browser->shownItems()), QStringList{"Crème.png"});
    browser->searchFieldDidStartSearching(QStringLiteral("zzz"));
    // No match leaves the filter unset, which differs from an empty result: shownItems() falls
    // back to both photos.
    EXPECT_FALSE(browser->filteredImageItems().has_value());
    EXPECT_EQ(browser->shownItems().size(), 2);
}

// A rename never takes from a photo what something else still needs: another photo field
// listing the old name keeps its attachment, and content that is not here yet (a replica's
// stub) refuses the rename instead of being stored empty under the new name.
TEST_F(MediaBrowser, RenamingKeepsWhatTheOldNameStillFinds)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto more = field(QStringLiteral("photo"), QStringLiteral("More"));
    auto papers = field(QStringLiteral("file"), QStringLiteral("Papers"));
    struct Case
    {
        const char* name;
        // Null when no second field lists the photo.
        std::shared_ptr<QVField> listedBy;
        bool contentMissing;
        const char* shownAfter;
    };
    const Case cases[] = {
        {"listed by another photo field", more, false, "new.png"},
        {"listed by a file field", papers, false, "new.png"},
        {"content not arrived", nullptr, true, "old.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = recordWithPhotos(photos, {QStringLiteral("old.png")});
        // The digest identifies the content, so comparing it later shows that a name still leads
        // to the same bytes, even where the bytes themselves are missing.
        const QString digest = r->attachmentDigest(QStringLiteral("old.png"));
        if (c.listedBy) {
            r->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("old.png")}}}, c.listedBy);
            ASSERT_TRUE(r->save());
        }
        // Removing the row from the blobs table leaves the record's attachment entry and its
        // digest in place, which is the state of a photo whose content has yet to arrive.
        if (c.contentMissing) {
            ASSERT_TRUE(document->currentDatabase()->sql().exec(
                QStringLiteral("DELETE FROM blobs WHERE digest='%1'").arg(digest).toUtf8().constData()));
        }
        auto browser = browserFor(r, photos);
        QLineEdit title;
        browser->setTitleField(&title);
        browser->selectRows({0});
        const auto alertsBefore = alerts->requests().size();
        browser->renamePhoto();
        title.setText(QStringLiteral("new.png"));
        browser->performRename();

        EXPECT_EQ(storedNames(r, photos), QStringList{QString::fromLatin1(c.shownAfter)});
        EXPECT_EQ(alerts->requests().size() > alertsBefore, c.contentMissing);
        // The old name still finds its content (or its stub, for the content to arrive into).
        EXPECT_EQ(r->attachmentDigest(QStringLiteral("old.png")), digest);
        // Where another field still needs the old name, the new name is added beside it with the
        // same digest. In the refused case the new name must not exist at all.
        if (c.listedBy)
            EXPECT_EQ(r->attachmentDigest(QStringLiteral("new.png")), digest);
        else
            EXPECT_FALSE(r->hasAttachment(QStringLiteral("new.png")));
    }
}

TEST_F(MediaBrowser, DraggingReordersOnceAtTheEndAndAddsFromOtherFields)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto more = field(QStringLiteral("photo"), QStringLiteral("More"));
    auto r = recordWithPhotos(photos, {QStringLiteral("first.png"), QStringLiteral("second.png"), QStringLiteral("third.png")});
    auto browser = browserFor(r, photos);

    // Third before first: moved live, stored once the drag ends.
    browser->selectRows({2});
    // The mime data is owned by the caller, and this object is used for the later drops as well,
    // as if the same drag had ended in several places.
    std::unique_ptr<QMimeData> own(browser->mimeDataForRows({2}));
    browser->draggingSessionWillBegin({2});
    // Asked twice, as happens while the pointer rests over one spot. The second answer must be the
    // same and must not move the row again.
    EXPECT_TRUE(browser->validateDrop(0));
    EXPECT_TRUE(browser->validateDrop(0));
    EXPECT_TRUE(browser->acceptDrop(own.get(), 0, true));
    EXPECT_EQ(mediaBrowserNames(browser->imageItems()), (QStringList{"third.png", "first.png", "second.png"}));
    // The live order is already new while the stored one is old. Until draggingSessionEnded() the
    // record is not written, so a drag over many positions costs one save.
    EXPECT_EQ(storedNames(r, photos), (QStringList{"first.png", "second.png", "third.png"}));
    browser->draggingSessionEnded();
    EXPECT_EQ(storedNames(r, photos), (QStringList{"third.png", "first.png", "second.png"}));

    // While a search narrows the strip, positions differ from the list's: no reordering.
    browser->searchFieldDidStartSearching(QStringLiteral("s"));
    // The strip now shows first.png and second.png, because third.png has no "s". Row 1 of the
    // strip is therefore row 2 of the full list, and a move by strip positions would shift the
    // wrong photo.
    browser->draggingSessionWillBegin({1});
    EXPECT_FALSE(browser->validateDrop(0));
    EXPECT_FALSE(browser->acceptDrop(own.get(), 0, true));
    browser->draggingSessionEnded();
    EXPECT_EQ(storedNames(r, photos), (QStringList{"third.png", "first.png", "second.png"}));

    // Dragged out: files are written only when asked for, with the content.
    const QList<QUrl> files = own->urls();
    ASSERT_EQ(files.size(), 1);
    QFile written(files.first().toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), r->attachmentContent(QStringLiteral("third.png")));
    // The text of the drag is the ID of the field it came from.
    EXPECT_EQ(own->text(), photos->documentID());

    // Another field's photo goes first, once; the drag's files are not added as well.
    auto other = browserFor(r, more);
    QStringList completed;
    // The object of this notification is the field the photo came from, while "field" in its info
    // names the one that received it.
    qv::NotificationCenter::defaultCenter().addObserver(&observer, QVPhotoDragCompleteNotification, photos.get(),
                                                        [&](const qv::Notification& n) {
                                                            completed << n.userInfo.value("field").toString();
                                                        });
    // Dropping the same photo again is accepted and reported a second time, yet the field lists it
    // once.
    EXPECT_TRUE(other->acceptDrop(own.get(), 0, false));
    EXPECT_TRUE(other->acceptDrop(own.get(), 0, false));
    EXPECT_EQ(storedNames(r, more), QStringList{"third.png"});
    EXPECT_EQ(completed, (QStringList{more->documentID(), more->documentID()}));
    qv::NotificationCenter::defaultCenter().removeObserver(&observer, QVPhotoDragCompleteNotification);

    // Two files and a duplicate of one.
    QMimeData dropped;
    const QUrl one = writeFile(QStringLiteral("one.png"), mediaBrowserPicture({10, 10}, Qt::red));
    const QUrl two = writeFile(QStringLiteral("two.png"), mediaBrowserPicture({10, 10}, Qt::blue));
    // The file given twice is added once, so third.png, one.png and two.png make three.
    dropped.setUrls({one, two, one});
    int changes = 0;
    qv::NotificationCenter::defaultCenter().addObserver(&observer, QVPhotosChangedNotification, document.get(),
                                                        [&](const qv::Notification&) { ++changes; });
    EXPECT_TRUE(other->acceptDrop(&dropped, 0, false));
    // The record pane and the list hear of the new photos, as after Add Photo….
    drainEvents();
    // At least one post is required; the number of posts for several files is left open.
    EXPECT_GE(changes, 1);
    qv::NotificationCenter::defaultCenter().removeObserver(&observer, QVPhotosChangedNotification);
    EXPECT_EQ(storedNames(r, more).size(), 3);
    EXPECT_TRUE(storedNames(r, more).contains(QStringLiteral("one.png")));
    EXPECT_TRUE(storedNames(r, more).contains(QStringLiteral("two.png")));

    // Another record's photo: its carried picture becomes a photo of this record; a drag
    // carrying none adds nothing.
    auto elsewhere = recordWithPhotos(photos, {});
    auto third = browserFor(elsewhere, photos);
    // The target record has no attachment of that name, so listing the name would not be enough:
    // the picture itself has to come over from the drag.
    EXPECT_TRUE(third->acceptDrop(own.get(), 0, false));
    ASSERT_EQ(storedNames(elsewhere, photos), QStringList{"third.png"});
    EXPECT_TRUE(elsewhere->hasAttachment(QStringLiteral("third.png")));
    QMimeData bare;
    // Copies just the photo type out of the drag, leaving the files behind. There is then a name
    // but no picture to store.
    bare.setData(kPhotoDragType, own->data(kPhotoDragType));
    auto fourth = browserFor(record({}), photos);
    fourth->acceptDrop(&bare, 0, false);
    EXPECT_TRUE(fourth->imageItems().isEmpty());
}

TEST_F(MediaBrowser, ExportCameraAndFailuresAreTold)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto r = recordWithPhotos(photos, {QStringLiteral("sea.png")});
    auto browser = browserFor(r, photos);
    browser->selectRows({0});

    const QString target = temp.filePath(QStringLiteral("out/sea copy.png"));
    QDir().mkpath(QFileInfo(target).absolutePath());
    // The answer is queued before exportPhoto() asks. The name it suggests is read from the
    // request afterwards, and the chosen folder is kept in the document's settings.
    chooser->enqueue({QUrl::fromLocalFile(target)});
    browser->exportPhoto();
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("sea.png"));
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), r->attachmentContent(QStringLiteral("sea.png")));
    EXPECT_EQ(document->documentDefaults()->objectForKey(QStringLiteral("last-export-photos-folder")).toString(),
              QFileInfo(target).absolutePath());
    // A folder that is not there: told, not passed over.
    const auto before = alerts->requests().size();
    // The folder is not created for the user. Exactly one alert is expected, so the failure is
    // reported once.
    chooser->enqueue({QUrl::fromLocalFile(temp.filePath(QStringLiteral("missing/folder/sea.png")))});
    browser->exportPhoto();
    ASSERT_EQ(alerts->requests().size(), before + 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The photo could not be exported."));

    // A photo an older version stored as "old.png" holding a JPEG keeps its stored name, and
    // its exported file is named for what it holds.
    QByteArray jpeg;
    {
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        picture.save(&out, "jpeg");
    }
    auto old = record({});
    old->setAttachment(QStringLiteral("old.png"), QStringLiteral("image/png"), jpeg);
    old->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("old.png")}}}, photos);
    ASSERT_TRUE(old->save());
    auto oldBrowser = browserFor(old, photos);
    oldBrowser->selectRows({0});
    // An empty answer cancels the export, but the request is still recorded, and the suggested
    // name can be read from it.
    chooser->enqueue({});
    oldBrowser->exportPhoto();
    // The suggestion takes its ending from the content, a JPEG, and not from the stored name,
    // which stays old.png in the record.
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("old.jpg"));
    EXPECT_TRUE(old->hasAttachment(QStringLiteral("old.png")));

    // Open With Default Application opens a private copy.
    ASSERT_TRUE(browser->openWithDefaultApplication());
    // The last part of the path keeps the photo's name, so the other application shows a title the
    // user knows.
    EXPECT_TRUE(workspace->openedURLs().last().toLocalFile().endsWith(QStringLiteral("/sea.png")));

    // A camera picture that cannot be written is told and adds nothing.
    std::unique_ptr<QTemporaryDir> holder;
    QString error;
    // A folder that cannot hold files (here a plain file stands where it should be).
    const QString blocked = temp.filePath(QStringLiteral("blocked"));
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The function reports through its result and the error text and does not throw, so a caller
    // has to look at the result before using the file.
    EXPECT_FALSE(QVMediaViewController::writeTemporaryPicture(QImage(4, 4, QImage::Format_RGB32), 90, blocked, holder, &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty image takes the failing path: an alert and an unchanged list. The 32×24 image after
    // it succeeds and goes to the front of the list as a .jpg file.
    browser->addPictureImage(QImage());
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The picture could not be added."));
    EXPECT_EQ(storedNames(r, photos), QStringList{"sea.png"});
    QImage shot(32, 24, QImage::Format_RGB32);
    shot.fill(Qt::magenta);
    browser->addPictureImage(shot);
    EXPECT_EQ(storedNames(r, photos).size(), 2);
    EXPECT_TRUE(storedNames(r, photos).first().endsWith(QStringLiteral(".jpg")));
}

TEST_F(MediaBrowser, RecordListOpensOneBrowserAndRaisesIt)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto other = field(QStringLiteral("photo"), QStringLiteral("More"));
    auto r = recordWithPhotos(photos, {QStringLiteral("a.png"), QStringLiteral("b.png")});
    // The record list opens photos through this factory, which is set for all lists until
    // TearDown() clears it.
    FormEntryListViewController::setMediaViewerFactory(&MediaWindowOpener::openForRecordList);
    auto list = gridList();
    list->selection()->setSelectedFormEntry(r);
    list->viewPhotoForField(photos);
    const FormEntryMediaViewer* first = list->mediaWindowController().get();
    ASSERT_TRUE(first);
    EXPECT_EQ(list->mediaWindowController()->field(), photos);
    // The same pointer afterwards means that the open window was brought back and no second viewer
    // was made.
    list->viewPhotoForField(photos);
    EXPECT_EQ(list->mediaWindowController().get(), first);

    // Another field opens a second window; closing the older one keeps the newer remembered.
    list->viewPhotoForField(other);
    const FormEntryMediaViewer* second = list->mediaWindowController().get();
    ASSERT_TRUE(second && second != first);
    QList<QWidget*> windows;
    // Top-level widgets include hidden ones, so the visible ones are picked by their object name.
    // The older window is then found by its photo's name, in the window title or in the title
    // field.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"QVMediaBrowserWindow" && w->isVisible())
            windows << w;
    ASSERT_EQ(windows.size(), 2);
    for (QWidget* w : windows)
        if (w->windowTitle() == u"a.png" || w->findChild<QLineEdit*>(QStringLiteral("TitleID"))->text() == u"a.png")
            w->close();
    drainEvents();
    // When a window closes, the list may forget a viewer just if it is the one remembered;
    // otherwise closing the older window would lose the newer one.
    EXPECT_EQ(list->mediaWindowController().get(), second);

    // The shared opener: same record and field raise, else a new window.
    MediaWindowOpener opener;
    auto* one = opener.open(document, r, photos, {}, 0);
    EXPECT_EQ(opener.open(document, r, photos, {}, 0), one);
    auto* two = opener.open(document, r, other, {}, 0);
    EXPECT_NE(two, one);
    // The opener regards the window opened last as the current one.
    EXPECT_EQ(opener.current(), two);
    one->close();
    two->close();
    // Also closes the window that the record list opened above, which is not among those returned
    // by this opener.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"QVMediaBrowserWindow")
            w->close();
    drainEvents();
}

TEST_F(MediaBrowser, PreviewSizesAndBackFill)
{
    // The room is the screen's free area less the window's frame; none on a large screen.
    struct Case { QSize pixels; QSize room; QSize window; };
    // Without a limit from the screen, a window is held within 1024×768 and widened to 320 when
    // small: 500×2000 gives 768 high and 192 wide, 200×100 gives 320×160. A smaller room takes
    // over: 695 high at 4:3 is 926.67, cut to 926. In a room of 300×200 even the width of 320
    // gives way, and the result is 300×150.
    for (const Case& c : {Case{{4000, 3000}, {}, {1024, 768}}, Case{{200, 100}, {}, {320, 160}},
                          Case{{500, 2000}, {}, {192, 768}},
                          // 1,280×720 and 1,366×768 under a title bar: the proportions kept.
                          Case{{2000, 1500}, {1278, 695}, {926, 695}}, Case{{2000, 1500}, {1364, 743}, {990, 743}},
                          Case{{4000, 1000}, {1278, 695}, {1024, 256}}, Case{{200, 100}, {300, 200}, {300, 150}}})
        EXPECT_EQ(PhotoPreviewGeometry::windowSize(QSizeF(c.pixels), QSizeF(c.pixels), c.room), c.window)
            << c.pixels.width() << "×" << c.pixels.height();
    // Half of 801 − 320 is 240.5, so the left edge of 340.5 is rounded up to 341. The top is 50 +
    // 220 = 270.
    EXPECT_EQ(PhotoPreviewGeometry::centredFrame({320, 160}, QRect(100, 50, 801, 600)), QRect(341, 270, 320, 160));
    // Centred on a main window that fills the screen, the frame's title bar stays on it; beside a
    // main window at the screen's edge, the whole frame is moved onto the screen.
    const QMargins frame(1, 24, 1, 1);
    // Centring alone would put the top at 12, under a title bar of 24. It is moved to 24, and 24 +
    // 695 + 1 ends exactly at 720.
    EXPECT_EQ(PhotoPreviewGeometry::centredFrame({926, 695}, QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720), frame),
              QRect(177, 24, 926, 695));
    // The right edge decides: 1280 − 400 − 1 gives 879, and 720 − 300 − 1 gives 419.
    EXPECT_EQ(PhotoPreviewGeometry::centredFrame({400, 300}, QRect(1100, 600, 400, 300), QRect(0, 0, 1280, 720), frame),
              QRect(879, 419, 400, 300));

    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto sketch = field(QStringLiteral("draw"), QStringLiteral("Sketch"));
    auto r = record({});
    const QByteArray png = mediaBrowserPicture({200, 100}, Qt::red);
    r->setAttachment(QStringLiteral("plain.png"), QStringLiteral("image/png"), png);
    // This attachment has the very name that the window uses as its title when no name is given,
    // so a lookup by title would find an entry.
    r->setAttachment(QStringLiteral("Photo Preview"), QStringLiteral("image/png"), png);
    r->setValue(QVariantList{QStringLiteral("plain.png"),
                             QVariantMap{{"filename", "Photo Preview"}}},
                photos);
    ASSERT_TRUE(r->save());

    // Showing a photo, also one whose entry lacks its size and digest, leaves the record as stored.
    r->setValue(QStringLiteral("plain.png"), sketch);
    ASSERT_TRUE(r->save());
    // The revision would change with a save, and the values with an edit in memory, so the two
    // together show that the preview left the record alone.
    const QString revision = r->revisionID();
    const QVariantMap stored = r->values();
    PhotoPreviewWindowController preview;
    ASSERT_TRUE(preview.showPhotoWithData(png, QStringLiteral("plain.png"), r, photos, QRect(10, 10, 50, 50), nullptr));
    EXPECT_EQ(preview.targetFrame().size(), QSize(320, 160));
    ASSERT_TRUE(preview.showPhotoWithData(png, QString(), r, photos, {}, nullptr));
    EXPECT_EQ(preview.window()->windowTitle(), QStringLiteral("Photo Preview"));
    ASSERT_TRUE(preview.showPhotoWithData(png, QStringLiteral("plain.png"), r, sketch, {}, nullptr));
    EXPECT_EQ(r->values(), stored);
    EXPECT_EQ(r->revisionID(), revision);
    // Data that cannot be read as a picture is answered with false.
    EXPECT_FALSE(preview.showPhotoWithData(QByteArray("not a picture"), QStringLiteral("x"), r, photos, {}, nullptr));

    // Space closes it.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QWidget* canvas = preview.window()->findChild<QWidget*>(QStringLiteral("PhotoPreviewCanvas"));
    ASSERT_TRUE(canvas);
    saveLightAndDarkScreenshots(preview.window(), QStringLiteral("media-preview-window"));
    // The event is handled before sendEvent() returns, so the window can be checked at once.
    QApplication::sendEvent(canvas, &space);
    EXPECT_FALSE(preview.window()->isVisible());
}

// A camera's JPEG whose orientation tag says "turn 90°" (drawn by ImageMagick, red on the left
// and blue on the right as stored; the tag put in by Python, as a camera writes it) stands
// upright in the preview: red on top, in a window as tall as the turned picture, and so does
// every picture read for showing.
TEST_F(MediaBrowser, ATurnedPhotoShowsTurnedInThePreview)
{
    const QString path = QDir(temp.path()).filePath(QStringLiteral("turned.jpg"));
    QProcess convert;
    // Two squares of 200 joined side by side make a picture of 400×200.
    convert.start(QStringLiteral("convert"), {"-size", "200x200", "xc:#ff0000", "-size", "200x200",
                                              "xc:#0000ff", "+append", path});
    ASSERT_TRUE(convert.waitForFinished(60000) && convert.exitCode() == 0)
        << "ImageMagick makes the photo (scripts/install-deps.sh): "
        << convert.readAllStandardError().toStdString();
    // An EXIF block holding the orientation tag 6, right after the JPEG's start marker.
    const char* exif = R"(import struct, sys
p = sys.argv[1]
d = open(p, 'rb').read()
tiff = b'MM\x00\x2a' + struct.pack('>IHHHIHHI', 8, 1, 0x0112, 3, 1, 6, 0, 0)
body = b'Exif\x00\x00' + tiff
open(p, 'wb').write(d[:2] + b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body + d[2:])
)";
    QProcess tag;
    // The script cuts the file after its first two bytes and puts the new block in between. The
    // block's length counts its own two bytes: 6 for the heading and 26 for the tag data make 32,
    // so 34 is written.
    tag.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(exif), path});
    ASSERT_TRUE(tag.waitForFinished(60000) && tag.exitCode() == 0)
        << tag.readAllStandardError().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray jpeg = file.readAll();
    // Reading the bytes with QImage::fromData() does not apply the tag, so the size is the stored
    // one. This makes sure that the turn seen later comes from the code under test.
    ASSERT_EQ(QImage::fromData(jpeg).size(), QSize(400, 200)) << "stored wide, shown tall";

    // Looks at one point in the middle of each half, away from the border between the colours. The
    // threshold of 200 leaves room for the small colour shifts of JPEG.
    const auto upright = [](const QImage& image) {
        return image.height() > image.width() &&
               qRed(image.pixel(image.width() / 2, image.height() / 4)) > 200 &&
               qBlue(image.pixel(image.width() / 2, image.height() * 3 / 4)) > 200;
    };
    EXPECT_TRUE(upright(ImageScaling::imageFromData(jpeg)));
    PhotoPreviewWindowController preview;
    ASSERT_TRUE(preview.showPhotoWithData(jpeg, QStringLiteral("turned.jpg"), nullptr, nullptr, {},
                                          nullptr));
    EXPECT_EQ(preview.photoImage().size(), QSize(200, 400));
    EXPECT_TRUE(upright(preview.photoImage())) << "turned as the camera said, not squeezed";
    // A turned picture of 200×400 needs a window twice as high as wide. A window sized from the
    // stored 400×200 would fail this.
    const QSize frame = preview.targetFrame().size();
    EXPECT_EQ(frame.width() * 2, frame.height())
        << "the window has the turned picture's proportions";
    preview.window()->close();
}

TEST_F(MediaBrowser, PreviewKeepsThePhotosProportionsOnResize)
{
    struct Case { QSize requested; QSize previous; QSizeF photo; QSize locked; };
    // The side that changed more leads. From 320×160 to 500×160 the width leads and the height
    // becomes 250. From 200×200 to 301×300 the width grew by 101 and the height by 100, so the
    // width leads again, and 301 / 3 gives 100.
    for (const Case& c : {Case{{500, 160}, {320, 160}, {200, 100}, {500, 250}},  // wider: the height follows
                          Case{{320, 400}, {320, 160}, {200, 100}, {800, 400}},  // taller: the width follows
                          Case{{301, 300}, {200, 200}, {3, 1}, {301, 100}},
                          Case{{500, 160}, {320, 160}, {}, {500, 160}}})        // no photo: as dragged
        EXPECT_EQ(PhotoPreviewGeometry::aspectLockedSize(c.requested, c.previous, c.photo), c.locked);

    PhotoPreviewWindowController preview;
    ASSERT_TRUE(preview.showPhotoWithData(mediaBrowserPicture({200, 100}, Qt::red), QStringLiteral("wide.png"),
                                          nullptr, nullptr, {}, nullptr));
    ASSERT_EQ(preview.window()->size(), QSize(320, 160));
    // The width grows by 160 and the height by 40, so the width leads and the height is corrected
    // from 200 to 240. Events are processed before the window is measured.
    preview.window()->resize(480, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.window()->size(), QSize(480, 240));
}

TEST_F(MediaBrowser, WindowScreens)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto r = record({});
    QVariantList value;
    const QList<QColor> colours{QColor(200, 80, 60), QColor(60, 140, 90), QColor(70, 90, 190), QColor(220, 180, 60)};
    const QStringList names{"Harbour at dusk with boats.png", "lighthouse.png", "pier.png", "dunes.png"};
    for (int i = 0; i < names.size(); ++i) {
        r->setAttachment(names[i], QStringLiteral("image/png"), mediaBrowserPicture({640, 420}, colours[i]));
        // The entries have no dimensions, so the browser has to manage with the name and type
        // alone.
        value << QVariantMap{{"filename", names[i]}, {"mimetype", "image/png"}};
    }
    r->setValue(value, photos);
    ASSERT_TRUE(r->save());
    // The last argument is the row to select: 1 is lighthouse.png, which must reach the selection,
    // the title field and the window title alike.
    auto* controller = MediaWindowOpener::makeWindow(document, r, photos,
                                                     QVMediaViewController::imageItemsForRecord(document, r, photos), 1);
    drainEvents();
    QVMediaViewController* browser = controller->mediaViewController();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->selectedRows(), QList<int>{1});
    EXPECT_EQ(controller->titleField()->text(), QStringLiteral("lighthouse.png"));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("lighthouse.png"));
    EXPECT_FALSE(browser->isShowingPlaceholder());
    // The strip reads the previews of the items it shows, not more.
    EXPECT_LE(browser->stripModel()->thumbnailsRead(), 4);
    // The size of an item depends on the room in the strip, so just its rules are checked: the
    // height is 10 less than the width, and the width is at least 120.
    const QSize item = browser->thumbsCollectionView()->itemSize();
    EXPECT_EQ(item.height(), item.width() - 10);
    EXPECT_GE(item.width(), 120);
    // Starting from actual size makes the result independent of the fitted factor: one step gives
    // 1.2, and 640×420 becomes 768×504.
    browser->zoomToActual();
    browser->zoomIn();
    EXPECT_NEAR(browser->zoomFactor(), 1.2, 1e-9);
    EXPECT_EQ(browser->mainImageView()->size(), QSize(768, 504));
    browser->zoomToFit();
    saveLightAndDarkScreenshots(controller->window(), QStringLiteral("media-browser-selected"));
    for (const char* name : {"zoomIn", "zoomOut", "deletePhoto", "exportPhoto", "share", "renamePhoto"})
        EXPECT_TRUE(controller->action(QString::fromLatin1(name))) << name;
    controller->close();

    // No items and a start row of 0 that does not exist: the window opens with the placeholder and
    // a title of its own.
    auto* empty = MediaWindowOpener::makeWindow(document, record({}), photos, {}, 0);
    drainEvents();
    EXPECT_EQ(empty->window()->windowTitle(), QStringLiteral("No Photo"));
    EXPECT_TRUE(empty->mediaViewController()->isShowingPlaceholder());
    saveLightAndDarkScreenshots(empty->window(), QStringLiteral("media-browser-empty"));
    empty->close();
    drainEvents();
}
