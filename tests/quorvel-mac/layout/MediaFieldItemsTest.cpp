/*
 * Drives the layout items for photo, signature, file and note fields against a record, then checks
 * what the item shows, what the record holds and what the database kept. A test makes a field and
 * a record, gets the item through itemFor(), calls the item's actions and reads the outcome back
 * with storedValue(). Alert answers, chosen files and camera pictures have to be prepared before
 * the action that asks for them. Values set on the record directly bypass the item, so tests that
 * do this give the item the record again or drop its photos before looking.
 */
#include "../recordlist/RecordListFixture.h"

#include "DarkPalette.h"

#include "base/AlertPresenter.h"
#include "recordeditor/FileAttachmentsViewController.h"

#include <QtWidgets/QListWidget>

#include "layout/LayoutDisplayView.h"
#include "layoutitems/DrawFieldLayoutItem.h"
#include "layoutitems/FileLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/NoteFieldLayoutItem.h"
#include "layoutitems/PhotoFieldLayoutItem.h"
#include "media/PhotoPreviewWindowController.h"
#include "media/PictureTaker.h"
#include "model/QVLayoutItem.h"
#include "model/QVPhotoStorage.h"
#include "docstore/Revision.h"
#include "widgets/QVSpellCheckHighlighter.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QImageWriter>
#include <QtTest/QTest>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <functional>

namespace {

// Calls the completion inside beginSheet(), so the picture is already stored when didTapCamera()
// returns and a test needs no event loop.
class MediaItemsFakeCamera : public PictureTaker
{
public:
    bool isCameraAvailable() const override { return true; }
    void beginSheet(QWidget*, Completion completion) override { completion(1, picture); }
    QImage picture;
};

// Encodes a plain dark green picture in memory. The bytes are a real image file in the given
// format, since the items decode them and read their size.
QByteArray mediaItemsImage(QSize size, const char* format = "png")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return data;
}

} // namespace

class MediaFieldItems : public RecordListFixture
{
protected:
    // The base set-up runs first. The registration must come before any itemFor() call, because
    // the factory is what creates the media views there.
    void SetUp() override
    {
        RecordListFixture::SetUp();
        LayoutItemFactory::registerMediaItems();
    }

    // Builds the view the way a layout does, from a stored layout item, and not by constructing
    // the class directly. The cast therefore also checks that the factory picks the expected class
    // for the field's type. EXPECT is used because ASSERT cannot leave a function that returns a
    // value; on a mismatch the result is null.
    template <class Item>
    std::shared_ptr<Item> itemFor(const std::shared_ptr<QVField>& f, const std::shared_ptr<QVFormEntry>& r,
                                  QRectF bounds = {20, 20, 200, 150})
    {
        auto stored = make<QVLayoutItem>();
        stored->setBounds(bounds);
        stored->setField(f);
        auto view = std::dynamic_pointer_cast<Item>(
            LayoutItemFactory::createLayoutItemViewForLayoutItem(stored, document.get()));
        EXPECT_TRUE(view);
        if (view) {
            // The record and the editable state are set after creation, as the factory gets
            // neither of them.
            view->setFormEntry(r);
            view->setIsEditable(true);
        }
        return view;
    }

    // The name may hold subfolders, so the whole folder path is made first. Truncate lets a test
    // write the same name again with other contents, and the QFile is closed on return, so the
    // bytes are on disk when the caller uses the URL.
    QUrl writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = QDir(temp.path()).filePath(QStringLiteral("files/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        return QUrl::fromLocalFile(path);
    }

    // Goes through the database's document and not through the record, to see what a save has
    // written. A field without a value gives an invalid QVariant, which lets tests tell a removed
    // value from an empty list.
    QVariant storedValue(const std::shared_ptr<QVFormEntry>& r, const std::shared_ptr<QVField>& f)
    {
        return document->currentDatabase()->document(r->documentID())->userProperties().value(
            QStringLiteral("values")).toMap().value(f->documentID());
    }

    // Paints at scale 1 with no offset, so a pixel position in the picture equals the position on
    // the page. The background is plain white, and anything else in the picture is the item's own
    // drawing.
    static QImage paintItem(LayoutItemView& item, bool printing, bool selected = false)
    {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        LayoutPaintContext context;
        context.printing = printing;
        context.selected = selected;
        item.paint(painter, context);
        return image;
    }
};

TEST_F(MediaFieldItems, PhotosAreAddedThroughTheSharedStorage)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto r = record({});
    r->setAttachment(QStringLiteral("old.png"), QStringLiteral("image/png"), mediaItemsImage({10, 10}));
    // The value is a bare text here and not a list, the form that the item must turn into a list
    // when a second photo joins it.
    r->setValue(QStringLiteral("old.png"), photos);
    ASSERT_TRUE(r->save());
    auto item = itemFor<PhotoFieldLayoutItem>(photos, r);

    // A bare text is one entry; the new photo goes in front, its leading "_" dropped.
    EXPECT_EQ(item->newestPhotoName(), u"old.png");
    EXPECT_FALSE(item->photoImage().isNull());
    ASSERT_EQ(item->savePhotoAtUrl(writeFile("_beach.jpg", mediaItemsImage({20, 10}, "jpg"))),
              QStringLiteral("beach.jpg"));
    // Read from the database straight after the call: adding a photo must save the record by
    // itself.
    const QVariantList list = storedValue(r, photos).toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toMap().value("filename").toString(), u"beach.jpg");
    EXPECT_EQ(list.at(0).toMap().value("digest").toString(), r->attachmentDigest(QStringLiteral("beach.jpg")));
    // entryName() gives the file name of the older entry without this check depending on whether
    // that entry is a map or still a bare text.
    EXPECT_EQ(QVPhotoStorage::entryName(list.at(1)), u"old.png");
    EXPECT_EQ(item->newestPhotoName(), u"beach.jpg");

    // The photo width: scaled when either side exceeds it, re-encoded as JPEG; 0 keeps the file.
    struct Case
    {
        double width;
        QSize size;
        const char* dimensions;
        const char* mimetype;
    };
    // Width 800 with 1200x900 expects 800x600, both sides times two thirds. The 1000x600 picture,
    // with one side over 800, is expected back at its own size, as it is with width 0. Every row
    // expects the type to stay PNG.
    const Case cases[] = {
        {800, {1200, 900}, "{800, 600}", "image/png"},
        {800, {1000, 600}, "{1000, 600}", "image/png"},
        {0, {1000, 600}, "{1000, 600}", "image/png"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dimensions);
        photos->setValueForKey(QStringLiteral("photoWidth"), c.width);
        // The counter gives each round its own file name, w1.png to w3.png, so no round meets an
        // attachment of an earlier one.
        const auto name = item->savePhotoAtUrl(writeFile(QStringLiteral("w%1.png").arg(++n), mediaItemsImage(c.size)));
        ASSERT_TRUE(name);
        // New photos go to the front, so the first entry is the one this round added.
        const QVariantMap entry = storedValue(r, photos).toList().first().toMap();
        EXPECT_EQ(entry.value("dimensions").toString(), QString::fromLatin1(c.dimensions));
        EXPECT_EQ(entry.value("mimetype").toString(), QString::fromLatin1(c.mimetype));
        EXPECT_EQ(r->attachmentContentType(*name), QString::fromLatin1(c.mimetype));
    }

    // The camera: mirrored, a fresh ".jpg" name, no digest.
    photos->setValueForKey(QStringLiteral("photoWidth"), 0);
    // The picture is filled in after the fake is put in place. That works because beginSheet()
    // reads it at the moment of the shot.
    auto camera = std::make_shared<MediaItemsFakeCamera>();
    ScopedPictureTaker cameraScope(camera);
    camera->picture = QImage(40, 20, QImage::Format_RGB32);
    camera->picture.fill(Qt::blue);
    // Makes the left half (x 0 to 19) red and leaves the right half blue, so a mirrored picture
    // can be told from an unmirrored one.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            camera->picture.setPixelColor(x, y, Qt::red);
    item->didTapCamera(nullptr);
    const QVariantMap shot = storedValue(r, photos).toList().first().toMap();
    const QString shotName = shot.value("filename").toString();
    EXPECT_TRUE(shotName.endsWith(u".jpg")) << shotName.toStdString();
    EXPECT_FALSE(shot.contains("digest"));
    const QImage stored = QImage::fromData(r->attachmentContent(shotName));
    // After mirroring, x 5 is blue and x 35 is red. The points lie well inside their halves and
    // the limit is 200 instead of 255, because JPEG changes colours slightly and blurs the edge
    // between them.
    EXPECT_GT(stored.pixelColor(5, 10).blue(), 200);
    EXPECT_GT(stored.pixelColor(35, 10).red(), 200);

    // A file that cannot be read is told, and nothing changes.
    qvtest::ExpectWarning told(QStringLiteral("not saved"));
    const int before = storedValue(r, photos).toList().size();
    EXPECT_FALSE(item->savePhotoAtUrl(QUrl::fromLocalFile(temp.filePath(QStringLiteral("missing.png")))));
    // One request in the whole test: the successful saves and the camera shot before this raised
    // no alert.
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(storedValue(r, photos).toList().size(), before);
}

// Two photo fields of one record share same.png, while own.png is named by the second field alone.
// This shows when a deleted entry may take its attachment along.
TEST_F(MediaFieldItems, DeletingPhotosAsksKeepsSharedFilesAndPutsBackAFailedSave)
{
    auto first = field(QStringLiteral("photo"), QStringLiteral("Front"));
    auto second = field(QStringLiteral("photo"), QStringLiteral("Back"));
    auto r = record({});
    r->setAttachment(QStringLiteral("same.png"), QStringLiteral("image/png"), mediaItemsImage({10, 10}));
    r->setAttachment(QStringLiteral("own.png"), QStringLiteral("image/png"), mediaItemsImage({10, 10}));
    r->setValue(QVariantList{QStringLiteral("same.png")}, first);
    r->setValue(QVariantList{QStringLiteral("own.png"), QStringLiteral("same.png")}, second);
    ASSERT_TRUE(r->save());
    auto front = itemFor<PhotoFieldLayoutItem>(first, r);
    auto back = itemFor<PhotoFieldLayoutItem>(second, r);

    // Cancel with the box ticked: nothing goes, the setting stays off.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn + 1, true, {}});
    front->didTapDelete(nullptr);
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Delete Photo?")});
    EXPECT_EQ(storedValue(r, first).toList().size(), 1);
    EXPECT_FALSE(document->documentDefaults()->boolForKey(QStringLiteral("DeletePhotosAlertSuppress")));

    // "Delete" with the box ticked: the entry goes, the file stays for the other field.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    front->didTapDelete(nullptr);
    // The entry is gone from the first field, but the second field still names same.png, so the
    // attachment has to survive.
    EXPECT_TRUE(storedValue(r, first).toList().isEmpty());
    EXPECT_TRUE(r->hasAttachment(QStringLiteral("same.png")));
    EXPECT_TRUE(document->documentDefaults()->boolForKey(QStringLiteral("DeletePhotosAlertSuppress")));

    // Now without asking; a file no one else names goes with its entry.
    back->didTapDelete(nullptr);
    // Still the two earlier questions: the setting stored by the last answer is honoured by
    // another item of the same document.
    EXPECT_EQ(alerts->requests().size(), 2);
    EXPECT_EQ(storedValue(r, second).toList(), QVariantList{QStringLiteral("same.png")});
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("own.png")));
    // A file a file field lists stays for that field.
    auto papers = field(QStringLiteral("file"), QStringLiteral("Papers"));
    r->setAttachment(QStringLiteral("listed.png"), QStringLiteral("image/png"), mediaItemsImage({10, 10}));
    // The file field names its file in a map, the photo field in a bare text. The search for other
    // users of an attachment has to recognise both forms.
    r->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("listed.png")}}}, papers);
    r->setValue(QVariantList{QStringLiteral("listed.png"), QStringLiteral("same.png")}, second);
    ASSERT_TRUE(r->save());
    back->didTapDelete(nullptr);
    EXPECT_EQ(storedValue(r, second).toList(), QVariantList{QStringLiteral("same.png")});
    EXPECT_TRUE(r->hasAttachment(QStringLiteral("listed.png")));

    // A save that fails gives the entry back, leaves its file alone, and says so.
    qvtest::ExpectWarning warning(QStringLiteral("not saved"));
    // Closing the database is what makes the next save fail.
    document->currentDatabase()->close();
    EXPECT_FALSE(back->deletePhoto());
    // Read from the record in memory, since the database is closed. The entry removed for the
    // attempt must be back there, and the item must show it again.
    EXPECT_EQ(QVPhotoStorage::photoEntries(r->valueForField(second)).size(), 1);
    EXPECT_EQ(back->newestPhotoName(), u"same.png");
    // The third request is the message about the failed save; the deletion itself still asks
    // nothing.
    EXPECT_EQ(alerts->requests().size(), 3);
}

TEST_F(MediaFieldItems, PreviewsForTheMediaWindowAndTheRequiredStroke)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    photos->setValueForKey(QStringLiteral("isRequired"), true);
    auto r = record({});
    auto item = itemFor<PhotoFieldLayoutItem>(photos, r);

    // An empty required field draws red, even with the stroke off.
    EXPECT_TRUE(item->drawsStroke());
    EXPECT_EQ(item->strokeColour(), PhotoFieldLayoutItem::requiredColour());
    const QImage empty = paintItem(*item, false);
    // The item's top is at 20 and its frame is drawn 4 points further in, at row 24. Column 100
    // lies well away from the corners of an item that spans 20 to 220.
    EXPECT_EQ(empty.pixel(100, 24), PhotoFieldLayoutItem::requiredColour().rgb());

    r->setAttachment(QStringLiteral("big.png"), QStringLiteral("image/png"), mediaItemsImage({900, 600}));
    // One entry is a map with nothing but a file name, the other a bare text whose attachment does
    // not exist. Neither may be filled in or dropped when the photos are merely shown.
    r->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("big.png")}},
                             QStringLiteral("missing.png")},
                photos);
    ASSERT_TRUE(r->save());
    // The revision and the value are noted before the photos are shown, to prove further down that
    // showing them saves nothing.
    const QString revision = r->revisionID();
    const QVariant stored = storedValue(r, photos);
    // The photos were set on the record directly, past the item that had already painted itself
    // empty, so it must drop what it holds before it is asked again.
    item->dropPhotos();
    EXPECT_NE(item->strokeColour(), PhotoFieldLayoutItem::requiredColour());

    const QVariantList items = item->imageItems();
    ASSERT_EQ(items.size(), 2);
    const QString preview = items.at(0).toMap().value("fileURL").toUrl().toLocalFile();
    // Loading the file proves that the preview exists on disk and can be decoded. Its longer side
    // may be at most 400, though the photo is 900x600.
    const QImage small(preview);
    ASSERT_FALSE(small.isNull()) << preview.toStdString();
    EXPECT_LE(std::max(small.width(), small.height()), 400);
    // A photo without its attachment keeps its place in the list and simply has no fileURL, so the
    // list still has one item for each entry.
    EXPECT_FALSE(items.at(1).toMap().contains("fileURL"));
    EXPECT_EQ(items.at(1).toMap().value("filename").toString(), u"missing.png");
    // Showing the photos leaves their entries as stored, also one without digest, size or type.
    EXPECT_EQ(storedValue(r, photos), stored);
    EXPECT_EQ(r->revisionID(), revision);

    // Painting decodes once per photo and size.
    paintItem(*item, false);
    paintItem(*item, true);
    EXPECT_EQ(item->paintDecodeCount(), 1);
}

TEST_F(MediaFieldItems, DeletingADrawingClearsItsValueAndSaves)
{
    auto drawing = field(QStringLiteral("signature"), QStringLiteral("Signed"));
    auto r = record({});
    r->setAttachment(QStringLiteral("sig.png"), QStringLiteral("image/png"), mediaItemsImage({60, 20}));
    r->setValue(QStringLiteral("sig.png"), drawing);
    ASSERT_TRUE(r->save());
    auto item = itemFor<DrawFieldLayoutItem>(drawing, r);
    EXPECT_FALSE(item->photoImage().isNull());

    alerts->enqueue(kAlertFirstButtonReturn);
    item->didTapDelete(nullptr);
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("Delete Signature?")});
    // The whole value must go, not turn into an empty text: a signature holds one file name and
    // has no list that could be left empty.
    EXPECT_FALSE(storedValue(r, drawing).isValid());
    auto reread = document->currentDatabase()->document(r->documentID());
    // Looks at the saved revision, so an attachment removed only from the record in memory would
    // not pass.
    EXPECT_FALSE(reread->currentRevision()->attachmentNames().contains(QStringLiteral("sig.png")));
    EXPECT_TRUE(item->photoImage().isNull());
}

// A delete on any media item is one save: the record takes one new revision, without the entry
// and without its file.
TEST_F(MediaFieldItems, EachDeleteWritesOneRevision)
{
    // A revision ID starts with its generation, the number before the first "-": "3-abc" gives 3.
    // The difference between two generations is the number of saves between them.
    const auto generation = [&](const std::shared_ptr<QVFormEntry>& r) {
        return document->currentDatabase()->document(r->documentID())->currentRevision()->revisionID().section(u'-', 0, 0).toInt();
    };
    const auto stored = [&](const std::shared_ptr<QVFormEntry>& r, const QString& name) {
        return document->currentDatabase()->document(r->documentID())->currentRevision()->attachmentNames().contains(name);
    };
    // These settings let the one-file form and the photo item delete without a question. The file
    // list and the drawing get a queued answer in their own entries below.
    document->documentDefaults()->setBool(true, QStringLiteral("DetatchFileAlertSuppress"));
    document->documentDefaults()->setBool(true, QStringLiteral("DeletePhotosAlertSuppress"));
    // Declared before the list of kept items, so the items are released first at the end of the
    // test, while the host is still there.
    QWidget host;
    host.resize(600, 300);
    // The items live as long as the views they put on the host.
    QList<std::shared_ptr<void>> kept;
    const struct
    {
        const char* kind;
        const char* type;
        bool multi;
        // Each entry runs its item's own way of deleting, so the loop below can hold all of them
        // to the same result.
        std::function<void(const std::shared_ptr<QVField>&, const std::shared_ptr<QVFormEntry>&)> remove;
    } ways[] = {
        {"one-file form", "file", false,
         [&](const auto& f, const auto& r) { itemFor<FileLayoutItem>(f, r, {20, 20, 250, 30})->deleteAction(); }},
        {"file list", "file", true,
         [&](const auto& f, const auto& r) {
             auto item = itemFor<FileLayoutItem>(f, r, {20, 60, 450, 110});
             kept.append(item);
             // A failed ASSERT leaves just this lambda. The loop goes on and then also reports
             // that the revision did not advance.
             ASSERT_TRUE(item->newEditingView(&host, {}));
             auto* files = item->fileAttachmentsController();
             ASSERT_TRUE(files && files->rowCount() == 1);
             // The list deletes its selection, so a row has to be selected before deleteFile().
             files->setRowSelected(0, true);
             alerts->enqueue(kAlertFirstButtonReturn);
             files->deleteFile();
         }},
        {"photo", "photo", true,
         [&](const auto& f, const auto& r) { EXPECT_TRUE(itemFor<PhotoFieldLayoutItem>(f, r)->deletePhoto()); }},
        {"drawing", "signature", false,
         [&](const auto& f, const auto& r) {
             alerts->enqueue(kAlertFirstButtonReturn);
             itemFor<DrawFieldLayoutItem>(f, r)->didTapDelete(nullptr);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.kind);
        auto f = field(QString::fromLatin1(way.type), QString::fromLatin1(way.kind));
        f->setValueForKey(QStringLiteral("multiEnabled"), way.multi);
        auto r = record({});
        const QString name = QStringLiteral("kept.png");
        r->setAttachment(name, QStringLiteral("image/png"), mediaItemsImage({10, 10}));
        // Each field type stores its own form: a file entry is a map with the file name, photo and
        // signature entries are bare names. A signature is stored alone, the others inside a list.
        const QVariant entry = QString::fromLatin1(way.type) == u"file"
                                   ? QVariant(QVariantMap{{QStringLiteral("filename"), name}})
                                   : QVariant(name);
        r->setValue(way.type == std::string("signature") ? entry : QVariant(QVariantList{entry}), f);
        ASSERT_TRUE(r->save());
        // Taken after the set-up save, so the deletion alone is counted.
        const int before = generation(r);
        way.remove(f, r);
        // Exactly one more: no save at all would give 0, and saving the value and the attachment
        // separately would give 2.
        EXPECT_EQ(generation(r), before + 1);
        EXPECT_FALSE(stored(r, name));
        // toList() is empty both for a removed value and for an empty list, so the one check fits
        // the items that clear the value and those that keep a list.
        EXPECT_TRUE(storedValue(r, f).toList().isEmpty());
    }
}

TEST_F(MediaFieldItems, ADrawingOpensInTheProgramsPhotoPreviewGrownFromTheItem)
{
    auto drawing = field(QStringLiteral("signature"), QStringLiteral("Signed"));
    auto r = record({});
    r->setAttachment(QStringLiteral("sig.png"), QStringLiteral("image/png"), mediaItemsImage({60, 20}));
    r->setValue(QStringLiteral("sig.png"), drawing);
    ASSERT_TRUE(r->save());
    auto item = itemFor<DrawFieldLayoutItem>(drawing, r);
    LayoutDisplayView host;
    host.resize(300, 250);
    ASSERT_TRUE(item->newEditingView(&host, {}));
    host.show();
    // Lets the show take effect first, since the preview starts from the item's place on the
    // screen.
    drainEvents();

    item->didTapQuickLook(nullptr);
    // The QPointer becomes null once its window is destroyed, which is how the replacement is
    // noticed below.
    QPointer<PhotoPreviewWindowController> preview = PhotoPreviewWindowController::currentPreview();
    ASSERT_TRUE(preview);
    // The size is that of the stored picture, not of the item's 200x150 area.
    EXPECT_EQ(preview->photoImage().size(), QSize(60, 20));
    EXPECT_EQ(preview->parentFromRect(), item->sourceFrameOnScreen());
    // Without this check, two empty rectangles would also satisfy the comparison above.
    EXPECT_FALSE(item->sourceFrameOnScreen().isEmpty());
    // A second look replaces the first preview rather than stacking windows.
    item->didTapQuickLook(nullptr);
    // Gives the event loop the chance to finish off the first window before the pointer is
    // checked.
    drainEvents();
    EXPECT_FALSE(preview);
    ASSERT_TRUE(PhotoPreviewWindowController::currentPreview());
    PhotoPreviewWindowController::currentPreview()->closePreview();
    // Deletes the window now and does not wait for the event loop, so it cannot outlast the item
    // and host of this test. Deleting null is harmless if closing has already cleared it.
    delete PhotoPreviewWindowController::currentPreview();
}

TEST_F(MediaFieldItems, OneFileFormReplacesOpensSafelyAndRemoves)
{
    auto files = field(QStringLiteral("file"), QStringLiteral("Contract"));
    files->setValueForKey(QStringLiteral("multiEnabled"), false);
    auto r = record({});
    auto item = itemFor<FileLayoutItem>(files, r, {20, 20, 250, 30});
    EXPECT_EQ(item->defaultHeight(), 30);

    // The same name twice: one entry. A second name takes the first one's place.
    ASSERT_TRUE(item->copySelectedFileToAttachments(writeFile("a.txt", "one")));
    // The item's own entry already names a.txt, so the contents are replaced under the same name
    // and no numbered copy is made.
    ASSERT_TRUE(item->copySelectedFileToAttachments(writeFile("a.txt", "one again")));
    EXPECT_EQ(storedValue(r, files).toList().size(), 1);
    EXPECT_EQ(r->attachmentContent(QStringLiteral("a.txt")), "one again");
    ASSERT_TRUE(item->copySelectedFileToAttachments(writeFile("b.txt", "two")));
    const QVariantList list = storedValue(r, files).toList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap().value("filename").toString(), u"b.txt");
    EXPECT_TRUE(list.first().toMap().contains("filesize"));
    // Replacing the entry also removes the old attachment; otherwise the record would keep a file
    // that no field names.
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("a.txt")));
    EXPECT_EQ(item->shownFileName(), u"b.txt");
    // A name another field's attachment has is not this file's to overwrite.
    r->setAttachment(QStringLiteral("c.txt"), QStringLiteral("text/plain"), "another field's");
    ASSERT_TRUE(item->copySelectedFileToAttachments(writeFile("c.txt", "three")));
    EXPECT_EQ(item->shownFileName(), u"c-1.txt");
    EXPECT_EQ(r->attachmentContent(QStringLiteral("c-1.txt")), "three");
    EXPECT_EQ(r->attachmentContent(QStringLiteral("c.txt")), "another field's");
    // Puts b.txt back in the place of c-1.txt; the checks on painting and removal further down
    // rely on it.
    ASSERT_TRUE(item->copySelectedFileToAttachments(writeFile("b.txt", "two")));

    // The print form shows the name without the buttons' pictures.
    const QImage printed = paintItem(*item, true);
    const QImage screen = paintItem(*item, false);
    // Counts the pixels that are not pure white. The loops include the last row and column because
    // QRect's bottom() and right() still belong to the rectangle.
    auto inked = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixelColor(x, y) != QColor(Qt::white);
        return count;
    };
    const QRect choose = item->chooseRect().toRect();
    // The same area is compared in both pictures: empty in print, drawn on the screen. Asking for
    // more than 10 pixels keeps a few stray ones from counting as a picture or a name.
    EXPECT_EQ(inked(printed, choose), 0);
    EXPECT_GT(inked(screen, choose), 10);
    EXPECT_GT(inked(printed, item->nameRect().toRect()), 10);

    // Opening: a private copy under the plain name; programs are refused.
    r->setAttachment(QStringLiteral("../../escape.txt"), QStringLiteral("text/plain"), "x");
    item->openAttachedFile(QStringLiteral("../../escape.txt"));
    ASSERT_EQ(workspace->openedURLs().size(), 1);
    const QFileInfo copy(workspace->openedURLs().first().toLocalFile());
    EXPECT_EQ(copy.fileName(), u"escape.txt");
    EXPECT_TRUE(copy.absolutePath().startsWith(QDir::tempPath()));
    EXPECT_FALSE(copy.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeUser));
    qvtest::ExpectWarning told(QStringLiteral("not saved"));
    r->setAttachment(QStringLiteral("run.sh"), QStringLiteral("text/x-shellscript"), "#!/bin/sh\nrm -rf ~\n");
    item->openAttachedFile(QStringLiteral("run.sh"));
    // Still the one URL from before: run.sh was not handed on, and the single alert tells the
    // user.
    EXPECT_EQ(workspace->openedURLs().size(), 1);
    EXPECT_EQ(alerts->requests().size(), 1);

    // Removal asks, and the setting then removes at once; the whole value goes.
    document->documentDefaults()->setBool(true, QStringLiteral("DetatchFileAlertSuppress"));
    item->deleteAction();
    // The one request is the refusal of run.sh, so the removal itself asked nothing.
    EXPECT_EQ(alerts->requests().size(), 1);
    EXPECT_FALSE(storedValue(r, files).isValid());
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("b.txt")));
    EXPECT_TRUE(item->shownFileName().isEmpty());
}

TEST_F(MediaFieldItems, TheLiveOneFileFormAndTheListForm)
{
    auto single = field(QStringLiteral("file"), QStringLiteral("Contract"));
    single->setValueForKey(QStringLiteral("multiEnabled"), false);
    auto several = field(QStringLiteral("file"), QStringLiteral("Papers"));
    auto r = record({});
    auto one = itemFor<FileLayoutItem>(single, r, {20, 20, 250, 30});
    auto list = itemFor<FileLayoutItem>(several, r, {20, 60, 450, 110});
    EXPECT_EQ(list->defaultWidth(), 450);

    QWidget host;
    host.resize(600, 300);
    ASSERT_TRUE(one->newEditingView(&host, {}));
    // The file must be waiting before the click, because the chooser is answered during it.
    chooser->enqueue({writeFile("c.pdf", "%PDF-1.4")});
    one->fileButton()->click();
    EXPECT_EQ(chooser->requests().first().prompt, u"Choose");
    EXPECT_EQ(one->nameField()->text(), u"c.pdf");
    EXPECT_TRUE(one->deleteButton()->isEnabled());
    EXPECT_TRUE(one->viewFileButton()->isEnabled());
    // The field just displays the attachment's name; typing there would not rename the file.
    EXPECT_TRUE(one->nameField()->isReadOnly());

    ASSERT_TRUE(list->newEditingView(&host, {}));
    ASSERT_TRUE(list->fileAttachmentsController());
    EXPECT_TRUE(list->attachDroppedFile(writeFile("d.txt", "d")));
    EXPECT_TRUE(list->attachDroppedFile(writeFile("e.txt", "e")));
    EXPECT_EQ(storedValue(r, several).toList().size(), 2);
    // The list asks once for its selection, then the item detaches the copy.
    auto* files = list->fileAttachmentsController();
    ASSERT_EQ(files->rowCount(), 2);
    // Row 0 is d.txt, the first file attached: the list keeps files in the order they came, while
    // photos go to the front.
    files->setRowSelected(0, true);
    alerts->enqueue(kAlertFirstButtonReturn);
    files->deleteFile();
    EXPECT_EQ(alerts->messages().last(), u"Do you want to delete the selected file?");
    EXPECT_EQ(storedValue(r, several).toList().size(), 1);
    // Removing the row must also reach the record, where the attachment itself is kept.
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("d.txt")));
}

TEST_F(MediaFieldItems, NotesFollowTheValueFontRulesAndMarkSpelling)
{
    auto note = field(QStringLiteral("note"), QStringLiteral("Remarks"));
    note->setDefaultValue(QStringLiteral("Nothing yet"));
    note->setValueForKey(QStringLiteral("isRequired"), true);
    auto r = record({});
    auto item = itemFor<NoteFieldLayoutItem>(note, r, {20, 20, 250, 150});
    item->layoutItem()->setValueForKey(QStringLiteral("valueFontSize"), 20);
    EXPECT_EQ(item->defaultWidth(), 250);

    // A required styled note without text is framed in red; a plain note never is.
    item->prepareDocument();
    EXPECT_EQ(item->noteBorderColour(), TextFieldLayoutItem::requiredColour());
    const QImage empty = paintItem(*item, false);
    EXPECT_EQ(empty.pixel(100, 24), TextFieldLayoutItem::requiredColour().rgb());

    // A plain value without its styled archive shows in the value font.
    r->setValue(QStringLiteral("From the plain value"), note);
    // The value was set on the record directly, so the item is given the record again to read it
    // afresh.
    item->setFormEntry(r);
    item->prepareDocument();
    EXPECT_TRUE(item->isStyledValueMissing());
    EXPECT_EQ(item->contents()->toPlainText(), u"From the plain value");
    QTextCursor plainAt(item->contents());
    // charFormat() describes the character before the cursor, so position 3 reads a letter inside
    // the text and not the format of an empty start.
    plainAt.setPosition(3);
    EXPECT_EQ(plainAt.charFormat().font().pixelSize(), 20);
    EXPECT_NE(item->noteBorderColour(), TextFieldLayoutItem::requiredColour());

    // The default value is restyled; a note the user styled keeps its own fonts.
    QTextDocument styled;
    styled.setPlainText(QStringLiteral("Nothing yet"));
    // Styled text that equals the field's default value does not count as the user's own, so it
    // still takes the value font of 20 pixels.
    r->setAttributedText(&styled, note);
    item->setFormEntry(r);
    EXPECT_TRUE(item->takesValueFont());
    QTextDocument own;
    QTextCursor cursor(&own);
    QTextCharFormat big;
    QFont font = own.defaultFont();
    font.setPixelSize(31);
    big.setFont(font);
    cursor.insertText(QStringLiteral("Typed by hand"), big);
    r->setAttributedText(&own, note);
    item->setFormEntry(r);
    QTextCursor inside(item->contents());
    inside.setPosition(3);
    // Taken before prepareDocument(), the step that puts in the value font, and compared again
    // after it: the user's font must come through unchanged.
    const QFont typed = inside.charFormat().font();
    item->prepareDocument();
    EXPECT_FALSE(item->takesValueFont());
    inside.setPosition(3);
    EXPECT_EQ(inside.charFormat().font(), typed);
    EXPECT_NE(inside.charFormat().font().pixelSize(), 20);

    // The baseline shows while selected, never on paper; printing makes no widgets.
    EXPECT_FALSE(item->drawsBaseline({}));
    LayoutPaintContext selected;
    selected.selected = true;
    EXPECT_TRUE(item->drawsBaseline(selected));
    LayoutPaintContext printing;
    printing.printing = true;
    // Both flags are set to show that printing outweighs the selection.
    printing.selected = true;
    EXPECT_FALSE(item->drawsBaseline(printing));
    paintItem(*item, true);
    EXPECT_FALSE(item->textScrollView());

    // Editing: keystrokes are in the item at once; the end of editing writes and saves.
    QWidget host;
    host.resize(400, 300);
    ASSERT_TRUE(item->newEditingView(&host, {}));
    ASSERT_TRUE(item->textView());
    // Editor and item share one document, so typed text needs no copying and the two cannot
    // differ.
    EXPECT_EQ(item->textView()->document(), item->contents());
    item->textView()->setPlainText(QStringLiteral("Changed"));
    EXPECT_EQ(item->contents()->toPlainText(), u"Changed");
    // Called directly in place of moving the focus away; this is the step that writes the note and
    // saves the record.
    item->textDidEndEditing(item->textView());
    EXPECT_EQ(storedValue(r, note).toString(), u"Changed");
}

// The focus passing through a note (Tab, a click) writes nothing: not the value font put on a
// plain value, not a styled copy of a value that has none; an edit is written.
TEST_F(MediaFieldItems, ANoteTheFocusPassesThroughIsNotWritten)
{
    auto note = field(QStringLiteral("note"), QStringLiteral("Remarks"));
    // The styled form of a note is stored under its own key beside the plain value. The appearance
    // of that key is the sign that the note was written.
    const QString styledKey = QVFormEntry::attributedValueKey(note->documentID());
    // Covers a note with no value and one with a plain value but no styled form, the two cases in
    // which leaving the editor could add a styled form nobody asked for.
    for (const QString& plain : {QString(), QStringLiteral("From the plain value")}) {
        SCOPED_TRACE(plain.toStdString());
        auto r = record(plain.isEmpty() ? QVariantMap() : QVariantMap{{note->documentID(), plain}});
        auto item = itemFor<NoteFieldLayoutItem>(note, r, {20, 20, 250, 150});
        item->layoutItem()->setValueForKey(QStringLiteral("valueFontSize"), 20);
        QWidget host;
        host.resize(400, 300);
        ASSERT_TRUE(item->newEditingView(&host, {}));
        // Puts the value font into the document, a change that must not be taken for an edit by
        // the user.
        item->prepareDocument();
        item->textDidEndEditing(item->textView());
        EXPECT_FALSE(r->mutableValues().contains(styledKey));
        // A missing value reads as an empty text, so this comparison fits the empty case too.
        EXPECT_EQ(storedValue(r, note).toString(), plain);

        // A new cursor stands at position 0, so the text goes in front: the second round ends with
        // "Typed From the plain value".
        QTextCursor(item->textView()->document()).insertText(QStringLiteral("Typed "));
        item->textDidEndEditing(item->textView());
        EXPECT_TRUE(r->mutableValues().contains(styledKey));
        EXPECT_EQ(storedValue(r, note).toString(), QStringLiteral("Typed ") + plain);
    }
}

TEST_F(MediaFieldItems, MisspeltWordsAreMarked)
{
    const auto checker = QVSpellChecker::forLocale(QStringLiteral("en_US"));
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->locale(), u"en_US");
    QTextDocument text;
    text.setPlainText(QStringLiteral("We recieve letters 42 times"));
    QVSpellCheckHighlighter highlighter(&text, checker);
    // Checks the text at once, so the marks are there when the layout is read below.
    highlighter.rehighlight();
    QList<QPair<int, int>> marked;
    // A highlighter keeps its marks in the block's layout and not in the text's own formats, so
    // they have to be looked for there.
    for (const auto& range : text.begin().layout()->formats())
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            marked.append({range.start, range.length});
    // "We " takes positions 0 to 2, so "recieve" starts at 3 and is 7 letters long. The correct
    // words and the number 42 stay unmarked.
    EXPECT_EQ(marked, (QList<QPair<int, int>>{{3, 7}}));
}

namespace {

// The height of the rows holding dark ink in a picture: how tall the text is drawn.
int mediaItemsInkHeight(const QImage& image)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

TEST_F(MediaFieldItems, TheNoteEditorIsShownAtTheZoomWithItsFontsKept)
{
    auto note = field(QStringLiteral("note"), QStringLiteral("Remarks"));
    note->setValueForKey(QStringLiteral("isPlainTextNote"), true);
    auto r = record({});
    const QRectF page(24, 24, 242, 142); // the item's bounds less the 4-point inset
    int inkAtOne = 0;
    // Zoom 1 must come first, because the other rounds compare their ink height with the one
    // measured there.
    for (double zoom : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(zoom);
        // Set again in each round, since the round before typed into the note.
        r->setValue(QStringLiteral("Ink"), note);
        auto item = itemFor<NoteFieldLayoutItem>(note, r, {20, 20, 250, 150});
        item->layoutItem()->setValueForKey(QStringLiteral("valueFontSize"), 20);
        QWidget host;
        host.resize(700, 500);
        host.show();
        host.activateWindow();
        // The simulated keys need a focused editor, and that needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        const QTransform pageToHost = QTransform::fromScale(zoom, zoom);
        QWidget* editor = item->newEditingView(&host, pageToHost);
        ASSERT_TRUE(editor);
        editor->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(item->zoomedEditorView());
        // The page area 24, 24, 242x142 becomes 48, 48, 484x284 at zoom 2 and 12, 12, 121x71 at
        // zoom 0.5.
        EXPECT_EQ(editor->geometry(), pageToHost.mapRect(page).toAlignedRect());
        // The text is laid out at page size, so it wraps where the painted note does.
        EXPECT_EQ(item->textScrollView()->size(), page.size().toSize());

        // Typing reaches the shared document; its fonts stay in page points for the inspector.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("y"));
        EXPECT_EQ(item->contents()->toPlainText(), u"Inky");
        QTextCursor inside(item->contents());
        inside.setPosition(2);
        // The size stays 20 at every zoom. If the zoom were put into the fonts, it would end up in
        // the saved note.
        EXPECT_EQ(inside.charFormat().font().pixelSize(), 20);

        // The drawn text grows and shrinks with the zoom.
        const int ink = mediaItemsInkHeight(editor->grab().toImage());
        // Stops here if nothing was drawn; a height of 0 at zoom 1 would make the later
        // comparisons meaningless.
        ASSERT_GT(ink, 0);
        // The other zooms may miss the scaled height by 2 rows, as ink is counted in whole rows:
        // 20 at zoom 1 allows 38 to 42 at zoom 2 and 8 to 12 at zoom 0.5.
        if (zoom == 1.0)
            inkAtOne = ink;
        else
            EXPECT_NEAR(ink, inkAtOne * zoom, 2);
        if (zoom == 2.0)
            saveLightAndDarkScreenshots(&host, QStringLiteral("layout-note-editor-zoom2"));
    }
}
