/*
 * Exercises the single-column record list: how it measures, titles, colours and paints rows,
 * deletes records from the row menu, and keeps photo thumbnails. Records are created first and the
 * list built afterwards, so it reads them as it opens; queued events are then drained before
 * anything is checked. Row numbers are looked up from document IDs because titles and sorting
 * decide where a record lands. Deletion goes through a confirmation whose answers are queued
 * beforehand, and a document default can silence it.
 */
#include "RecordListFixture.h"

#include "recordlist/FormEntrySingleColumnViewController.h"
#include "widgets/QVBatchedTableView.h"

#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {

namespace RLN = RecordListNotifications;

class SingleColumnTest : public RecordListFixture
{
protected:
    // The width matters to the tests that measure rows, since photo and text heights depend on it;
    // 400 is the width that the heights in RowHeights are worked out for.
    std::shared_ptr<FormEntrySingleColumnViewController> singleList(int width = 400)
    {
        auto list = singleColumnList(QSize(width, 360));
        drainEvents();
        return list;
    }

    // The digest is made from the file name, "d-" in front, so a test can work out the thumbnail's
    // name: gone.png has the digest d-gone.png.
    static QVariantMap photo(const QString& name, const QString& dimensions)
    {
        return {{"filename", name},
                {"dimensions", dimensions},
                {"digest", "d-" + name},
                {"mimetype", "image/jpeg"}};
    }
};

// Checks measured heights against hand-computed ones, then the fixed height used for a row number
// past the end.
TEST_F(SingleColumnTest, RowHeights)
{
    auto picture = field(QStringLiteral("photo"), QStringLiteral("Picture"));
    picture->setValueForKey(QStringLiteral("iconWidth"), 60);
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    form->setToOne(QStringLiteral("sortField1"), name);

    struct Case
    {
        const char* name;
        QVariantMap values;
        int height;
    };
    const Case cases[] = {
        // 60 / 400 × 300 + 4 = 49, above one line of text + 7.
        {"landscape photo", {{picture->documentID(), QVariantList{photo("a.jpg", "{400, 300}")}},
                             {name->documentID(), "Apple"}}, 49},
        // A photo list of names alone: icon width + 8.
        {"photo named only", {{picture->documentID(), QVariantList{"b.jpg"}}, {name->documentID(), "Banana"}}, 68},
        {"short text, no picture", {{name->documentID(), "Cherry"}}, 30},
    };
    // Keyed by document ID, which is what a record row carries as its text, because sorting and
    // titles decide the final row numbers.
    QHash<QString, int> expected;
    for (const Case& c : cases)
        expected.insert(record(c.values)->documentID(), c.height);
    auto list = singleList();
    const auto& rows = list->sortedFormEntries();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!rows[row].isRecord())
            continue;
        SCOPED_TRACE(rows[row].text.toStdString());
        EXPECT_EQ(list->heightOfRow(row), expected.value(rows[row].text));
        // The cache is keyed by document ID and not by row number, so a stored height still
        // belongs to its record after rows move.
        EXPECT_EQ(list->cachedRowHeights().value(rows[row].text), expected.value(rows[row].text));
    }
    // One past the last row is answered with a default height instead of being looked up. That
    // default shrinks from 22 to 16 when the column table is shown.
    EXPECT_EQ(list->heightOfRow(rows.size()), 22);
    list->setShowColumnTableView(true);
    EXPECT_EQ(list->heightOfRow(rows.size()), 16);
}

// With a rating as the group field, titles are drawn as stars, while the stored title text stays
// the key for finding the title's row.
TEST_F(SingleColumnTest, TitleRowsStarsAndSelection)
{
    const auto rating = field(QStringLiteral("rating"), QStringLiteral("Stars"));
    form->setToOne(QStringLiteral("groupField"), rating);
    record({{rating->documentID(), 3}});
    record({{rating->documentID(), 0}});
    auto list = singleList();
    QStringList titles;
    for (qsizetype row = 0; row < list->sortedFormEntries().size(); ++row) {
        if (list->isGroupRow(row)) {
            titles.append(list->titleTextForRow(row));
            EXPECT_FALSE(list->shouldSelectRow(row));
            EXPECT_EQ(list->heightOfRow(row), 22);
            // The lookup uses the stored text of the row, not the starred text that
            // titleTextForRow returns.
            EXPECT_EQ(list->sectionTitleRowNumbers().value(list->sortedFormEntries()[row].text), row);
        } else {
            EXPECT_TRUE(list->shouldSelectRow(row));
        }
    }
    // A rating of 3 gives three stars, each followed by a space, the last one included.
    EXPECT_TRUE(titles.contains(QStringLiteral("★ ★ ★ ")));
    EXPECT_FALSE(list->isGroupRow(99));

    // Without rating grouping a title shows as it is.
    form->setToOne(QStringLiteral("groupField"), nullptr);
    // The same list is asked again without being rebuilt, so the title text has to follow the
    // form's present group field and not a choice made when the rows were read.
    for (qsizetype r = 0; r < list->sortedFormEntries().size(); ++r) {
        if (list->sortedFormEntries()[r].isSectionTitle()) {
            EXPECT_EQ(list->titleTextForRow(r), list->sortedFormEntries()[r].text);
        }
    }
}

// A record's stripe takes the colour its value has in the pick list of the form's colour field.
TEST_F(SingleColumnTest, StripeColoursFromThePickList)
{
    auto pickList = make<QVPickList>();
    pickList->setValues({QVariantMap{{"value", "ripe"}, {"valueColour", "0xFFFF0000"}},
                         QVariantMap{{"value", "green"}}});
    ASSERT_TRUE(pickList->save());
    auto state = field(QStringLiteral("text"), QStringLiteral("State"));
    state->setToOne(QStringLiteral("pickList"), pickList);
    form->setToOne(QStringLiteral("recordColourField"), state);
    auto ripe = record({{state->documentID(), "ripe"}});
    auto green = record({{state->documentID(), "green"}});
    auto none = record({});
    auto list = singleList();
    // The colour text is alpha, red, green, blue: 0xFFFF0000 is opaque with red 255. A value
    // without a colour and a record without a value both give an empty result, so no stripe.
    EXPECT_EQ(list->rowIndicatorColour(ripe), QColor(255, 0, 0));
    EXPECT_FALSE(list->rowIndicatorColour(green));
    EXPECT_FALSE(list->rowIndicatorColour(none));

    // Drawn at x = 4, 5 points wide.
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), ripe->documentID());
    // The white background makes the stripe stand out from pixels that the row leaves unpainted.
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 40);
    option.palette = QApplication::palette();
    list->paintRow(&painter, option, row);
    painter.end();
    // The stripe covers x 4 to 8, so 4 is its first column and 12 lies clear of it. Height 20 is
    // the middle of the row.
    EXPECT_EQ(image.pixelColor(4, 20), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(12, 20), QColor(255, 0, 0));
}

TEST_F(SingleColumnTest, AWidthChangeMeasuresRowsAgain)
{
    auto text = field(QStringLiteral("text"), QStringLiteral("Text"));
    // Two hundred characters wrap to more lines at 200 points than at 600, so the row has to grow.
    auto long_ = record({{text->documentID(), QString("word ").repeated(40)}});
    auto list = singleList(600);
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), long_->documentID());
    const int wide = list->heightOfRow(row);
    list->view()->resize(200, 360);
    drainEvents();
    // Two outcomes are accepted: the entry was dropped, or it was already measured again. Just the
    // old height still standing in the cache fails.
    EXPECT_FALSE(list->cachedRowHeights().contains(long_->documentID()) &&
                 list->cachedRowHeights().value(long_->documentID()) == wide);
    EXPECT_GT(list->heightOfRow(row), wide);
}

// Runs the menu item through a cancelled, a confirmed and a silenced deletion, and through the
// unlink question of a many-to-many list. Answer 1000 confirms and 1001 cancels.
TEST_F(SingleColumnTest, DeleteFromTheRowMenu)
{
    auto baskets = newForm(document, QStringLiteral("Baskets"));
    auto contents = field(QStringLiteral("form"), QStringLiteral("Contents"), baskets);
    contents->setToOne(QStringLiteral("linkToForm"), form);
    auto basket = record({}, baskets);
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    form->setToOne(QStringLiteral("sortField1"), name);
    auto defaults = document->documentDefaults();

    struct Case
    {
        const char* name;
        const char* linkType; // null: a plain list
        int answer;           // 0: silenced, nothing asked
        int result;
        QString message;
        bool gone;
    };
    const Case cases[] = {
        {"cancelled", nullptr, 1001, 1001, QStringLiteral("Delete Record?"), false},
        {"many-to-many asks to unlink", "manyToMany", 1001, 1001, QStringLiteral("Unlink Records?"), false},
        {"confirmed", nullptr, 1000, 1000, QStringLiteral("Delete Record?"), true},
        {"silenced", nullptr, 0, -1001, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cancelled cases leave their victim behind, so later lists hold several records with this
        // name. The victim is therefore found by document ID and never by name.
        auto victim = record({{name->documentID(), "victim"}});
        record({{name->documentID(), "zzz"}});
        // The defaults outlive a case, so the silencing is removed first and set again just for
        // the case that wants it.
        defaults->removeObjectForKey(RLN::deleteRecordsAlertSuppress);
        if (!c.answer)
            defaults->setBool(true, RLN::deleteRecordsAlertSuppress);
        auto list = singleList();
        if (c.linkType) {
            // The link type is what turns the question from deleting into unlinking. It is set on
            // the shared field, which is why the end of the loop sets it back to toMany for the
            // next case.
            contents->setLinkToFormType(QString::fromLatin1(c.linkType));
            list->setLinkedFromField(contents);
            list->setLinkedFromFormEntry(basket);
        }
        alerts->clear();
        // The answer has to be queued before the menu item is triggered, because the question is
        // answered during that call.
        if (c.answer)
            alerts->enqueue(AlertResponse{c.answer, false, {}});
        const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), victim->documentID());
        ASSERT_GE(row, 0);
        const qsizetype before = list->sortedFormEntries().size();
        // The menu's one item.
        std::unique_ptr<QMenu> menu(list->contextMenuForRow(row, nullptr));
        // Stops the test here if the menu is empty, since first() on an empty list is not allowed.
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Delete"));
        menu->actions().first()->trigger();
        if (c.answer) {
            ASSERT_EQ(alerts->requests().size(), 1);
            EXPECT_EQ(alerts->requests().first().messageText, c.message);
        } else {
            EXPECT_TRUE(alerts->requests().isEmpty());
        }
        // The row is expected to go at once, without draining events, and the table's model must
        // report the same number of rows as the list.
        EXPECT_EQ(list->sortedFormEntries().size(), c.gone ? before - 1 : before);
        EXPECT_EQ(FormEntryRowList::indexOfRecord(list->sortedFormEntries(), victim->documentID()) < 0, c.gone);
        EXPECT_EQ(list->aTableView()->model()->rowCount(), list->sortedFormEntries().size());
        // Makes the list read its records again: a deleted record must not come back, which shows
        // that it left the database and not merely the displayed rows.
        if (c.gone)
            list->formSelectionChanged(list->selection());
        EXPECT_EQ(FormEntryRowList::indexOfRecord(list->sortedFormEntries(), victim->documentID()) < 0, c.gone);
        contents->setLinkToFormType(QStringLiteral("toMany"));
        Q_UNUSED(c.result);
    }
    // The return values themselves.
    defaults->removeObjectForKey(RLN::deleteRecordsAlertSuppress);
    auto list = singleList();
    auto kept = record({{name->documentID(), "kept"}});
    alerts->clear();
    alerts->enqueue(AlertResponse{1001, false, {}});
    EXPECT_EQ(list->confirmDeleteRecord(kept), 1001);
    // The second value stands for the ticked suppression box. Confirming with it set stores the
    // default, so the next record is answered with -1001 and no further answer needs queuing.
    alerts->enqueue(AlertResponse{1000, true, {}});
    EXPECT_EQ(list->confirmDeleteRecord(kept), 1000);
    EXPECT_TRUE(defaults->boolForKey(RLN::deleteRecordsAlertSuppress));
    auto other = record({{name->documentID(), "other"}});
    EXPECT_EQ(list->confirmDeleteRecord(other), -1001);
}

// Deletes the middle one of three records while it is selected, so there is a neighbour on both
// sides to move to.
TEST_F(SingleColumnTest, DeletingTheSelectedRowSelectsANeighbourAndTellsTheCalendar)
{
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto day = field(QStringLiteral("date"), QStringLiteral("Day"));
    form->setToOne(QStringLiteral("sortField1"), name);
    form->setToOne(QStringLiteral("arrangeByDateField"), day);
    auto a = record({{name->documentID(), "a"}});
    auto b = record({{name->documentID(), "b"}});
    auto c = record({{name->documentID(), "c"}});
    // Silences the confirmation, as no answer is queued for it in this test.
    document->documentDefaults()->setBool(true, RLN::deleteRecordsAlertSuppress);
    auto list = singleList();
    int dateNotes = 0;
    // Registered for this date field, the one the form arranges by, so the count shows that
    // deleting a record announces a change of that field exactly once.
    center.addObserver(&observer, RLN::dateValueUpdated, day.get(), [&](const qv::Notification&) { ++dateNotes; });
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), b->documentID());
    list->presentation()->selectRow(row, 0);
    ASSERT_EQ(list->selection()->selectedFormEntry(), b);
    list->deleteRowAction(row);
    EXPECT_EQ(dateNotes, 1);
    // The new selection may arrive on a later turn of the event loop, so the test waits for it.
    // Either neighbour is accepted, but exactly one row must end up selected.
    EXPECT_TRUE(waitFor([&] { return list->selection()->selectedFormEntry() != b; }));
    const auto now = list->selection()->selectedFormEntry();
    EXPECT_TRUE(now == a || now == c);
    EXPECT_EQ(list->presentation()->selectedRows().count(), 1);
}

// A stored placeholder would later pass for the real thumbnail, so a preview is written to disk
// only when the photo's own image arrives.
TEST_F(SingleColumnTest, PreviewArrivalStoresTheThumbnailButNeverThePlaceholder)
{
    auto picture = field(QStringLiteral("photo"), QStringLiteral("Picture"));
    picture->setValueForKey(QStringLiteral("iconWidth"), 60);
    // The photo's content is not here: the placeholder arrives.
    auto missing = record({{picture->documentID(), QVariantList{photo("gone.png", "{10, 10}")}}});
    auto list = singleList();
    const qsizetype row = FormEntryRowList::indexOfRecord(list->sortedFormEntries(), missing->documentID());
    // Asking for the picture starts the preview request, and draining the events lets its answer
    // arrive before the disk is checked.
    list->pictureForRow(row);
    drainEvents();
    // A thumbnail is named by the photo's digest plus an extension for its type, so d-gone.png
    // with image/png becomes d-gone.png.png. An unknown type falls back to jpg, as checked further
    // down.
    const QString placeholderPath = list->gridThumbnailPath(
        FormEntrySingleColumnViewController::thumbnailName("d-gone.png", "image/png"));
    EXPECT_TRUE(placeholderPath.endsWith(QStringLiteral("d-gone.png.png")));
    EXPECT_FALSE(QFileInfo::exists(placeholderPath));

    // A real preview with a new digest: the digest is corrected and the thumbnail kept.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The preview brings a digest other than the record's. The record takes over "fresh", while
    // the image is stored under the name passed in, at the path that was empty a moment ago.
    list->photoPreviewArrived(missing, picture, QStringLiteral("d-gone.png.png"), image, QStringLiteral("fresh"));
    EXPECT_EQ(missing->valueForField(picture).toList().first().toMap().value("digest").toString(),
              QStringLiteral("fresh"));
    ASSERT_TRUE(QFileInfo::exists(placeholderPath));
    // Read back at 40 by 30, the size it arrived in: this image is stored without scaling.
    EXPECT_EQ(QImage(placeholderPath).size(), QSize(40, 30));
    EXPECT_EQ(FormEntrySingleColumnViewController::thumbnailName("x", "application/x-unknown-thing"),
              QStringLiteral("x.jpg"));

    // A drawing as the first list field: the row is drawn, without a picture.
    auto drawingForm = newForm(document, QStringLiteral("Sketches"));
    auto drawing = field(QStringLiteral("drawing"), QStringLiteral("Sketch"), drawingForm);
    auto sketch = record({{drawing->documentID(), "sketch.png"}}, drawingForm);
    // singleList takes no form and works from the fixture's, so replacing it points the next list
    // at the drawings.
    form = drawingForm;
    auto sketches = singleList();
    const qsizetype sketchRow = FormEntryRowList::indexOfRecord(sketches->sortedFormEntries(), sketch->documentID());
    ASSERT_GE(sketchRow, 0);
    // No picture comes back for a drawing, and the row has the same 30 as a short text row without
    // a photo.
    EXPECT_TRUE(sketches->pictureForRow(sketchRow).isNull());
    EXPECT_EQ(sketches->heightOfRow(sketchRow), 30);
}

// Renders one list in a light and a dark palette and saves both as images to look at; no pixels
// are compared.
TEST_F(SingleColumnTest, Screenshots)
{
    auto pickList = make<QVPickList>();
    pickList->setValues({QVariantMap{{"value", "ripe"}, {"valueColour", "0xFFFF0000"}},
                         QVariantMap{{"value", "green"}, {"valueColour", "0xFF00AA00"}}});
    ASSERT_TRUE(pickList->save());
    auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    auto state = field(QStringLiteral("text"), QStringLiteral("State"));
    auto note = field(QStringLiteral("text"), QStringLiteral("Note"));
    state->setToOne(QStringLiteral("pickList"), pickList);
    form->setToOne(QStringLiteral("recordColourField"), state);
    form->setToOne(QStringLiteral("groupField"), state);
    const char* names[] = {"Apple", "Banana", "Cherry", "Damson", "Elderberry"};
    int i = 0;
    for (const char* n : names) {
        // Even positions are green and odd ones ripe, so Apple, Cherry and Elderberry form one
        // group and Banana and Damson the other. The week runs from 10 to 14.
        auto r = record({{name->documentID(), n},
                         {state->documentID(), i % 2 ? "ripe" : "green"},
                         {note->documentID(), QStringLiteral("Picked in week %1 from the orchard by the gate").arg(i + 10)}});
        // Cherry alone gets a colour of its own, red 255, green 224 and blue 128, so the picture
        // shows a coloured row beside plain ones.
        if (i == 2) {
            r->setRecordColourHex(QStringLiteral("0xFFFFE080"));
            r->save();
        }
        ++i;
    }
    auto list = singleList(320);
    // Clears the selection so that no highlight hides the stripes and row colours in the pictures.
    list->aTableView()->selectionModel()->clear();
    list->view()->grab().save(QStringLiteral("/tmp/singlelist-light.png"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(55, 55, 55));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::Highlight, QColor(40, 90, 180));
    list->view()->setPalette(dark);
    // Lets the palette change reach the child widgets and pending repaints finish before the
    // second picture is taken.
    drainEvents();
    list->view()->grab().save(QStringLiteral("/tmp/singlelist-dark.png"));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/tmp/singlelist-dark.png")));
}

} // namespace
