/*
 * Checks the photo card and the photo row that shows such cards, driving them as a user would. A
 * test attaches generated pictures to a record, saves it, hands it to the widget, then compares
 * pictures, log lines and stored values with what it expects. Previews arrive later from another
 * thread, so the tests poll with waitFor and then drain events before reading them. The record
 * must be saved before its revision is noted, because that revision is the baseline for showing
 * that display alone writes nothing. The document is shared too: it keeps the cached previews and
 * the choice between strip and cards.
 */
#include "../recordlist/RecordListFixture.h"

#include "DarkPalette.h"
#include "foundation/Bundle.h"
#include "media/PhotoDetailsCollectionCell.h"
#include "media/QVPhotoCellImageView.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/QVPhotosCellView.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageWriter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// Paints one flat colour and encodes it to PNG bytes in memory, so a test needs no picture files
// and picks just the size, which the preview checks depend on.
QByteArray photoDetailsPicture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return data;
}

// Turns callbacks into text in the order they arrive, so one list comparison checks both what was
// asked for and the sequence. It has no override for deleting, and the test of the hidden Delete
// tool relies on that.
class PhotoDetailsLog : public PhotoDetailsCollectionCellDelegate
{
public:
    void didTapExportPhoto(PhotoDetailsCollectionCell*, int index) override { log << QStringLiteral("export %1").arg(index); }
    void didTapQuickLookPhoto(PhotoDetailsCollectionCell*, int index) override { log << QStringLiteral("look %1").arg(index); }
    void didDoubleClickCollectionViewCell(PhotoDetailsCollectionCell* cell) override
    {
        log << QStringLiteral("double %1").arg(cell->cellIndex());
    }
    QStringList log;
};

class PhotoRowLog : public QVPhotosCellViewDelegate
{
public:
    void didTapSelectPhoto(QWidget*) override {}
    void didTapCamera(QWidget*) override {}
    void didTapContinuityCamera(QWidget*) override {}
    void didTapSortAscending(QWidget*) override {}
    void didTapSortDescending(QWidget*) override {}
    void didTapShowInFinder(QWidget*) override {}
    void didTapExportPhoto(QWidget*, int index) override { log << QStringLiteral("export %1").arg(index); }
    void didTapQuickLookPhoto(QWidget* sender, int index) override
    {
        // The sender's object name is logged as well, so a test can tell which widget the request
        // came from. A null sender gives an empty name instead of a crash.
        log << QStringLiteral("look %1 from %2").arg(index).arg(sender ? sender->objectName() : QString());
    }
    void didTapDeletePhoto(QWidget*, int) override {}
    void dropComplete(const QString&, const QImage&) override {}
    void addPhotoFiles(const QStringList&) override {}
    bool canUseCamera() const override { return false; }
    QStringList log;
};

} // namespace

class PhotoDetailsCell : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    }

    QVariantMap entry(const std::shared_ptr<QVFormEntry>& r, int index)
    {
        return QVPhotoStorage::photoEntries(r->valueForField(photos)).value(index).toMap();
    }

    std::shared_ptr<QVField> photos;
};

TEST_F(PhotoDetailsCell, ShowsCachedOrMadePreviewsAndLeavesTheRecordAsStored)
{
    auto r = record({});
    r->setAttachment(QStringLiteral("big.png"), QStringLiteral("image/png"), photoDetailsPicture({1600, 1200}, Qt::red));
    r->setAttachment(QStringLiteral("small.png"), QStringLiteral("image/png"), photoDetailsPicture({300, 200}, Qt::blue));
    r->setAttachment(QStringLiteral("old.png"), QStringLiteral("image/png"),
                     photoDetailsPicture({200, 100}, Qt::green));
    // Entries as older versions wrote them: a bare map, a bare name, and one whose stored size
    // and type no longer match its photo.
    r->setValue(QVariantList{QVariantMap{{"filename", "big.png"}}, QStringLiteral("small.png"),
                             QVariantMap{{"filename", "old.png"},
                                         {"dimensions", "{10, 10}"},
                                         {"mimetype", "image/jpeg"}}},
                photos);
    // Saved before the revision and value are copied below, so that a later difference in either
    // can come only from showing the photos.
    ASSERT_TRUE(r->save());
    const QString revision = r->revisionID();
    const QVariant stored = r->valueForField(photos);

    PhotoDetailsCollectionCell cell;
    cell.setDatabaseDocument(document);
    // Past the end: the placeholder, and the value's description as the name.
    cell.setRecord(r, photos, 5);
    EXPECT_EQ(cell.photoName(), QStringLiteral("(big.png, small.png, old.png)"));
    // Three entries are stored, so index 5 has no photo; the view must still hold a picture.
    EXPECT_FALSE(cell.imageView()->image().isNull());

    // Expected preview sizes: 1600 × 1200 is divided by 5 to fit 320 × 240, while 300 × 200 and
    // 200 × 100 already fit and must not be enlarged.
    struct Case
    {
        int index;
        QSize preview;
    };
    for (const Case& c : {Case{0, {320, 240}}, Case{1, {300, 200}}, Case{2, {200, 100}}}) {
        cell.setRecord(r, photos, c.index);
        // Made away from the main thread, then kept as a PNG under the digest, at most
        // 320 × 240.
        ASSERT_TRUE(waitFor([&] { return cell.imageView()->image().size() == c.preview; }));
        drainEvents();
        // The entries carry no digest, so it is read from the attachment under the name the card
        // shows.
        const QString digest = r->attachmentDigest(cell.photoName());
        // QVariant::fromValue keeps the static type it is given, so the record pointer is
        // converted to ModelPtr first; otherwise the variant would hold a different type.
        const QVariantMap cached = document->thumbnailDataForRecord(
            QVariant::fromValue(docstore::ModelPtr(r)), photos, digest, 1);
        const QByteArray data = cached.value("data").toByteArray();
        // The first bytes of the PNG signature. The third photo's entry claims image/jpeg, yet its
        // cached preview must be a PNG as well.
        EXPECT_TRUE(data.startsWith("\x89PNG"));
        EXPECT_EQ(QImage::fromData(data).size(), c.preview);

        // Shown again: read from the cache.
        cell.setRecord(r, photos, c.index);
        drainEvents();
        EXPECT_EQ(cell.imageView()->image().size(), c.preview);
    }
    // Showing wrote nothing, in memory or stored.
    EXPECT_EQ(r->revisionID(), revision);
    // Compares the whole value, so even the wrong size and type stored for old.png must still be
    // there, not corrected in passing.
    EXPECT_EQ(r->valueForField(photos), stored);
    EXPECT_FALSE(r->needsSave());
}

TEST_F(PhotoDetailsCell, RequestsReachTheDelegateWithTheIndex)
{
    auto r = record({});
    r->setAttachment(QStringLiteral("a.png"), QStringLiteral("image/png"), photoDetailsPicture({60, 40}, Qt::red));
    // The photo under test sits second, behind an entry with no attachment, so the expected index
    // is 1 and a handler that always reported 0 would fail.
    r->setValue(QVariantList{QVariantMap{{"filename", "x.png"}}, QVariantMap{{"filename", "a.png"}}}, photos);
    ASSERT_TRUE(r->save());
    // Declared before the cell, which is handed its address, so it is destroyed after the cell.
    PhotoDetailsLog delegate;
    PhotoDetailsCollectionCell cell;
    cell.setDatabaseDocument(document);
    cell.setDelegate(&delegate);
    cell.setRecord(r, photos, 1);
    cell.resize(188, 176);
    cell.show();
    drainEvents();

    QTest::mouseClick(cell.imageView(), Qt::LeftButton);
    // A widget reports focus only while its window is active, which a test run may not grant; the
    // check then passes without it.
    EXPECT_TRUE(cell.imageView()->hasFocus() || !cell.isActiveWindow());
    QTest::keyClick(cell.imageView(), Qt::Key_Space);
    QTest::keyClick(cell.imageView(), Qt::Key_A); // other keys are not Quick Look
    QTest::mouseDClick(&cell, Qt::LeftButton);
    cell.quickLookButton()->click();
    cell.exportButton()->click();
    // No Delete tool for a delegate that does not delete photos.
    EXPECT_TRUE(cell.deleteButton()->isHidden());
    // Called directly, since the button is hidden. The log compared next must show no trace of it.
    cell.deletePhoto();
    // Space gives the first "look 1", the double click "double 1", and the two buttons the rest.
    // The single click, the A key and deletePhoto add nothing.
    EXPECT_EQ(delegate.log, (QStringList{"look 1", "double 1", "look 1", "export 1"}));

    // The tools fade in over the photo and out again; the photo takes no drops.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(cell.imageView(), &enter);
    // Reads the opacity the fade is heading for, so the check need not wait for the animation to
    // finish.
    EXPECT_EQ(cell.imageView()->toolsTargetOpacity(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cell.imageView(), &leave);
    EXPECT_EQ(cell.imageView()->toolsTargetOpacity(), 0.0);
    EXPECT_FALSE(cell.imageView()->acceptDrops());

    // Selected: the blue border; otherwise white. The drag picture is the box's size.
    cell.setSelected(true);
    // QColor compares 16-bit channels exactly: 0.5 is held as 32768, but an 8-bit 128 as 32896, so
    // QColor(0, 128, 255) would not be equal.
    EXPECT_EQ(cell.borderColour(), QColor::fromRgbF(0.0f, 0.5f, 1.0f, 1.0f));
    cell.setSelected(false);
    EXPECT_EQ(cell.borderColour(), QColor(Qt::white));
    const QPixmap drag = cell.dragPixmap();
    // Compared in device-independent units, so it also holds on a high-density screen: at ratio 2,
    // a pixmap 200 pixels wide counts as 100.
    EXPECT_EQ(drag.deviceIndependentSize().toSize(), cell.box()->size());
    // Rounded corners: the very corner stays clear.
    EXPECT_EQ(drag.toImage().pixelColor(0, 0).alpha(), 0);
}

TEST_F(PhotoDetailsCell, PhotoRowShowsCardsOnRequestAndKeepsTheChoice)
{
    // Set before the cards are made; the check on filenameField below depends on it.
    ASSERT_TRUE(photos->setValueForKey(QStringLiteral("showFileName"), true));
    auto r = record({});
    r->setRecordColour(QColor(255, 236, 179));
    QVariantList value;
    const QList<QColor> colours{Qt::red, Qt::darkGreen, Qt::blue, QColor(255, 160, 0)};
    for (int i = 0; i < colours.size(); ++i) {
        const QString name = QStringLiteral("photo %1.png").arg(i + 1);
        // Widths run 400, 500, 600 and 700 at a height of 300, giving four shapes. Names count
        // from 1 and indexes from 0, so index 2 is "photo 3.png".
        r->setAttachment(name, QStringLiteral("image/png"), photoDetailsPicture({400 + 100 * i, 300}, colours[i]));
        value << QVariantMap{{"filename", name}};
    }
    r->setValue(value, photos);
    ASSERT_TRUE(r->save());

    PhotoRowLog log;
    auto view = std::make_unique<QVPhotosCellView>();
    view->setDelegateController(&log);
    view->setDatabaseDocument(document);
    view->resize(820, 230);
    view->setRecord(r, photos);
    EXPECT_FALSE(view->showsDetails());
    EXPECT_TRUE(view->photosCollectionView()->isHidden());
    EXPECT_TRUE(view->detailsCells().isEmpty());

    view->detailsButton()->click();
    ASSERT_TRUE(view->showsDetails());
    // Fetched after the click, because the list is empty until the row switches to cards.
    const auto cells = view->detailsCells();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[2]->photoName(), QStringLiteral("photo 3.png"));
    EXPECT_FALSE(cells[2]->filenameField()->isHidden());
    // Tools reach the row with the photo's index; Quick Look selects the card first.
    cells[2]->quickLookButton()->click();
    cells[1]->exportButton()->click();
    EXPECT_EQ(log.log, (QStringList{"look 2 from PhotoItem", "export 1"}));
    // Still 2 although card 1 was exported afterwards: export leaves the selection alone.
    EXPECT_EQ(view->selectedPhotoIndex(), 2);
    EXPECT_TRUE(cells[2]->isSelected());
    EXPECT_FALSE(cells[1]->isSelected());

    // The choice is the field's, kept in the document: a new row view shows cards at once.
    auto again = std::make_unique<QVPhotosCellView>();
    again->setDatabaseDocument(document);
    again->setRecord(r, photos);
    EXPECT_TRUE(again->showsDetails());
    EXPECT_EQ(again->detailsCells().size(), 4);
    // On a record without photos the toggle is dimmed and not drawn pressed; the choice stays.
    again->setRecord(record({}), photos);
    EXPECT_FALSE(again->detailsButton()->isEnabled());
    EXPECT_FALSE(again->detailsButton()->isChecked());
    again->setRecord(r, photos);
    EXPECT_TRUE(again->detailsButton()->isChecked());
    EXPECT_EQ(again->detailsCells().size(), 4);
    again.reset();

    view->show();
    const QImage placeholder = qv::Bundle::imageNamed(QStringLiteral("photo-placeholder"));
    // QImage equality compares content, so a card counts as ready once its pixels differ from the
    // placeholder's. The screenshots would otherwise catch cards still loading.
    ASSERT_TRUE(waitFor([&] {
        for (PhotoDetailsCollectionCell* cell : view->detailsCells())
            if (cell->imageView()->image() == placeholder)
                return false;
        return true;
    }));
    drainEvents();
    // The quick look above left card 2 selected; this clears it so that the first pair of
    // screenshots shows no selection.
    view->selectPhotoAtIndex(-1);
    saveLightAndDarkScreenshots(view.get(), QStringLiteral("photo-details-cards"));
    view->selectPhotoAtIndex(1);
    saveLightAndDarkScreenshots(view.get(), QStringLiteral("photo-details-cards-selected"));

    // Back to the strip.
    view->detailsButton()->click();
    EXPECT_FALSE(view->showsDetails());
    EXPECT_TRUE(view->detailsCells().isEmpty());
}
