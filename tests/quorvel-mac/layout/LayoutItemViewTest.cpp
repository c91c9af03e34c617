/*
 * Exercises a layout item view against its stored item: copying through the clipboard, deleting
 * from the database, answering editor commands and painting. Clipboard tests write or forge data
 * in a QMimeData and read it back through the factory, which must end up with either all the new
 * items or none of them. The paint tests render a small box view into images and compare them
 * pixel by pixel. The tab test listens on the shared notification center and so has to take its
 * observer off again.
 */
#include "LayoutFixture.h"

#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVLayoutConstants.h"
#include "model/QVPasteboard.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cmath>
#include <functional>
#include <limits>

// What comes back is a set of new, unsaved documents in the order they were written, with their
// own IDs but the same name, bounds and colour.
TEST_F(LayoutFixture, CopiedItemsComeBackFromTheClipboardAsNewItems)
{
    auto first = addItem(QStringLiteral("TextLayoutItem"), {10, 20, 100, 30}, QStringLiteral("One"));
    first->setFillColour(QStringLiteral("0xff336699"));
    auto second = addItem(QStringLiteral("ImageLayoutItem"), {50, 60, 70, 80}, QStringLiteral("Two"));
    ASSERT_TRUE(saveAll());
    LayoutItemView a(first), b(second);

    QMimeData mime;
    ASSERT_TRUE(LayoutItemView::writeItemsToMimeData({&a, &b}, mime));
    EXPECT_TRUE(mime.hasFormat(QVPasteboard::mimeTypeForPasteboardType(QVLayoutDisplayViewPasteboardType)));

    QVError error;
    const auto items = LayoutItemView::itemsFromMimeData(mime, *factory, &error);
    ASSERT_TRUE(items) << error.message().toStdString();
    // Fatal on failure, because the lines below index into the list.
    ASSERT_EQ(items->size(), 2);
    EXPECT_NE(items->at(0)->documentID(), first->documentID());
    EXPECT_TRUE(items->at(0)->isNew());
    EXPECT_EQ(items->at(0)->name(), u"One");
    EXPECT_EQ(items->at(0)->bounds(), QRectF(10, 20, 100, 30));
    EXPECT_EQ(items->at(0)->fillColour(), u"0xff336699");
    EXPECT_EQ(items->at(1)->objectType(), u"ImageLayoutItem");
    EXPECT_EQ(items->at(1)->bounds(), QRectF(50, 60, 70, 80));
}

TEST_F(LayoutFixture, DamagedOrForeignClipboardDataIsRefusedAndLeavesNothingToSave)
{
    auto item = addItem(QStringLiteral("TextLayoutItem"), {10, 20, 100, 30});
    // With nothing pending beforehand, whatever unsavedModels() reports in the loop must come from
    // the attempted read.
    ASSERT_TRUE(saveAll());
    // An intact archive, placed ahead of damaged entries so that reading has already succeeded
    // once when it meets the bad one.
    const QByteArray good = item->archivedData();
    QVariantMap infinite = item->toArchive();
    infinite.insert(QStringLiteral("originX"), std::numeric_limits<double>::infinity());
    QVariantMap notANumber = item->toArchive();
    notANumber.insert(QStringLiteral("sizeWidth"), std::nan(""));
    // Turns an altered archive map back into bytes, so it sits in the list in the same position as
    // an intact archive would.
    auto plist = [](const QVariant& v) {
        return qv::PropertyList::toData(v, qv::PropertyList::Format::Binary);
    };

    // The damage moves inwards: unreadable bytes, a wrong root, a wrong element, and finally
    // well-formed items whose numbers are not finite.
    const std::pair<const char*, QByteArray> cases[] = {
        {"not an archive", QByteArrayLiteral("garbage")},
        {"a root that is no list", QVPasteboard::archivedDataWithRootObject(QStringLiteral("x"))},
        {"a list of texts", QVPasteboard::archivedDataWithRootObject(QVariantList{QStringLiteral("x")})},
        {"a good item then a map", QVPasteboard::archivedDataWithRootObject(QVariantList{good, QVariantMap{}})},
        {"an infinite origin", QVPasteboard::archivedDataWithRootObject(QVariantList{good, plist(infinite)})},
        {"a width that is not a number", QVPasteboard::archivedDataWithRootObject(QVariantList{plist(notANumber)})},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        QMimeData mime;
        // Stored under the type a real copy uses, so the refusal is due to the content and not to
        // a missing format.
        QVPasteboard::setData(mime, QVLayoutDisplayViewPasteboardType, data);
        QVError error;
        EXPECT_FALSE(LayoutItemView::itemsFromMimeData(mime, *factory, &error));
        EXPECT_TRUE(error.isSet());
        // A good item read before the damaged one is not left to be written by the next save.
        EXPECT_TRUE(factory->unsavedModels().isEmpty());
    }
    // Data without the format is refused as well, here with the error argument left out.
    QMimeData empty;
    EXPECT_FALSE(LayoutItemView::itemsFromMimeData(empty, *factory));
}

TEST_F(LayoutFixture, AFailedDeleteKeepsTheItemAndItsEditor)
{
    auto stored = addItem(QStringLiteral("TextLayoutItem"), {10, 20, 100, 30}, QStringLiteral("Note"));
    ASSERT_TRUE(saveAll());
    TextLayoutItem item(stored);
    QWidget host;
    ASSERT_TRUE(item.newEditingView(&host, {}));

    // Deleted behind this item's back: its own delete fails.
    QVError error;
    // Deletes the document directly through the database, so the view is not involved and still
    // has its editor open.
    ASSERT_TRUE(db->document(stored->documentID())->deleteDocument(&error)) << error.message().toStdString();
    // The editor may only go once the delete has succeeded; otherwise a failure would take the
    // text being edited off the screen while the item stays.
    EXPECT_FALSE(item.deleteFromDatabase(&error));
    EXPECT_TRUE(item.textView());
    EXPECT_TRUE(item.primaryControl());

    // The counterpart: an ordinary delete succeeds, closes the editor and marks the stored item as
    // deleted.
    auto other = addItem(QStringLiteral("TextLayoutItem"), {0, 0, 50, 20});
    ASSERT_TRUE(saveAll());
    TextLayoutItem fine(other);
    ASSERT_TRUE(fine.newEditingView(&host, {}));
    EXPECT_TRUE(fine.deleteFromDatabase(&error)) << error.message().toStdString();
    EXPECT_FALSE(fine.textView());
    EXPECT_TRUE(other->isDocumentDeleted());
}

TEST_F(LayoutFixture, TabCommandsPostTheFieldTabNotifications)
{
    LayoutItemView item(addItem(QStringLiteral("TextLayoutItem"), {0, 0, 10, 10}));
    QStringList posted;
    // The handler filters for itself: it keeps names that start with QVField and whose user info
    // carries this very item, so other traffic on the shared center does not count.
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        nullptr, {}, {}, [&](const qv::Notification& n) {
            if (n.name.startsWith(u"QVField") &&
                n.userInfo.value(QVLayoutNotifications::layoutItemKey).value<QObject*>() == &item)
                posted << n.name;
        });
    // The flag is the expected return value. Four of the six commands are handled, and the two key
    // view commands post the same notifications as the tab commands, so four names are expected in
    // that order.
    const std::pair<const char*, bool> commands[] = {
        {"insertTab:", true}, {"selectNextKeyView:", true}, {"insertBacktab:", true},
        {"selectPreviousKeyView:", true}, {"insertNewline:", false}, {"cancelOperation:", false},
    };
    for (const auto& [command, handled] : commands)
        EXPECT_EQ(item.doCommandBySelector(QString::fromLatin1(command)), handled) << command;
    // The handler holds references to locals of this test, so it must be gone before they are.
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, (QStringList{QVLayoutNotifications::fieldForwardTabKey,
                                   QVLayoutNotifications::fieldForwardTabKey,
                                   QVLayoutNotifications::fieldBackTabKey,
                                   QVLayoutNotifications::fieldBackTabKey}));
}

namespace {

// Supplies a rounded outline built from the current bounds, giving the base class's paint
// something to fill and stroke.
class LayoutItemViewTestBox : public LayoutItemView
{
public:
    using LayoutItemView::LayoutItemView;
    QPainterPath bezierPathForDrawing() const override
    {
        QPainterPath path;
        path.addRoundedRect(bounds(), 6, 6);
        return path;
    }
};

// Paints on a fresh image of fixed size and format, so that two results can be compared directly.
// The white fill is needed because a new QImage has undefined pixels.
QImage layoutItemViewTestPaint(LayoutItemView& view)
{
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(painter, {});
    return image;
}

} // namespace

// A shape keeps its bounds, lock and style between paints: each later change of the stored item
// shows at the next paint as a view made after it paints it, and the painter is handed back
// as it was given.
TEST_F(LayoutFixture, AShapeShowsEachLaterChangeAndLeavesThePainterAsItWas)
{
    // Each row alters one aspect that shows in the picture. The moved rectangle ends at (120, 85),
    // still inside the 160 x 120 image.
    const std::pair<const char*, std::function<void(QVLayoutItem&)>> cases[] = {
        {"moved", [](QVLayoutItem& i) { i.setBounds({30, 25, 90, 60}); }},
        {"filled in another colour", [](QVLayoutItem& i) { i.setFillColour(QStringLiteral("0xffc03020")); }},
        {"thicker stroke", [](QVLayoutItem& i) { i.setStrokeWidth(5); }},
        {"no stroke", [](QVLayoutItem& i) { i.setIsDrawingStroke(false); }},
        {"no fill", [](QVLayoutItem& i) { i.setIsDrawingFill(false); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        auto item = addItem(QStringLiteral("RectangleLayoutItem"), {10, 10, 80, 50});
        item->setFillColour(QStringLiteral("0xff3080c0"));
        LayoutItemViewTestBox shown(item);
        // Painting before the change gives the view the chance to keep its state; without this, a
        // stale value could not be told from a first read. The lock is read early for the same
        // reason.
        const QImage before = layoutItemViewTestPaint(shown);
        EXPECT_FALSE(shown.isPositionLocked());
        // A host hears of the change on the same notice as the view, after it: what it paints
        // then is already the new state.
        QImage heard;
        // Qt calls slots in the order they were connected, so connecting after the view was built
        // puts this one behind any the view connected then.
        const auto watch = QObject::connect(item.get(), &QVLayoutItem::propertiesChanged, &shown,
                                            [&] { heard = layoutItemViewTestPaint(shown); });
        change(*item);
        // Ends the watch before the item is changed again by the lock below, so the recorded image
        // belongs to this one change.
        QObject::disconnect(watch);
        const QImage after = layoutItemViewTestPaint(shown);
        EXPECT_EQ(heard, after);
        // Guards the comparisons around it: a change that left no trace would make them pass
        // without proving anything.
        EXPECT_NE(after, before);
        LayoutItemViewTestBox fresh(item);
        EXPECT_EQ(after, layoutItemViewTestPaint(fresh));
        EXPECT_EQ(shown.bounds(), item->bounds());
        item->setIsPositionLocked(true);
        EXPECT_TRUE(shown.isPositionLocked());
    }

    auto item = addItem(QStringLiteral("RectangleLayoutItem"), {10, 10, 80, 50});
    LayoutItemViewTestBox view(item);
    // Left unfilled, since only the painter's state is examined here and not the pixels.
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // The pen, brush and hint are set to known values before painting, so that one left behind by
    // the view would differ.
    const QPen pen(Qt::green, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::yellow);
    painter.setRenderHint(QPainter::Antialiasing, false);
    view.paint(painter, {});
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.brush(), QBrush(Qt::yellow));
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}
