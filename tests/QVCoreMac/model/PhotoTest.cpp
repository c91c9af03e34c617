/*
 * Checks what a form record does with its photos: making previews, finding names used twice, and
 * bringing the stored pictures of a whole form down to a size limit; one test covers record and
 * marker colours. Pictures are encoded in memory, attached to records of a fresh form and, where
 * the stored document matters, saved before they are looked at. A preview can reach its callback
 * at once or later through the event loop, so the tests count deliveries and run the loop with a
 * time limit. The bulk resize is judged by the stored documents, the progress counts and, with a
 * fault injected into the database, the reported error.
 */
#include "ModelFixture.h"

#include "model/AppKitUtilities+PhotoResize.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"

#include "docstore/Attachment.h"
#include "docstore/Revision.h"
#include "foundation/Bundle.h"
#include "foundation/Progress.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

namespace {

// Fills one plain colour and encodes it into a byte array through an in-memory buffer; the tests
// look at the size and identity of the result, not at what it shows.
QByteArray encoded(QSize size, const char* format, QColor colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return data;
}

// The JPEG with an EXIF block holding only the orientation tag (big-endian TIFF).
QByteArray withOrientation(QByteArray jpeg, quint16 orientation)
{
    // The length is given because the header holds zero bytes, at which a plain C string would
    // end. It reads: big-endian mark, 42, and offset 8, where the directory begins right after
    // these eight bytes.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    // Writes the low `bytes` bytes of the value, highest first, to match the big-endian mark:
    // append(0x0112, 2) adds 01 12.
    const auto append = [&tiff](quint32 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            tiff.append(char((value >> (8 * i)) & 0xFF));
    };
    append(1, 2);      // one entry
    append(0x0112, 2); // orientation
    append(3, 2);      // SHORT
    append(1, 4);      // one value
    append(orientation, 2);
    // The value field of an entry is four bytes wide and a SHORT fills only the first two, so two
    // zero bytes pad it.
    append(0, 2);
    append(0, 4); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker. Here the TIFF part is 8 + 2
    // + 12 + 4 = 26 bytes, the payload 32 and the length 34, written as 00 22.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    // Offset 2 is just behind the two-byte start-of-image marker, which must stay first in a JPEG.
    jpeg.insert(2, segment + payload);
    return jpeg;
}

// Asks the reader for the size the picture's header states, so the pixels are not decoded; an
// orientation tag does not change the answer.
QSize pixelSize(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// Runs the main queue until `done` holds; false when it did not within five seconds.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running any events.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each round is limited to 20 ms of events, so a busy queue cannot keep the condition and
        // the deadline from being looked at.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Gives each test a form of its own with one photo field, which the tests extend with further
// fields where they need them.
class PhotoTest : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
        photos = addField(form, QStringLiteral("photo"), QStringLiteral("Photos"));
    }

    // Goes from the document's properties to its values and on to the entry under the photo
    // field's ID; a missing level ends in an empty list, not in a failure.
    QVariantList photoValue(const QVFormEntryPtr& record)
    {
        return stored(record->documentID())
            .value(QStringLiteral("values"))
            .toMap()
            .value(photos->documentID())
            .toList();
    }

    QVFormPtr form;
    QVFieldPtr photos;
};

// What a preview callback handed over. The call count lets a test tell a delivery made during the
// request from one that needed the event loop.
struct Delivery
{
    QImage image;
    QString digest;
    bool onMainThread = false;
    int calls = 0;
};

// The callback keeps a reference to the delivery, which therefore has to outlive the request; the
// tests wait for a late callback before the delivery goes out of scope.
QVFormEntry::PreviewCallback recordInto(Delivery& delivery)
{
    return [&delivery](const QImage& image, const QString& digest) {
        delivery.image = image;
        delivery.digest = digest;
        delivery.onMainThread = QThread::currentThread() == qApp->thread();
        ++delivery.calls;
    };
}

} // namespace

// Follows one photo name through its states: no content yet, first content, a repeated request,
// and replaced content under the same name.
TEST_F(PhotoTest, PreviewsAreSmallMadeOffTheMainThreadAndFollowTheContent)
{
    const auto record = newRecord(form);
    Delivery missing;
    record->requestPreviewImageForPhotoNamed(QStringLiteral("a.jpg"), recordInto(missing));
    EXPECT_EQ(missing.calls, 1) << "the placeholder comes at once";
    EXPECT_FALSE(missing.image.isNull());
    EXPECT_EQ(missing.image, qv::Bundle::imageNamed(QStringLiteral("photo-placeholder")));
    EXPECT_TRUE(missing.digest.isEmpty());

    record->setAttachment(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"),
                          encoded(QSize(800, 600), "jpeg"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // A new delivery is used for each request, so a late callback of one request cannot be counted
    // for another.
    Delivery first;
    record->requestPreviewImageForPhotoNamed(QStringLiteral("a.jpg"), recordInto(first));
    EXPECT_EQ(first.calls, 0) << "the placeholder was not kept as the photo's preview";
    ASSERT_TRUE(waitFor([&] { return first.calls == 1; }));
    EXPECT_TRUE(first.onMainThread);
    // The preview keeps the proportions: 800 × 600 divided by 4 gives 200 × 150.
    EXPECT_EQ(first.image.size(), QSize(200, 150));
    EXPECT_EQ(first.digest, record->attachmentDigest(QStringLiteral("a.jpg")));
    EXPECT_EQ(record->gridPreviewImage(), first.image);

    Delivery again;
    // No event loop runs between this request and the check, so the preview has to come from
    // within the call itself.
    record->requestPreviewImageForPhotoNamed(QStringLiteral("a.jpg"), recordInto(again));
    EXPECT_EQ(again.calls, 1) << "a kept preview of the same content comes at once";
    EXPECT_EQ(again.image, first.image);

    // The name stays while type and content change, so a preview kept by name alone would now be
    // the wrong one. 300 × 600 divided by 3 gives 100 × 200.
    record->setAttachment(QStringLiteral("a.jpg"), QStringLiteral("image/png"),
                          encoded(QSize(300, 600), "png"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    Delivery replaced;
    record->requestPreviewImageForPhotoNamed(QStringLiteral("a.jpg"), recordInto(replaced));
    ASSERT_TRUE(waitFor([&] { return replaced.calls == 1; }));
    EXPECT_EQ(replaced.image.size(), QSize(100, 200)) << "a replaced photo gets a new preview";
    EXPECT_NE(replaced.digest, first.digest);
    EXPECT_EQ(record->gridPreviewImage().size(), QSize(100, 200));

    // A name without an attachment and bytes that are no picture both give a null source, which
    // callers have to check for.
    EXPECT_FALSE(record->createImageSourceForPhotoNamed(QStringLiteral("none.jpg")));
    EXPECT_FALSE(QVFormEntry::createImageSourceForAttachmentContent("not a picture"));
    const auto source = record->createImageSourceForPhotoNamed(QStringLiteral("a.jpg"));
    ASSERT_TRUE(source);
    // The source reads the picture at its full size, not at that of the preview.
    EXPECT_EQ(source->read().size(), QSize(300, 600));
}

TEST_F(PhotoTest, PreviewsAreTurnedUpright)
{
    const auto record = newRecord(form);
    // Stored 400 × 200 and marked "turn a quarter clockwise".
    record->setAttachment(QStringLiteral("turned.jpg"), QStringLiteral("image/jpeg"),
                          withOrientation(encoded(QSize(400, 200), "jpeg"), 6));
    Delivery delivery;
    // The attachment is previewed without a save in between. Scaled to 200 × 100 and then turned,
    // it is 100 × 200; a preview that ignored the tag would come out lying.
    record->requestPreviewImageForPhotoNamed(QStringLiteral("turned.jpg"), recordInto(delivery));
    ASSERT_TRUE(waitFor([&] { return delivery.calls == 1; }));
    EXPECT_EQ(delivery.image.size(), QSize(100, 200));
}

TEST_F(PhotoTest, SharedPhotoNamesAreCountedOverEveryPhotoField)
{
    const auto more = addField(form, QStringLiteral("photo"), QStringLiteral("More"));
    const auto record = newRecord(form);
    // One entry is a dictionary and the other a bare name; both forms have to be counted. Only
    // a.jpg occurs twice, once in each field, while b.jpg has a single entry and c.jpg none.
    record->setValue(QVariantList{QVariantMap{{"filename", "a.jpg"}}, QStringLiteral("b.jpg")},
                     photos);
    record->setValue(QVariantList{QStringLiteral("a.jpg")}, more);
    EXPECT_TRUE(record->hasPhotoWithSameName(QStringLiteral("a.jpg"), photos));
    EXPECT_FALSE(record->hasPhotoWithSameName(QStringLiteral("b.jpg"), photos));
    EXPECT_FALSE(record->hasPhotoWithSameName(QStringLiteral("c.jpg"), more));
}

TEST_F(PhotoTest, RecordAndMarkerColours)
{
    const auto record = newRecord(form);
    EXPECT_EQ(record->recordColour().alpha(), 0) << "no colour is transparent";
    record->setRecordColour(QColor(0x11, 0x22, 0x33));
    // The text form puts alpha first, then red, green and blue, so an opaque colour starts with
    // FF.
    EXPECT_EQ(record->recordColourHex(), "0xFF112233");
    EXPECT_EQ(record->recordColour(), QColor(0x11, 0x22, 0x33));

    const auto status = addField(form, QStringLiteral("text"), QStringLiteral("Status"));
    const auto list = newModel<QVPickList>();
    list->setValues({QVariantMap{{"value", "Open"}, {"valueColour", "0xFFFF0000"}},
                     QVariantMap{{"value", "Done"}}});
    // The marker colour is found over several steps: the form names a field, the field has a pick
    // list, and the list's entry for the record's value carries the colour.
    status->setToOne(QStringLiteral("pickList"), list);
    form->setToOne(QStringLiteral("recordColourField"), status);
    EXPECT_FALSE(record->markerColor()) << "no value";
    record->setValue(QStringLiteral("  "), status);
    EXPECT_FALSE(record->markerColor()) << "an empty value";
    record->setValue(QStringLiteral("Open"), status);
    EXPECT_EQ(record->markerColor(), QColor(Qt::red));
    record->setValue(QStringLiteral("Done"), status);
    // No marker at all and a transparent marker are different results: the first means no usable
    // value, the second a value whose entry has no colour.
    ASSERT_TRUE(record->markerColor());
    EXPECT_EQ(record->markerColor()->alpha(), 0) << "a value without a colour";
}

TEST_F(PhotoTest, BulkResizeShrinksWhatIsTooLargeAndNamesWhatItStores)
{
    // This limit makes 4000 × 3000 and 2000 × 1500 both come out as 1024 × 768, while 3000 × 800
    // exceeds it in width only.
    photos->setValueForKey(QStringLiteral("photoWidth"), 1024);
    const QByteArray large = encoded(QSize(4000, 3000), "jpeg");
    const QByteArray wide = encoded(QSize(3000, 800), "jpeg");
    const QByteArray png = encoded(QSize(2000, 1500), "png");

    const auto shrunk = newRecord(form);
    shrunk->setAttachment(QStringLiteral("big.jpg"), QStringLiteral("image/jpeg"), large);
    shrunk->setValue(QVariantList{QVariantMap{{"filename", "big.jpg"}, {"caption", "kept"}}},
                     photos);
    const auto widened = newRecord(form);
    widened->setAttachment(QStringLiteral("wide.jpg"), QStringLiteral("image/jpeg"), wide);
    widened->setValue(QVariantList{QStringLiteral("wide.jpg")}, photos);
    const auto twice = newRecord(form);
    twice->setAttachment(QStringLiteral("dup.png"), QStringLiteral("image/png"), png);
    // Three cases in one list: a bare name, a second entry for that name, and an entry whose
    // attachment this record does not hold.
    twice->setValue(QVariantList{QStringLiteral("dup.png"),
                                 QVariantMap{{"filename", "dup.png"}, {"caption", "second"}},
                                 QVariantMap{{"filename", "away.jpg"}, {"digest", "sha1-x"}}},
                    photos);
    newRecord(form); // no photos at all
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QString revisionBefore = twice->revisionID();

    qv::Progress progress;
    QVError error;
    ASSERT_TRUE(
        AppKitUtilitiesPhotoResize::resizeAllPhotosForForm(form, photos, &progress, db, &error))
        << error.description().toStdString();

    const auto entry = [&](const QVFormEntryPtr& record, int index) {
        return photoValue(record).value(index).toMap();
    };
    // Reads the attachment from the document's current revision, so the checks see what the resize
    // stored.
    const auto content = [&](const QVFormEntryPtr& record, const QString& name) {
        return db->document(record->documentID())->currentRevision()->attachmentNamed(name);
    };

    const auto big = content(shrunk, QStringLiteral("big.jpg"));
    ASSERT_TRUE(big);
    EXPECT_EQ(pixelSize(big->content()), QSize(1024, 768));
    // The whole dictionary is compared: the caption has to survive, and a missing or additional
    // key would fail the test.
    EXPECT_EQ(entry(shrunk, 0),
              (QVariantMap{{"filename", "big.jpg"}, {"caption", "kept"},
                           {"dimensions", "{1024, 768}"}, {"mimetype", "image/jpeg"},
                           {"digest", big->digest()}}));

    // Only a picture both wider and taller than the limit shrinks: a panorama keeps its size.
    const auto wideContent = content(widened, QStringLiteral("wide.jpg"));
    EXPECT_EQ(wideContent->content(), wide);
    EXPECT_EQ(entry(widened, 0),
              (QVariantMap{{"filename", "wide.jpg"}, {"dimensions", "{3000, 800}"},
                           {"mimetype", "image/jpeg"}, {"digest", wideContent->digest()}}))
        << "a bare name becomes a dictionary";

    const auto dup = content(twice, QStringLiteral("dup.png"));
    EXPECT_EQ(pixelSize(dup->content()), QSize(1024, 768));
    EXPECT_EQ(photoValue(twice).size(), 2) << "the second entry of a name goes";
    EXPECT_EQ(entry(twice, 0).value("mimetype"), "image/png");
    EXPECT_EQ(entry(twice, 0).value("digest"), dup->digest());
    EXPECT_NE(dup->digest(), QString());
    EXPECT_EQ(entry(twice, 1),
              (QVariantMap{{"filename", "away.jpg"}, {"digest", "sha1-x"}}))
        << "an entry whose content is not here stays as it is";
    // New content and new photo list have to arrive in the same revision; storing them separately
    // would raise the generation by two.
    EXPECT_EQ(db->document(twice->documentID())->currentRevision()->generation(),
              db->document(twice->documentID())->revisionWithID(revisionBefore)->generation() + 1)
        << "one revision per record";

    // The completed count is waited for with the event loop running. The record without photos
    // counts too, which makes four.
    ASSERT_TRUE(waitFor([&] { return progress.completedUnitCount() == 4; }));
    EXPECT_EQ(progress.totalUnitCount(), 4);
}

TEST_F(PhotoTest, BulkResizeStopsWhenCancelledAndReportsFailures)
{
    QList<QVFormEntryPtr> records;
    for (int i = 0; i < 5; ++i) {
        auto record = newRecord(form);
        // At 20 × 10 nothing needs shrinking, yet the bare name still becomes a dictionary; that
        // change of type is how the test recognises a rewritten record.
        record->setAttachment(QStringLiteral("p.png"), QStringLiteral("image/png"),
                              encoded(QSize(20, 10), "png"));
        record->setValue(QVariantList{QStringLiteral("p.png")}, photos);
        records.append(record);
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const auto rewritten = [&] {
        int count = 0;
        for (const auto& record : records)
            count += photoValue(record).value(0).typeId() == QMetaType::QVariantMap;
        return count;
    };

    qv::Progress progress;
    // Cancelling from the observer at the third record fixes where the run stops, so the later
    // counts are exact. A cancelled run still returns true.
    AppKitUtilitiesPhotoResize::setRecordCountedObserver([&](qint64 counted) {
        if (counted == 3)
            progress.cancel();
    });
    QVError error;
    EXPECT_TRUE(
        AppKitUtilitiesPhotoResize::resizeAllPhotosForForm(form, photos, &progress, db, &error));
    // The observer refers to the local progress object, so it is removed before the second run and
    // before that object is gone.
    AppKitUtilitiesPhotoResize::setRecordCountedObserver({});
    EXPECT_EQ(rewritten(), 3);
    ASSERT_TRUE(waitFor([&] { return progress.completedUnitCount() == 3; }));
    EXPECT_EQ(progress.totalUnitCount(), 5);

    // One record not yet rewritten fails: the others are rewritten and the failure is told.
    QString failing;
    // Two of the five records still hold a bare name; the loop ends with the later one, and that
    // is the one made to fail.
    for (const auto& record : records)
        if (photoValue(record).value(0).typeId() == QMetaType::QString)
            failing = record->documentID();
    // The trigger aborts the insertion of a new revision for this one document. Being temporary,
    // it acts only on the connection that created it.
    const QString trigger =
        QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs WHEN "
                       "NEW.doc_id = (SELECT doc_id FROM docs WHERE docid = '%1') "
                       "BEGIN SELECT RAISE(ABORT, 'injected fault'); END")
            .arg(failing);
    ASSERT_TRUE(db->sql().exec(trigger.toUtf8().constData()));
    qv::Progress again;
    EXPECT_FALSE(
        AppKitUtilitiesPhotoResize::resizeAllPhotosForForm(form, photos, &again, db, &error));
    EXPECT_TRUE(db->sql().exec("DROP TRIGGER temp.injected"));
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("1 record(s)")))
        << error.message().toStdString();
    // Three from the cancelled run plus the one remaining record that could be written.
    EXPECT_EQ(rewritten(), 4);
}
