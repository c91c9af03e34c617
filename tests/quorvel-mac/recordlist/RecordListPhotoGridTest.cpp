/*
 * Checks the photo grid: which field and tile it opens with, how it sizes, titles and paints its
 * tiles, and how its selection scrolls into view. Each test stores fields, records and defaults
 * first and then opens a grid with photoGrid(), which returns once the pending events have run.
 * Rows of sortedFormEntries() and rows of the presentation's selection share one numbering, so a
 * selected index leads straight to a row whose text is the record's identifier. Settings are read
 * back from the form or the document defaults, and in one case from a second grid.
 */
#include "RecordListFixture.h"

#include "recordlist/PhotoGridViewController.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {

// Holds the one way these tests open a grid, so that they all start from the same view size and
// the same settled state.
class PhotoGridTest : public RecordListFixture
{
protected:
    // Opens the grid on the given form, or on the fixture's form when none is given. The document,
    // form and record pane are set and the view is shown before setUpWithSelection() starts the
    // list.
    std::shared_ptr<PhotoGridViewController> photoGrid(const std::shared_ptr<QVForm>& f = nullptr)
    {
        auto grid = PhotoGridViewController::create();
        grid->setDatabaseDocument(document);
        grid->setSelectedForm(f ? f : form);
        grid->setRecordPane(pane);
        grid->view()->resize(520, 420);
        grid->view()->show();
        grid->setUpWithSelection(selectionFor(f ? f : form));
        // The first tile is selected by a deferred event, so without this the tests would look at
        // the grid before it has a selection.
        drainEvents();
        lists.append(grid);
        return grid;
    }
};

// With no field chosen on the form, the first photo field is taken and written back to the form.
// The text field is passed over.
TEST_F(PhotoGridTest, FirstOpeningChoosesThePhotoFieldAndSelectsTheFirstTile)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto front = field(QStringLiteral("photo"), QStringLiteral("Front"));
    auto back = field(QStringLiteral("photo"), QStringLiteral("Back"));
    // Sorting by name makes Apple the first tile, and so the record expected to be selected.
    form->setToOne(QStringLiteral("sortField1"), name);
    auto apple = record({{name->documentID(), "Apple"}});
    record({{name->documentID(), "Banana"}});
    auto grid = photoGrid();

    EXPECT_EQ(grid->selectedField(), front);
    EXPECT_EQ(form->arrangeByPhotoField(), front);
    // One title item comes before the two photo fields, which puts Front at 1 and Back at 2.
    ASSERT_EQ(grid->arrangeByPopupButton()->count(), 3);
    EXPECT_EQ(grid->arrangeByPopupButton()->itemText(0), QStringLiteral("Arrange by Front"));
    EXPECT_EQ(grid->selection()->selectedFormEntry(), apple);
    const auto selected = grid->presentation()->selectedRows();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(grid->sortedFormEntries()[selected.firstIndex()].text, apple->documentID());

    // Deselecting the last tile leaves no record selected.
    posted.clear();
    // The recorded notifications were cleared just before, so the one looked for can come only
    // from this deselection.
    grid->presentation()->clearSelection();
    drainEvents();
    EXPECT_TRUE(postedNames().contains(QStringLiteral("QVNoRecordSelected")));

    // Another field: retitled, stored on the form.
    grid->selectArrangeByField(2);
    EXPECT_EQ(grid->selectedField(), back);
    EXPECT_EQ(form->arrangeByPhotoField(), back);
    EXPECT_EQ(grid->arrangeByPopupButton()->itemText(0), QStringLiteral("Arrange by Back"));
}

// No record is deleted here: the follow-up step is called alone, with both records still in the
// list.
TEST_F(PhotoGridTest, AfterADeleteRecordsLeftShowNoEmptyListHint)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    field(QStringLiteral("photo"), QStringLiteral("Front"));
    record({{name->documentID(), "Apple"}});
    record({{name->documentID(), "Banana"}});
    auto grid = photoGrid();
    posted.clear();
    grid->selectRowAfterDelete();
    drainEvents();
    // The photo grid only drops its selection: it still has records to show.
    EXPECT_TRUE(postedNames().contains(QStringLiteral("QVNoRecordSelected")));
    EXPECT_FALSE(grid->addRecordHelpText()->isVisible());
    EXPECT_TRUE(grid->deleteButton()->isEnabled());
}

// With a text field only, the pop-up holds nothing but its title item, and neither the grid nor
// the form gets a photo field.
TEST_F(PhotoGridTest, WithoutPhotoFieldsOrRecords)
{
    field(QStringLiteral("text"), QStringLiteral("Name"));
    // No records: the deferred first selection finds no tile and does nothing.
    auto grid = photoGrid();
    EXPECT_FALSE(grid->selectedField());
    EXPECT_FALSE(form->arrangeByPhotoField());
    ASSERT_EQ(grid->arrangeByPopupButton()->count(), 1);
    EXPECT_EQ(grid->arrangeByPopupButton()->itemText(0), QStringLiteral("Arrange by < Unspecified >"));
    EXPECT_TRUE(grid->presentation()->selectedRows().isEmpty());
    grid->selectArrangeByField(0); // the title item chooses nothing
    EXPECT_FALSE(grid->selectedField());
}

TEST_F(PhotoGridTest, TileSizeIsStoredPerFormAndRestored)
{
    field(QStringLiteral("photo"), QStringLiteral("Front"));
    record({});
    auto defaults = document->documentDefaults();
    // The form's identifier is part of the key, so each form keeps a tile size of its own.
    const QString key = QStringLiteral("photo-grid-size-") + form->documentID();
    auto grid = photoGrid();
    auto* slider = grid->photoSizeSlider();
    // No stored size: the slider's minimum.
    EXPECT_EQ(grid->itemSize(), slider->minimum());

    slider->setValue(150);
    EXPECT_EQ(grid->itemSize(), 150);
    EXPECT_EQ(defaults->doubleForKey(key), 150.0);
    grid->changePhotoSizeToLargest();
    EXPECT_EQ(grid->itemSize(), slider->maximum());
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_EQ(defaults->doubleForKey(key), double(slider->maximum()));
    grid->changePhotoSizeToSmallest();
    EXPECT_EQ(defaults->doubleForKey(key), double(slider->minimum()));

    // The stored size is a double but the tile size is whole: 201.7 is cut to 201, not rounded to
    // 202, and the slider agrees.
    defaults->setDouble(201.7, key);
    auto again = photoGrid();
    EXPECT_EQ(again->itemSize(), 201);
    EXPECT_EQ(again->photoSizeSlider()->value(), 201);
    // A stored size below the slider's range is raised to its minimum when the grid opens.
    defaults->setDouble(3, key);
    EXPECT_EQ(photoGrid()->itemSize(), slider->minimum());
}

TEST_F(PhotoGridTest, SectionsAndTiles)
{
    auto kind = field(QStringLiteral("text"), QStringLiteral("Kind"));
    auto picture = field(QStringLiteral("photo"), QStringLiteral("Picture"));
    form->setToOne(QStringLiteral("groupField"), kind);
    auto red = record({{kind->documentID(), "Red"}});
    // The colour is saved before the grid is opened, so the list is loaded with it.
    red->setRecordColourHex(QStringLiteral("0xFFFF0000"));
    ASSERT_TRUE(red->save());
    record({{kind->documentID(), "Green"}});
    auto grid = photoGrid();
    const auto& rows = grid->sortedFormEntries();
    int headers = 0;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows[row].isSectionTitle()) {
            ++headers;
            // A section title has a fixed height and is wider than two tiles, while a record's
            // width follows the tile size.
            EXPECT_EQ(grid->sizeOfRow(row).height(), 23);
            EXPECT_GT(grid->sizeOfRow(row).width(), grid->itemSize() * 2);
            EXPECT_EQ(grid->textForRow(row), rows[row].text);
        } else if (rows[row].isRecord()) {
            EXPECT_EQ(grid->sizeOfRow(row).width(), grid->itemSize());
        }
    }
    EXPECT_EQ(headers, 2);

    // A coloured record fills its tile; the selected tile is bordered in the accent colour.
    const qsizetype row = FormEntryRowList::indexOfRecord(rows, red->documentID());
    // The image starts out transparent, so both colours checked below must come from paintRow().
    // The palette is the view's own, which makes its highlight the one to compare with.
    QImage image(grid->itemSize(), grid->itemSize() + 18, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.palette = grid->collectionView()->palette();
    option.state = QStyle::State_Selected;
    grid->paintRow(&painter, option, row);
    // Painting has to be finished before the image's pixels are read.
    painter.end();
    // The record has no photo, so its colour shows at the tile's centre; the border is sampled two
    // pixels below the middle of the top edge.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(image.width() / 2, 2), option.palette.color(QPalette::Highlight));
    Q_UNUSED(picture);
}

// A record remembered from another list mode is highlighted while the list loads, but the grid
// opens on its first record: the highlighted tile and the selected record must be the same.
TEST_F(PhotoGridTest, OpensWithTheHighlightedTileAndTheSelectedRecordAgreeing)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    field(QStringLiteral("photo"), QStringLiteral("Front"));
    form->setToOne(QStringLiteral("sortField1"), name);
    auto apple = record({{name->documentID(), "Apple"}});
    auto cherry = record({{name->documentID(), "Cherry"}});
    record({{name->documentID(), "Banana"}});
    // Cherry is stored as the remembered record before the grid opens. By name the order is Apple,
    // Banana, Cherry, so the remembered record and the first one differ and a mix-up would show.
    document->documentDefaults()->setObject(cherry->documentID(),
                                            QStringLiteral("selected-record-") + form->documentID());
    auto grid = photoGrid();
    const auto chosen = grid->selection()->selectedFormEntry();
    ASSERT_TRUE(chosen);
    const auto selected = grid->presentation()->selectedRows();
    // Exactly one tile may be highlighted; a leftover highlight on Cherry beside Apple would fail
    // here.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(grid->sortedFormEntries()[selected.firstIndex()].text, chosen->documentID());
    EXPECT_EQ(chosen, apple);
}

// A selected tile that opens its section comes into view with the section's title.
TEST_F(PhotoGridTest, SelectedFirstTileOfASectionShowsItsTitle)
{
    auto kind = field(QStringLiteral("text"), QStringLiteral("Kind"));
    field(QStringLiteral("photo"), QStringLiteral("Picture"));
    form->setToOne(QStringLiteral("groupField"), kind);
    // Dividing by 6 gives four sections, Kind 0 to Kind 3, of six records each. With their titles
    // that makes 28 rows, the titles at 0, 7, 14 and 21.
    for (int i = 0; i < 24; ++i)
        record({{kind->documentID(), QStringLiteral("Kind %1").arg(i / 6)}});
    auto grid = photoGrid();
    auto* view = grid->collectionView();
    // A title counts as shown only when its whole rectangle lies inside the viewport; one that is
    // partly scrolled off does not.
    const auto titleShown = [&](qsizetype titleRow) {
        const QRect title = view->visualRect(view->model()->index(int(titleRow), 0));
        return title.isValid() && view->viewport()->rect().contains(title);
    };
    EXPECT_TRUE(titleShown(0));

    // Far down, then back up to the first tile of a section: its title shows too.
    const auto& rows = grid->sortedFormEntries();
    // Selecting the last record scrolls the second section away, so the later selection has to
    // come back to it from below.
    grid->presentation()->selectRow(rows.size() - 1, 0);
    drainEvents();
    // The loop skips the title at row 0, takes the one at row 7 and stops at row 8, the first row
    // after it that is no title.
    qsizetype title = -1;
    for (qsizetype row = 0; row < rows.size(); ++row)
        if (rows[row].isSectionTitle() && row > 0)
            title = row; // the second section's title on the first pass
        else if (title > 0)
            break;
    ASSERT_GT(title, 0);
    // The row after the title is the section's first tile. Selecting it must bring row 7 into view
    // as well as row 8.
    grid->presentation()->selectRow(title + 1, 0);
    drainEvents();
    EXPECT_TRUE(titleShown(title));
}

TEST_F(PhotoGridTest, Screenshot)
{
    auto kind = field(QStringLiteral("text"), QStringLiteral("Kind"));
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto picture = field(QStringLiteral("photo"), QStringLiteral("Picture"));
    form->setToOne(QStringLiteral("groupField"), kind);
    const char* names[] = {"Apple", "Banana", "Cherry", "Damson", "Elder"};
    int i = 0;
    for (const char* n : names) {
        // The first three names go to Orchard and the last two to Hedge, which gives the picture
        // two sections.
        auto r = record({{kind->documentID(), i < 3 ? "Orchard" : "Hedge"}, {name->documentID(), n}});
        if (i == 1) {
            r->setRecordColourHex(QStringLiteral("0xFFFFE080"));
            r->save();
        }
        ++i;
    }
    auto grid = photoGrid();
    // Renders the view into an image file; the check that follows looks at the file's presence,
    // not at its pixels.
    grid->view()->grab().save(QStringLiteral("/tmp/singlelist-photogrid.png"));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/tmp/singlelist-photogrid.png")));
    Q_UNUSED(picture);
}

} // namespace
