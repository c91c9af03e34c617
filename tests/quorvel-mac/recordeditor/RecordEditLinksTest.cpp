/*
 * Drives the linked-records view, its table and footer models and the form cell that hosts it
 * against a document database. SetUp saves two forms joined by a to-many field and its to-one
 * reverse, and links two of three fruit to one crate; viewFor then opens a view on either side of
 * that link. The tests act through buttons, the selection and the model, then compare what is
 * shown with what the database, settings, selection stack and notifications hold. An alert's
 * answer has to be queued before the click that asks for it, and closing the database is how a
 * save or delete is made to fail.
 */
#include "RecordEditorFixture.h"

#include "base/QVStack.h"
#include "model/QVFormLayout.h"
#include "model/QVLinkRecord.h"
#include "queries/QVFormQueries.h"
#include "recordeditor/links/FormCellController.h"
#include "recordeditor/links/LinkedFormTableModel.h"
#include "recordeditor/links/LinkedFormViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTableCellView.h"
#include "widgets/QVTableView.h"
#include "widgets/SynchroScrollView.h"

#include "docstore/Database.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtGui/QPixmap>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStackedWidget>

#include <vector>

namespace RLN = RecordListNotifications;

namespace {

// What the list's delegate reads of a cell on each paint: every role in one call.
QHash<int, QVariant> linkedDelegateRoles(const QAbstractItemModel& model, const QModelIndex& index)
{
    const int wanted[] = {Qt::DisplayRole, Qt::DecorationRole, Qt::CheckStateRole, Qt::TextAlignmentRole,
                          Qt::FontRole, Qt::BackgroundRole, Qt::ForegroundRole};
    // Built up one role at a time because QModelRoleData has no default constructor. A role the
    // model has nothing for reads back as an invalid QVariant.
    std::vector<QModelRoleData> roles;
    for (int role : wanted)
        roles.emplace_back(role);
    // The vector converts to a span over its own storage, so the model writes its answers in
    // place; roles must not grow while the call runs.
    model.multiData(index, roles);
    QHash<int, QVariant> read;
    for (const QModelRoleData& role : roles)
        read.insert(role.role(), role.data());
    return read;
}

} // namespace

// Crates hold fruit: "Contents" links a crate to many fruit, and every fruit sees its crate
// through the reverse field "Crate". Fruit have a name, a weight totalled in the footer, a
// ripeness check mark and a picture.
class LinkedRecordsTest : public RecordEditorFixture
{
protected:
    // The base step comes first, as everything below builds on its document and form. A failed
    // ASSERT here makes GoogleTest skip the test body, so no test runs on half-built data.
    void SetUp() override
    {
        RecordEditorFixture::SetUp();
        // Registered on the class and not on one view, so it is in place before a test builds its
        // first view or editor.
        QVTableCellView::setSaveFailureAlert(&AlertPresenter::presentWarning);
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        weight = field(QStringLiteral("number"), QStringLiteral("Weight"));
        // This setting gives the column its footer value: apple's 3 and pear's 4.5 total 7.5. Name
        // has no calcType and its footer stays blank.
        weight->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
        ASSERT_TRUE(weight->save());
        ripe = field(QStringLiteral("check_mark"), QStringLiteral("Ripe"));
        crates = newForm(document, QStringLiteral("Crates"));
        label = field(QStringLiteral("text"), QStringLiteral("Label"), crates);
        crates->setToOne(QStringLiteral("sortField1"), label);
        ASSERT_TRUE(crates->save());
        // Sorting by name fixes the row numbers used below: apple is row 0, pear row 1, and plum
        // row 2 once linked. It is not link order: the unlinking test links apple again after
        // pear, and apple still comes first.
        form->setToOne(QStringLiteral("sortField1"), name);
        ASSERT_TRUE(form->save());
        contents = field(QStringLiteral("form"), QStringLiteral("Contents"), crates);
        contents->setToOne(QStringLiteral("linkToForm"), form);
        contents->setLinkToFormType(QStringLiteral("toMany"));
        ASSERT_TRUE(contents->save());
        // The reverse field lives on the fruit form and names both the crate form and the link
        // field it mirrors, so contents has to be set up before it.
        crateField = field(QStringLiteral("from_form"), QStringLiteral("Crate"));
        crateField->setToOne(QStringLiteral("linkToForm"), crates);
        crateField->setToOne(QStringLiteral("linkToField"), contents);
        crateField->setLinkToFormType(QStringLiteral("toOne"));
        ASSERT_TRUE(crateField->save());
        crate = record({{label->documentID(), QStringLiteral("North")}}, crates);
        apple = fruit("Apple", 3, true);
        pear = fruit("Pear", 4.5, false);
        plum = fruit("Plum", 1, false);
        // Plum stays unlinked on purpose: the picker needs a record to offer, and the row height
        // test needs a fruit without a crate.
        link(crate, apple);
        link(crate, pear);
    }

    // Values are keyed by field document ID and not by field name, so the three fields must exist
    // first. With no form passed, the record goes to the default one, the fruit form.
    std::shared_ptr<QVFormEntry> fruit(const char* n, double w, bool r)
    {
        return record({{name->documentID(), QString::fromUtf8(n)},
                       {weight->documentID(), w},
                       {ripe->documentID(), r}});
    }

    // Tied to the Contents field, so from must be a crate and to a fruit; a link through another
    // field is created directly. A failed ASSERT leaves only this helper, and a test that called
    // it runs on.
    void link(const std::shared_ptr<QVFormEntry>& from, const std::shared_ptr<QVFormEntry>& to)
    {
        auto made = QVLinkRecord::create(*document->modelFactory(), crates, contents, from, to);
        ASSERT_TRUE(made);
        // Saved at once because linkCount and the views opened later look for stored links.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    }

    // A linked-records view as a layout hosts it: field, record, then the records.
    std::unique_ptr<LinkedFormViewController> viewFor(const std::shared_ptr<QVField>& through,
                                                      const std::shared_ptr<QVFormEntry>& r)
    {
        auto view = std::make_unique<LinkedFormViewController>();
        view->setDatabaseDocument(document);
        view->setField(through);
        view->setFormEntry(r);
        // Only the list side is handed its records. A to-one or reverse field finds the single
        // record it shows from the field and the record alone.
        if (view->isListPresentation()) {
            // Lets go of the list the record holds for this field, so the next call reads it
            // afresh and sees links made since. The links themselves stay: both fruit are still
            // listed afterwards.
            r->removeLinkedRecordsForFieldID(through->documentID());
            view->setLinkedFormEntries(r->linkedRecordsForField(through));
        }
        view->setSelection(selectionOf(r));
        view->view()->resize(460, 220);
        view->view()->show();
        // Lets pending layout and queued work finish, so callers can check widths and texts
        // straight away.
        drainEvents();
        return view;
    }

    // Reads column 0 in row order. That is the Name column only while no columns have been chosen
    // for the link field; with Weight placed first it would return weights.
    static QStringList names(const LinkedFormViewController& view)
    {
        QStringList out;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            out.append(view.model()->data(view.model()->index(row, 0), Qt::DisplayRole).toString());
        return out;
    }

    // Counts stored link documents across the whole database, not those of one crate. A link is
    // recognised by its linkFromRecord property, and a document that can no longer be read, such
    // as a deleted one, is passed over. After SetUp the result is 2.
    qint64 linkCount()
    {
        qint64 count = 0;
        const auto db = document->currentDatabase();
        for (const auto& row : db->allDocuments())
            if (const auto stored = db->existingDocument(row.documentID);
                stored && stored->properties().contains(QStringLiteral("linkFromRecord")))
                ++count;
        return count;
    }

    std::shared_ptr<QVField> name, weight, ripe, label, contents, crateField;
    std::shared_ptr<QVForm> crates;
    std::shared_ptr<QVFormEntry> crate, apple, pear, plum;
};

// The steps build on each other: default columns, stored widths, row colours, then chosen columns.
// The last step has to stay last, because it reorders the columns and the earlier checks count on
// Name being 0, Weight 1 and Ripe 2.
TEST_F(LinkedRecordsTest, ListColumnsWidthsTextsAndColours)
{
    auto view = viewFor(contents, crate);
    // The four columns expected next are Name, Weight, Ripe and the reverse field Crate, which
    // counts like any other field.
    auto* model = view->model();
    // No list settings: every field of the linked form but sections, in field order.
    ASSERT_EQ(model->columnCount(), 4);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name"));
    EXPECT_EQ(names(*view), (QStringList{QStringLiteral("Apple"), QStringLiteral("Pear")}));
    EXPECT_EQ(LinkedFormTableModel::columnIdentifier(3), QStringLiteral("C-3"));
    // Parsing undoes columnIdentifier and reads more than one digit. An identifier with another
    // prefix gives -1, which cannot be mistaken for column 0.
    EXPECT_EQ(LinkedFormTableModel::columnIndex(QStringLiteral("C-12")), 12);
    EXPECT_EQ(LinkedFormTableModel::columnIndex(QStringLiteral("X-1")), -1);

    // Alignment by type, the check mark as a check state.
    const struct
    {
        int column;
        Qt::Alignment alignment;
    } aligned[] = {{0, Qt::AlignLeft | Qt::AlignVCenter},
                   {1, Qt::AlignRight | Qt::AlignVCenter},
                   {2, Qt::AlignHCenter | Qt::AlignVCenter}};
    for (const auto& c : aligned)
        EXPECT_EQ(model->data(model->index(0, c.column), Qt::TextAlignmentRole).value<Qt::Alignment>(),
                  c.alignment)
            << c.column;
    EXPECT_EQ(model->data(model->index(0, 2), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model->data(model->index(1, 2), Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Widths: 80 by default, never below 25, and stored on the field for every linked list.
    EXPECT_EQ(view->tableView()->columnWidth(0), 80);
    // A width of 10 is raised to the minimum of 25, while the 130 set next is above it and is kept
    // as given.
    view->tableView()->horizontalHeader()->resizeSection(0, 10);
    EXPECT_EQ(view->tableView()->columnWidth(0), 25);
    view->tableView()->horizontalHeader()->resizeSection(0, 130);
    EXPECT_EQ(name->valueForKey(QStringLiteral("macMultiColumnWidth")).toDouble(), 130);
    // The stored document is checked as well as the field object, since a width held only in
    // memory would be lost when the document is opened again.
    EXPECT_EQ(document->currentDatabase()->document(name->documentID())->properties().value(
                  QStringLiteral("macMultiColumnWidth")).toDouble(),
              130);
    // The second crate has its own record and its own view, yet its Name column opens at 130: the
    // width belongs to the Name field and not to the crate.
    auto other = record({{label->documentID(), QStringLiteral("South")}}, crates);
    link(other, plum);
    auto second = viewFor(contents, other);
    EXPECT_EQ(second->tableView()->columnWidth(0), 130);

    // A record's colour colours its row, with text that reads on it.
    pear->setRecordColour(QColor(20, 30, 120));
    EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QColor>().rgb(),
              QColor(20, 30, 120).rgb());
    EXPECT_EQ(model->data(model->index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::BackgroundRole).isValid());
    // The delegate's one-pass read gives what each role gives alone, in every cell and row.
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex cell = model->index(row, column);
            const auto read = linkedDelegateRoles(*model, cell);
            // (A thumbnail comes as a pixmap there; the photo cells have their own test.)
            for (auto it = read.cbegin(); it != read.cend(); ++it) {
                // The decoration is left out because the two reads return different types for it,
                // a QPixmap in one pass and a QImage alone, which would not compare equal.
                if (it.key() != Qt::DecorationRole) {
                    EXPECT_EQ(it.value(), model->data(cell, it.key())) << row << "," << column << " role " << it.key();
                }
            }
        }
    }

    // Chosen columns: only the shown ones, by their position.
    name->setViewSettingsInfo({{contents->documentID(), QVariantMap{{"sort", 1}, {"show", true}}}});
    // The settings are keyed by the ID of the linking field. Weight has sort 0 and Name sort 1, so
    // Weight becomes column 0; Ripe and Crate have no entry and drop out.
    weight->setViewSettingsInfo({{contents->documentID(), QVariantMap{{"sort", 0}, {"show", true}}}});
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    // Rebuilds the columns from the saved settings. The model object stays the same, so the
    // pointer taken at the start is still good.
    view->setupView();
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->fieldAtColumn(0), weight);
    EXPECT_EQ(model->fieldAtColumn(1), name);
}

TEST_F(LinkedRecordsTest, CheckMarksSaveAndAFailedSaveIsUndoneAndReported)
{
    auto view = viewFor(contents, crate);
    auto* model = view->model();
    // Row 1, column 2 is the pear's Ripe, false until now. The stored value sits in the values map
    // under the field's ID and reads as 1.
    ASSERT_TRUE(model->setData(model->index(1, 2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(document->currentDatabase()->document(pear->documentID())->properties().value(
                  QStringLiteral("values")).toMap().value(ripe->documentID()).toLongLong(),
              1);
    // Closed only after the first save has gone through, so the second one fails. The model must
    // then return false, go back to Checked and raise exactly one message, which also shows that
    // the good save raised none.
    document->currentDatabase()->close();
    EXPECT_FALSE(model->setData(model->index(1, 2), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model->data(model->index(1, 2), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The check mark could not be saved.")});
}

TEST_F(LinkedRecordsTest, PhotoCellsComeFromTheThumbnailCacheOrADecode)
{
    // Created before any view is opened, so the Picture field gets a column of its own.
    auto pic = field(QStringLiteral("photo"), QStringLiteral("Picture"));
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "JPEG");
    apple->setAttachment(QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), jpeg);
    apple->setValue(QVariantList{QVariantMap{{"filename", "a.jpg"}, {"digest", "dig-apple"}}}, pic);
    // The pear's value names a file, but no attachment is added, so its picture can come only from
    // the thumbnail stored under dig-pear. The apple is the reverse: an attachment and no
    // thumbnail.
    pear->setValue(QVariantList{QVariantMap{{"filename", "p.jpg"}, {"digest", "dig-pear"}}}, pic);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    // The pear's thumbnail is cached already (a blue square).
    QImage blue(42, 42, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    blue.save(&pngBuffer, "PNG");
    document->saveThumbnailData(png, QStringLiteral("dig-pear"), 0);

    auto view = viewFor(contents, crate);
    auto* model = view->model();
    // indexOf gives -1 when the field has no column, and the ASSERT stops the test before that is
    // used as an index.
    const int column = int(model->columnFields().indexOf(pic));
    ASSERT_GE(column, 0);
    // Asked for once, without waiting: a cached thumbnail has to be there on the first read.
    const QImage cached = model->data(model->index(1, column), Qt::DecorationRole).value<QImage>();
    ASSERT_FALSE(cached.isNull());
    EXPECT_EQ(cached.pixelColor(20, 20), QColor(Qt::blue));
    // Painting gets the same picture as a pixmap.
    const QPixmap painted = linkedDelegateRoles(*model, model->index(1, column)).value(Qt::DecorationRole).value<QPixmap>();
    ASSERT_FALSE(painted.isNull());
    EXPECT_EQ(painted.toImage().pixelColor(20, 20), QColor(Qt::blue));

    // The apple's is decoded in the background, then shown and cached.
    model->data(model->index(0, column), Qt::DecorationRole);
    // The read just before starts the decode and its result is ignored. Each poll asks the model
    // again until the image is no longer null.
    ASSERT_TRUE(waitFor([&] {
        return !model->data(model->index(0, column), Qt::DecorationRole).value<QImage>().isNull();
    }));
    // QImage equality also compares the pixel format, so the check below first converts the
    // decoded image to the format that a round trip through QPixmap gives.
    const QImage decoded = model->data(model->index(0, column), Qt::DecorationRole).value<QImage>();
    EXPECT_EQ(decoded.width(), 42);
    // The pixmap painted follows the picture that arrived.
    EXPECT_EQ(linkedDelegateRoles(*model, model->index(0, column)).value(Qt::DecorationRole).value<QPixmap>().toImage(),
              decoded.convertToFormat(QPixmap::fromImage(decoded).toImage().format()));
    // JPEG is lossy and the 40 by 20 source is scaled to 42 wide, so the centre is tested for
    // being mostly red and not for an exact colour.
    const QColor centre = decoded.pixelColor(21, 21);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.blue(), 60);
    EXPECT_FALSE(document->thumbnailDataForRecord(QVariant::fromValue(docstore::ModelPtr(apple)), pic,
                                                  QString(), 0)
                     .value(QStringLiteral("data"))
                     .toByteArray()
                     .isEmpty());
}

TEST_F(LinkedRecordsTest, FooterAndLabels)
{
    auto view = viewFor(contents, crate);
    // Hidden until toggled, then remembered for the linked form.
    EXPECT_FALSE(view->isCalculationsRowVisible());
    EXPECT_TRUE(view->footerScrollView()->isHidden());
    view->showCalculationsButton()->click();
    EXPECT_TRUE(view->isCalculationsRowVisible());
    EXPECT_FALSE(view->footerScrollView()->isHidden());
    // The key ends in the linked form's ID, so the choice is shared by every list of fruit. That
    // is why the view opened next, on a crate with no links at all, starts with its footer
    // showing.
    EXPECT_TRUE(settings()->boolForKey(QStringLiteral("calcs-row-visible-") + form->documentID()));
    auto other = viewFor(contents, record({}, crates));
    EXPECT_TRUE(other->isCalculationsRowVisible());

    // Each column's own aggregate; none for a field without one.
    auto* footer = view->footerModel();
    EXPECT_EQ(footer->rowCount(), 1);
    // The expected text comes from the same query over the same two records, which covers the
    // formatting. The 7.5 looked for next pins the sum itself, so the two sides cannot agree on a
    // wrong number.
    EXPECT_EQ(footer->data(footer->index(0, 1), Qt::DisplayRole).toString(),
              QVFormQueries::calculationDisplay(*form, weight, false,
                                                QVFormQueries::recordEntries({apple, pear}))
                  .value());
    EXPECT_TRUE(footer->data(footer->index(0, 1), Qt::DisplayRole).toString().contains(QStringLiteral("7.5")));
    EXPECT_TRUE(footer->data(footer->index(0, 0), Qt::DisplayRole).toString().isEmpty());

    const struct
    {
        // Zero is written in words and only 1 takes the singular; 11 shows that a last digit of 1
        // is not enough.
        qsizetype count;
        const char* text;
    } counts[] = {{0, "no records"}, {1, "1 record"}, {2, "2 records"}, {11, "11 records"}};
    for (const auto& c : counts)
        EXPECT_EQ(LinkedFormTableModel::countText(c.count), QString::fromUtf8(c.text));
    EXPECT_EQ(view->recordCountLabel()->text(), QStringLiteral("2 records"));
    EXPECT_EQ(other->recordCountLabel()->text(), QStringLiteral("no records"));

    // A column dragged elsewhere takes its footer along, a moment later.
    view->tableView()->horizontalHeader()->moveSection(1, 0);
    // Weight, logical column 1, now stands first, so the footer's order begins with 1. The table
    // model keeps its own numbering: footerText(1) is still the weight total, which the footer now
    // shows at position 0. The wait is needed because the footer follows with a delay.
    ASSERT_TRUE(waitFor([&] { return footer->columnOrder().value(0) == 1; }));
    EXPECT_EQ(footer->data(footer->index(0, 0), Qt::DisplayRole).toString(),
              view->model()->footerText(1));
    // The arrangement is kept under the linking field's ID, unlike the footer's visibility, which
    // goes by the linked form.
    EXPECT_TRUE(settings()->objectForKey(QStringLiteral("linked-field-table-") + contents->documentID()).isValid());
}

TEST_F(LinkedRecordsTest, RowHeights)
{
    // The heights fit 85 plus 24 a record, held between 100 and 350. One record gives 109 and
    // eleven give 349; none would give 85 and is raised to 100, and twelve would give 373 and is
    // cut to 350.
    const struct
    {
        qsizetype records;
        double height;
    } lists[] = {{0, 100}, {1, 109}, {5, 205}, {11, 349}, {12, 350}, {400, 350}};
    for (const auto& c : lists)
        EXPECT_EQ(FormCellController::listRowHeight(c.records), c.height) << c.records;

    // A fruit without a crate: no summary, 60 points (28 at least in the table).
    auto editor = editorFor(plum);
    // Found by name, so the test does not depend on where the field sits in the editor. The same
    // number serves for the apple's editor below, as both records belong to one form.
    const int row = int(rowNames(*editor).indexOf(QStringLiteral("Crate")));
    ASSERT_GE(row, 0);
    auto cell = rowAt<FormCellController>(*editor, row);
    ASSERT_TRUE(cell) << "the reverse field has a link row";
    EXPECT_EQ(cell->heightOfRow(editor->tableView(), row).value(), 60);

    // A long summary in a narrow editor wraps, and the row grows with it.
    label->setValueForKey(QStringLiteral("showLabelOnListView"), true);
    crate->setValue(QStringLiteral("North crate by the barn door, stacked on the pallet beside the "
                                   "cider press, second row from the left"),
                    label);
    ASSERT_TRUE(crate->save());
    auto narrow = editorFor(apple, {260, 420});
    auto wrapped = rowAt<FormCellController>(*narrow, row);
    ASSERT_TRUE(wrapped);
    const double height = wrapped->heightOfRow(narrow->tableView(), row).value();
    // The bound is measured in lines of the summary's own font and not in fixed points, so it
    // holds whatever font is installed: the row must grow by more than two lines over the 60 of an
    // empty one.
    EXPECT_GT(height, 60 + 2 * QFontMetricsF(FormCellController::summaryFonts(document.get()).first).height());

    // Measured in the fonts shown: a font that is not installed falls back to the same size
    // for both.
    settings()->setObject(QStringLiteral("No Such Font"), QStringLiteral("font_name_list_first_row"));
    // The 13 stored here must not be used, because the font it goes with is missing; the result is
    // 12.
    settings()->setObject(13, QStringLiteral("font_size_list_first_row"));
    const auto fonts = FormCellController::summaryFonts(document.get());
    EXPECT_EQ(fonts.first.pointSizeF(), 12);
}

TEST_F(LinkedRecordsTest, PickingRecordsToLink)
{
    auto view = viewFor(contents, crate);
    auto* button = view->checkmarkButton();
    button->click();
    ASSERT_TRUE(view->recordsListPopover());
    auto* picker = view->recordsListViewController();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isSelectingRecords());
    EXPECT_EQ(picker->linkedFromFormEntry(), crate);
    // A second press closes it and links nothing.
    button->click();
    // The popover goes away through the event loop, so pending events must run before its absence
    // can be checked.
    drainEvents();
    EXPECT_FALSE(view->recordsListPopover());
    EXPECT_EQ(view->model()->rowCount(), 2);

    // Choosing the plum links it, and the list, the count and the footer follow.
    button->click();
    // Fetched again because the first picker went with the popover that was closed; each opening
    // has its own.
    picker = view->recordsListViewController();
    ASSERT_TRUE(picker);
    const int plumRow = int(FormEntryRowList::indexOfRecord(picker->sortedFormEntries(), plum->documentID()));
    ASSERT_GE(plumRow, 0) << "the picker lists the records not yet linked";
    // ClearAndSelect replaces whatever the picker had selected, so that only the plum is linked.
    picker->aTableView()->selectionModel()->select(picker->aTableView()->model()->index(plumRow, 0), QItemSelectionModel::ClearAndSelect);
    const bool linked = picker->selectRecordsAction();
    // A failure prints the alerts raised, the number of rows and the row chosen, which tells a
    // refused link from a wrong selection.
    ASSERT_TRUE(linked) << alerts->messages().join(QLatin1Char('|')).toStdString() << " rows "
                        << picker->numberOfRows() << " at " << plumRow;
    drainEvents();
    EXPECT_FALSE(view->recordsListPopover());
    EXPECT_EQ(names(*view), (QStringList{QStringLiteral("Apple"), QStringLiteral("Pear"), QStringLiteral("Plum")}));
    EXPECT_EQ(view->recordCountLabel()->text(), QStringLiteral("3 records"));
    // The plum adds 1 to the 7.5 of the other two.
    EXPECT_TRUE(view->model()->footerText(1).contains(QStringLiteral("8.5")));
}

TEST_F(LinkedRecordsTest, AddingAndOpeningPushASelection)
{
    auto view = viewFor(contents, crate);
    auto layout = make<QVFormLayout>();
    layout->setForm(form);
    layout->setName(QStringLiteral("Card"));
    ASSERT_TRUE(layout->save());
    // Resets the form's list of layouts now that Card is saved, so that a list made before it does
    // not stay in use.
    form->setLayouts(std::nullopt);
    auto current = view->selection();
    current->setSelectedLayout(layout);
    QStringList notes;
    center.addObserver(&observer, RLN::addLinkedRecord, {}, [&](const qv::Notification& n) { notes.append(n.name); });
    center.addObserver(&observer, RLN::showLinkedRecords, {}, [&](const qv::Notification& n) { notes.append(n.name); });
    // A function and not a stored pointer, because each press pushes a new selection and the
    // checks need the latest one.
    const auto top = [&] { return document->selectionStack()->lastObject(); };

    view->addButton()->click();
    EXPECT_EQ(notes, QStringList{RLN::addLinkedRecord});
    EXPECT_EQ(top()->selectedForm(), form);
    EXPECT_EQ(top()->originalSelectedForm(), form);
    // The new selection carries the field and the crate it came from, so that the record being
    // added can be tied back to them.
    EXPECT_EQ(top()->linkFromField(), contents);
    EXPECT_EQ(top()->linkFromFormEntry(), crate);
    EXPECT_EQ(top()->selectedLayout(), layout) << "the current layout goes with the new record";

    // Opening needs a selected row.
    EXPECT_FALSE(view->viewButton()->isEnabled());
    // Called directly because the disabled button would ignore a click. With no row selected it
    // must post nothing, so the count stays at 1.
    view->viewLinkedForm();
    EXPECT_EQ(notes.size(), 1);
    view->tableView()->selectRow(1);
    ASSERT_TRUE(view->viewButton()->isEnabled());
    // Opening takes its layout from the settings and not from the current selection: Card is still
    // selected there, yet an unknown ID or no stored ID gives no layout. Adding a record, above,
    // uses the current one.
    struct
    {
        const char* name;
        QString stored;
        std::shared_ptr<QVFormLayout> expected;
    } cases[] = {{"stored layout", layout->documentID(), layout},
                 {"missing layout", QStringLiteral("no-such-layout"), nullptr},
                 {"none stored", QString(), nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null string stands for nothing stored and is passed on as an invalid QVariant, not as
        // an empty ID.
        settings()->setObject(c.stored.isNull() ? QVariant() : QVariant(c.stored),
                              QStringLiteral("selected-layout-id-") + form->documentID());
        view->viewButton()->click();
        EXPECT_EQ(notes.last(), RLN::showLinkedRecords);
        EXPECT_EQ(top()->selectedFormEntry(), pear);
        EXPECT_EQ(top()->selectedLayout(), c.expected);
    }
    // The handlers write to the local list notes, so they have to be removed before it goes out of
    // scope.
    center.removeObserver(&observer, RLN::addLinkedRecord);
    center.removeObserver(&observer, RLN::showLinkedRecords);
}

TEST_F(LinkedRecordsTest, UnlinkingKeepsTheRecordsAndDeletingRemovesThem)
{
    auto view = viewFor(contents, crate);
    view->tableView()->selectRow(0);
    // Answers follow button order: the first return value is Unlink and one more is Delete.
    alerts->enqueue(kAlertFirstButtonReturn); // Unlink
    view->deleteButton()->click();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Unlink Records?"));
    EXPECT_EQ(alerts->requests().first().buttons,
              (QStringList{QStringLiteral("Unlink"), QStringLiteral("Delete"), QStringLiteral("Cancel")}));
    EXPECT_EQ(names(*view), QStringList{QStringLiteral("Pear")});
    EXPECT_TRUE(document->currentDatabase()->existingDocument(apple->documentID())) << "unlinked, not deleted";
    // Of the two links made in SetUp only the pear's is left.
    EXPECT_EQ(linkCount(), 1);

    link(crate, apple);
    link(crate, plum);
    // The links were made behind the view's back, so its cached records must go before the reload
    // can show three rows.
    view->dropCache();
    view->reload();
    ASSERT_EQ(view->model()->rowCount(), 3);
    // Cancel does nothing.
    view->tableView()->selectAll();
    // No answer is queued for this question, and the outcome has to be that of Cancel, even with
    // every row selected.
    view->deleteButton()->click();
    EXPECT_EQ(view->model()->rowCount(), 3);

    // Deleting two selected rows removes both records and their links; the count follows.
    view->tableView()->clearSelection();
    view->tableView()->selectionModel()->select(view->model()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows 0 and 2 are the apple and the plum. Leaving the pear between them unselected shows that
    // a selection with a gap removes exactly the chosen rows.
    view->tableView()->selectionModel()->select(view->model()->index(2, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    alerts->enqueue(kAlertFirstButtonReturn + 1); // Delete
    view->deleteButton()->click();
    EXPECT_EQ(names(*view), QStringList{QStringLiteral("Pear")});
    EXPECT_FALSE(document->currentDatabase()->existingDocument(apple->documentID()));
    EXPECT_FALSE(document->currentDatabase()->existingDocument(plum->documentID()));
    EXPECT_TRUE(document->currentDatabase()->existingDocument(pear->documentID()));
    // Three links existed before the delete; those of the apple and the plum went with their
    // records.
    EXPECT_EQ(linkCount(), 1);
    EXPECT_EQ(view->recordCountLabel()->text(), QStringLiteral("1 record"));
    EXPECT_EQ(form->recordCount(), 1);
}

TEST_F(LinkedRecordsTest, AFailedDeleteIsReportedAndTheListKept)
{
    auto view = viewFor(contents, crate);
    view->tableView()->selectRow(1);
    // Closed only once the view has loaded its rows, so there is a list to keep. The failed delete
    // must leave both the rows and the count untouched.
    document->currentDatabase()->close();
    alerts->enqueue(kAlertFirstButtonReturn + 1); // Delete
    view->deleteButton()->click();
    ASSERT_EQ(alerts->messages().size(), 2);
    EXPECT_EQ(alerts->messages().last(), QStringLiteral("The records could not be deleted."));
    EXPECT_EQ(names(*view), (QStringList{QStringLiteral("Apple"), QStringLiteral("Pear")}));
    EXPECT_EQ(view->recordCountLabel()->text(), QStringLiteral("2 records"));
}

TEST_F(LinkedRecordsTest, TheParentSeenFromTheChild)
{
    auto view = viewFor(crateField, apple);
    EXPECT_FALSE(view->isListPresentation());
    // Page 1 of the stack is the single-record page, used here in place of the list.
    EXPECT_EQ(view->stack()->currentIndex(), 1);
    EXPECT_TRUE(view->linkFromTextView()->text().contains(QStringLiteral("North")));
    ASSERT_TRUE(view->viewButton()->isEnabled());

    // Opening opens the parent.
    view->viewButton()->click();
    EXPECT_EQ(document->selectionStack()->lastObject()->selectedFormEntry(), crate);
    EXPECT_EQ(document->selectionStack()->lastObject()->selectedForm(), crates);

    // Unlinking asks with two buttons, keeps the parent and empties the view.
    alerts->enqueue(kAlertFirstButtonReturn);
    view->deleteButton()->click();
    ASSERT_EQ(alerts->requests().size(), 1);
    // Seen from the reverse field there is no Delete button, so the crate cannot be removed from a
    // fruit. A forward to-one link does offer it, as the next test shows.
    EXPECT_EQ(alerts->requests().first().buttons, (QStringList{QStringLiteral("Unlink"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(view->linkFromTextView()->text().isEmpty());
    EXPECT_FALSE(view->viewButton()->isEnabled());
    EXPECT_FALSE(view->deleteButton()->isEnabled());
    EXPECT_TRUE(document->currentDatabase()->existingDocument(crate->documentID()));
    // Only the apple's link to the crate is gone; the pear's remains.
    EXPECT_EQ(linkCount(), 1);
}

TEST_F(LinkedRecordsTest, AToOneLinkActsOnTheRecordItShows)
{
    // A fruit's "Best with" points at one other fruit.
    auto best = field(QStringLiteral("form"), QStringLiteral("Best with"));
    best->setToOne(QStringLiteral("linkToForm"), form);
    best->setLinkToFormType(QStringLiteral("toOne"));
    ASSERT_TRUE(best->save());
    // Created directly because link() always goes through Contents. The apple is the side linked
    // from and the pear the side shown, so the delete below must take the pear and leave the
    // apple.
    auto made = QVLinkRecord::create(*document->modelFactory(), form, best, apple, pear);
    ASSERT_TRUE(made && QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));

    auto view = viewFor(best, apple);
    EXPECT_TRUE(view->linkFromTextView()->text().contains(QStringLiteral("Pear")));
    view->viewButton()->click();
    EXPECT_EQ(document->selectionStack()->lastObject()->selectedFormEntry(), pear);

    // Unlink and Delete are offered; Delete removes the record shown.
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    view->deleteButton()->click();
    EXPECT_EQ(alerts->requests().first().buttons.size(), 3);
    EXPECT_FALSE(document->currentDatabase()->existingDocument(pear->documentID()));
    EXPECT_TRUE(view->linkFromTextView()->text().isEmpty());
    EXPECT_TRUE(document->currentDatabase()->existingDocument(apple->documentID()));
}

TEST_F(LinkedRecordsTest, TheEditorShowsLinkRowsAndTheirPictures)
{
    auto editor = editorFor(apple, {560, 460});
    const int row = int(rowNames(*editor).indexOf(QStringLiteral("Crate")));
    auto cell = rowAt<FormCellController>(*editor, row);
    ASSERT_TRUE(cell);
    auto* hosted = cell->linkedFormController();
    ASSERT_TRUE(hosted->isViewLoaded());
    // isVisibleTo asks whether the view would show if the editor did, so the check does not depend
    // on the editor's window being on screen.
    EXPECT_TRUE(hosted->view()->isVisibleTo(editor->view()));
    EXPECT_TRUE(hosted->linkFromTextView()->text().contains(QStringLiteral("North")));
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("linked-record-row"));

    auto view = viewFor(contents, crate);
    view->view()->resize(460, 200);
    pear->setRecordColour(QColor(250, 220, 120));
    view->showCalculationsButton()->click();
    view->tableView()->selectRow(0);
    // Runs pending layout and painting, so the picture includes the new colour, footer and
    // selection.
    drainEvents();
    saveLightAndDarkScreenshots(view->view(), QStringLiteral("linked-records-list"));
    // The temporary view lives until the end of the whole statement, long enough for the pictures
    // to be taken.
    saveLightAndDarkScreenshots(viewFor(crateField, apple)->view(), QStringLiteral("linked-record-single"));
    view->checkmarkButton()->click();
    drainEvents();
    // Stops the test here if no popover opened, before a null widget is handed to the screenshot
    // call.
    ASSERT_TRUE(view->recordsListPopover());
    saveLightAndDarkScreenshots(view->recordsListPopover(), QStringLiteral("linked-records-picker"));
}
