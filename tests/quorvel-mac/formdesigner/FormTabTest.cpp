/*
 * Checks the inspector's form tab: sort and group directions, the summary, moves between
 * categories, and the form's icon. The tests call the tab's actions directly and mostly read the
 * result through stored(), so a change that reached only the model in memory fails. The selection
 * a tab is given decides where settings go: with a saved search in it, sorting and summary are
 * written to the search, while the name is still written to the form.
 */
#include "FormDesignerFixture.h"

#include "formdesigner/inspector/FormIcons.h"
#include "base/MainWindowNotifications.h"
#include "model/QVCategory.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/IndexSet.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtWidgets/QLineEdit>

namespace {

// Encodes as the icon is expected to be stored, so that icons can be compared byte for byte.
QByteArray png(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

class FormTabTest : public FormDesignerFixture
{
protected:
    // Has no sort, group or summary of its own, so what a tab shows for it at first has to come
    // from the form.
    std::shared_ptr<QVSearch> savedSearch()
    {
        auto search = make<QVSearch>();
        search->setName(QStringLiteral("Ripe"));
        search->setForm(form);
        EXPECT_TRUE(search->save());
        return search;
    }

    // Fetches the document from the database and does not ask the model, so unsaved changes do not
    // show up.
    QVariantMap stored(const std::shared_ptr<docstore::Model>& model)
    {
        return document->couchDatabase()->document(model->documentID())->properties();
    }
};

} // namespace

TEST_F(FormTabTest, DirectionsShowAndStoreAscendingOnlyForAsc)
{
    struct Case
    {
        QVariant stored;
        int segment;
    };
    // Segment 0 is ascending and 1 descending. A direction that was never set shows as descending.
    const Case cases[] = {{QStringLiteral("asc"), 0}, {QStringLiteral("desc"), 1}, {QVariant(), 1}, {QString(), 1}};
    for (const Case& c : cases) {
        // Set on the model without a save, and each case gets a new tab to show it.
        form->setValueForKey(QStringLiteral("sortField2Direction"), c.stored);
        auto* tab = formTab(selectionFor(form));
        EXPECT_EQ(tab->selectedSegment(FormPropertiesTabViewController::SortLevel2), c.segment)
            << c.stored.toString().toStdString();
    }
    auto* tab = formTab(selectionFor(form));
    tab->directionAction(FormPropertiesTabViewController::GroupLevel, 0);
    EXPECT_EQ(stored(form).value("groupFieldDirection"), QStringLiteral("asc"));
    tab->directionAction(FormPropertiesTabViewController::GroupLevel, 1);
    EXPECT_EQ(stored(form).value("groupFieldDirection"), QStringLiteral("desc"));
    // One update for each of the two direction changes; building the tabs must not announce
    // anything.
    EXPECT_EQ(fieldUpdates, 2);
}

TEST_F(FormTabTest, WithASavedSearchSortGroupAndSummaryAreTheSearchs)
{
    auto price = field("Price", "number");
    auto name = field("Name");
    form->setCalcType(QStringLiteral("avg"));
    ASSERT_TRUE(form->save());
    auto search = savedSearch();
    auto selection = selectionFor(form);
    selection->setSelectedSearch(search);
    auto* tab = formTab(selection);
    EXPECT_EQ(tab->calcType(), QStringLiteral("avg")) << "a search without an aggregate shows the form's";

    // The value serves as a marker: it shows which of the following actions clear the version and
    // which leave it.
    search->setPreviousSearchViewVersionNumber(QStringLiteral("7"));
    // Choosing and applying are two steps: this sets the choice, and sortFieldAction writes it.
    tab->setChosenField(FormPropertiesTabViewController::SortLevel1, name);
    tab->sortFieldAction(FormPropertiesTabViewController::SortLevel1);
    EXPECT_EQ(stored(search).value("sortField1"), name->documentID());
    EXPECT_EQ(search->previousSearchViewVersionNumber(), QStringLiteral("7")) << "a sort field keeps the version";
    EXPECT_EQ(fieldUpdates, 1);
    // The same field again writes and tells nothing.
    tab->sortFieldAction(FormPropertiesTabViewController::SortLevel1);
    EXPECT_EQ(fieldUpdates, 1);

    tab->directionAction(FormPropertiesTabViewController::SortLevel1, 0);
    EXPECT_EQ(stored(search).value("sortField1Direction"), QStringLiteral("asc"));
    EXPECT_TRUE(search->previousSearchViewVersionNumber().isEmpty()) << "a direction clears it";

    tab->calcFieldAction(price);
    tab->calcTypeAction(QStringLiteral("max"));
    EXPECT_EQ(stored(search).value("calcField"), price->documentID());
    EXPECT_EQ(stored(search).value("calcType"), QStringLiteral("max"));
    // The form keeps its own aggregate although the tab was showing it before the search got one.
    EXPECT_EQ(stored(form).value("calcType"), QStringLiteral("avg"));
    EXPECT_FALSE(search->needsSave());
    EXPECT_FALSE(form->needsSave());
    // Sort field, direction, summary field and summary type count one each; the repeated sort
    // field adds nothing.
    EXPECT_EQ(fieldUpdates, 4);

    // Name and icon stay the form's.
    tab->renameForm(QStringLiteral("Fruits"));
    EXPECT_EQ(stored(form).value("name"), QStringLiteral("Fruits"));
}

TEST_F(FormTabTest, CategoryMovesTakeTheFormOffItsFormerLists)
{
    auto pantry = make<QVCategory>();
    pantry->setName(QStringLiteral("Pantry"));
    auto garden = make<QVCategory>();
    garden->setName(QStringLiteral("Garden"));
    auto other = make<QVForm>();
    other->setName(QStringLiteral("Apples"));
    // Membership is kept on both sides, the form's category and the category's list, so both are
    // set.
    for (const auto& f : {form, other}) {
        f->setFormCategory(pantry);
        pantry->addForm(f);
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->couchDatabase()));
    QObject window;
    QList<qv::Notification> posts;
    auto recorder = center.addObserver(nullptr, QVMainWindowNotifications::categoryUpdated, &window,
                                       [&](const qv::Notification& n) { posts.append(n); });

    struct Case
    {
        bool displayAll;
        qint64 index;
    };
    // All forms listed: its place among them; only those with records: not listed there.
    const qint64 place = pantry->forms().indexOf(form);
    ASSERT_GE(place, 0);
    // Fruit has no records, so with the setting off it is not among the listed forms and its index
    // is NotFound.
    for (const Case& c : {Case{true, place}, Case{false, qint64(qv::IndexSet::NotFound)}}) {
        document->documentDefaults()->setBool(c.displayAll, QStringLiteral("display-all-forms"));
        // Puts the form back into Pantry, which the round before moved it out of. This has to
        // precede the new tab, which notes the form's category as the previous one.
        form->setFormCategory(pantry);
        pantry->addForm(form);
        garden->removeForm(form);
        auto* tab = formTab(selectionFor(form));
        tab->setWindowController(&window);
        ASSERT_EQ(tab->previousCategory(), pantry);
        // The model already names Garden when the action runs, so only the tab's previousCategory
        // still tells which list the form has to leave.
        form->setFormCategory(garden);
        tab->selectCategoryAction(garden);
        EXPECT_FALSE(pantry->forms().contains(form));
        EXPECT_TRUE(garden->forms().contains(form));
        EXPECT_EQ(stored(form).value("formCategory"), garden->documentID());
        // The remembered category moves along, ready for the next move.
        EXPECT_EQ(tab->previousCategory(), garden);
        ASSERT_FALSE(posts.isEmpty());
        // The index is the form's place in Pantry, the category it has just left.
        EXPECT_EQ(posts.last().userInfo.value("indexOfCurrentForm").toLongLong(), c.index);
        EXPECT_EQ(posts.last().userInfo.value("addCategoryIfNecessary"), true);
    }
    // The callback holds a reference to the local list and must not outlive it.
    center.removeObserver(recorder);

    // Into Uncategorized and out again: the pseudo category's lists follow.
    auto uncategorized = document->uncategorized();
    ASSERT_TRUE(uncategorized);
    auto* tab = formTab(selectionFor(form));
    // Here the form's category is not set by hand first, so the action has to do that as well, as
    // the stored value at the end shows.
    tab->selectCategoryAction(uncategorized);
    EXPECT_TRUE(uncategorized->forms().contains(form));
    tab->selectCategoryAction(pantry);
    EXPECT_FALSE(uncategorized->forms().contains(form));
    EXPECT_TRUE(pantry->forms().contains(form));
    EXPECT_EQ(stored(form).value("formCategory"), pantry->documentID());
}

TEST_F(FormTabTest, IconsFromThePickerAFileAndAnEmoji)
{
    auto* tab = formTab(selectionFor(form));
    tab->selectIconAtIndex(0);
    // Position 0 in the picker is the image numbered -1, so the position cannot be used as the
    // image number.
    EXPECT_EQ(form->icon(), png(FormIcons::imageNamed(-1)));
    EXPECT_EQ(form->attachmentNames(), (QStringList{"icon"}));
    EXPECT_FALSE(form->needsSave());
    const QByteArray first = form->icon();
    // Positions run from 0 to kCount - 1, so this is the first one past the end.
    tab->selectIconAtIndex(FormIcons::kCount);
    EXPECT_EQ(form->icon(), first) << "outside the picker nothing changes";

    // A wide picture is fitted into 64 × 64 keeping its proportions.
    const QString wide = QDir(temp.path()).filePath(QStringLiteral("wide.PNG"));
    QImage big(1000, 500, QImage::Format_ARGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(wide, "PNG"));
    chooser->enqueue({QUrl::fromLocalFile(wide)});
    tab->chooseIconAction();
    // The longer side sets the scale: 1000 becomes 64, a factor of 0.064, and 500 becomes 32.
    EXPECT_EQ(QImage::fromData(form->icon(), "PNG").size(), QSize(64, 32));
    EXPECT_TRUE(chooser->requests().last().allowedTypes.contains(QStringLiteral("JPEG")));

    // A file that is no picture changes nothing and says so.
    const QString bad = QDir(temp.path()).filePath(QStringLiteral("notes.png"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const QByteArray before = form->icon();
    EXPECT_FALSE(tab->setIconFromFile(bad));
    EXPECT_EQ(form->icon(), before);
    EXPECT_EQ(alerts->messages().last(), QStringLiteral("The picture could not be read."));

    // One emoji, a flag of two code points, stays whole.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // Each half of the flag is a surrogate pair, so the flag takes four QChars. Cutting after one
    // QChar or one code point would break it; only the "x" may go.
    tab->emojiTextChanged(flag + QStringLiteral("x"));
    EXPECT_EQ(tab->emojiField()->text(), flag);
    EXPECT_NE(form->icon(), before);
    EXPECT_FALSE(QImage::fromData(form->icon(), "PNG").isNull());
    tab->showIconPopover();
    saveLightAndDarkScreenshots(tab->iconsPopover(), QStringLiteral("form-icon-picker"));
    tab->iconsPopover()->hide();
}
