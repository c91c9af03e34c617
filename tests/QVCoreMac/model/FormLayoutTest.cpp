/*
 * Exercises the form layout model against a real document store, from its defaults and derived
 * page and label sizes to its item list, copying, duplication and cascading deletion. Tests build
 * models through the fixture or write item documents straight to the store, act on a layout, then
 * compare its in-memory answers with what the database holds. The item list is the state to watch:
 * a layout reads it once and then serves it from memory, so documents written later stay invisible
 * until clearLayoutItems() is called. The failure tests check that an operation touching several
 * documents leaves either all of its changes or none.
 */
#include "ModelFixture.h"

#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"

#include "docstore/Query.h"
#include "docstore/View.h"

#include <QtCore/QSet>

namespace {

// An item whose deletion removes its document and then, while `refuse` is set, reports
// failure, as a store error in the middle of a cascade would.
class FailingItem : public QVLayoutItem
{
public:
    // The class description is a function-local static, built on first use and shared by every
    // instance. It names QVLayoutItem's description as its parent, and its creator is what lets
    // factory->newModel() produce a FailingItem.
    static const docstore::ModelClass& staticModelClass()
    {
        static const docstore::ModelClass modelClass(
            QStringLiteral("FailingLayoutItem"), QStringLiteral("itm-"),
            &QVLayoutItem::staticModelClass(), docstore::ModelClass::creator<FailingItem>(), {});
        return modelClass;
    }
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }
    // The base class runs first, so by the time a refusal is reported the document is already
    // gone. Only a rollback by the caller can bring it back, which is what the deletion test needs
    // to observe. A failure of the base class itself is passed on with its own error.
    bool deleteFromDatabase(QVError* error) override
    {
        if (!QVLayoutItem::deleteFromDatabase(error))
            return false;
        if (!refuse)
            return true;
        // The result of QVError::set is returned directly and has to be false here, so one
        // statement both fills in the error and reports the failure.
        return QVError::set(error, QStringLiteral("Test"), 7, QStringLiteral("refused"));
    }
    // Starts out true so the first cascade fails; the deletion test clears it to let the same item
    // go on the second attempt.
    bool refuse = true;
};

// Helpers for tests that need stored items without going through the layout's own list. Items made
// here are plain documents, so a layout learns of them only by querying the view.
class FormLayoutTest : public ModelFixture
{
protected:
    // An item document written directly; a null sort order leaves the key out.
    QString storeItem(const QString& layoutID, const QVariant& sortOrder,
                      const QString& type = QStringLiteral("QVLayoutItem"))
    {
        // Shared by all tests in the process, so no two stored items get the same ID, even within
        // one test that fills several layouts.
        static int counter = 0;
        const QString id = QStringLiteral("itm-test%1").arg(++counter);
        // The item's name is its own document ID. The duplication test depends on this: a copied
        // item gets a new ID but keeps the name, which tells which source it came from.
        QVariantMap properties{{QStringLiteral("type"), type},
                               {QStringLiteral("layout"), layoutID},
                               {QStringLiteral("name"), id}};
        if (sortOrder.isValid())
            properties.insert(QStringLiteral("sortOrder"), sortOrder);
        EXPECT_TRUE(db->document(id)->putProperties(properties));
        return id;
    }

    // Saves every unsaved model, not just the new layout, so call it before creating models that
    // must stay unsaved. The check is an EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value.
    std::shared_ptr<QVFormLayout> savedLayout()
    {
        auto layout = newModel<QVFormLayout>();
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
        return layout;
    }

    // Reduces a list to document IDs in list order, so one comparison checks both membership and
    // order.
    static QStringList ids(const QList<QVLayoutItemPtr>& items)
    {
        QStringList out;
        for (const auto& item : items)
            out.append(item->documentID());
        return out;
    }
};

} // namespace

// Saves a new layout and checks both sides of its stored form: the defaults that must be written
// and the keys that must be missing.
TEST_F(FormLayoutTest, NewLayoutDefaultsAndAliases)
{
    auto form = newModel<QVForm>();
    auto layout = newModel<QVFormLayout>();
    layout->setForm(form);
    EXPECT_TRUE(layout->documentID().startsWith(u"lay-"));
    // Four characters of prefix, "lay-", followed by 32 generated ones.
    EXPECT_EQ(layout->documentID().size(), 4 + 32);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QList<std::pair<const char*, QVariant>> defaults = {
        {"type", QStringLiteral("QVFormLayout")},
        {"name", QStringLiteral("New Layout")},
        {"sortOrder", qlonglong(0)},
        {"layoutTarget", QStringLiteral("screen")},
        {"orientation", QStringLiteral("portrait")},
        {"selectedTheme", QStringLiteral("0xFFF9F9F9")},
        {"showAccessoryControls", true},
        {"labelUnits", QStringLiteral("inches")},
        {"form", form->documentID()},
    };
    const QVariantMap written = stored(layout->documentID());
    for (const auto& [key, expected] : defaults)
        EXPECT_TRUE(sameValue(written.value(QString::fromLatin1(key)), expected)) << key;
    // Unset properties leave no key behind, and neither do values computed from others, such as
    // title, label and labelSizeWithUnits.
    for (const char* absent : {"printerName", "pageSize", "pageSizeWidth", "labelWidth",
                               "hasMultipleRecordsPerPage", "nextPrintLayout", "labelPreview",
                               "title", "label", "labelSizeWithUnits", "hasCloseButton"})
        EXPECT_FALSE(written.contains(QString::fromLatin1(absent))) << absent;

    EXPECT_EQ(layout->form(), form);
    // The default theme text "0xFFF9F9F9" reads as alpha FF followed by F9 for red, green and
    // blue, giving an opaque light grey.
    EXPECT_EQ(layout->selectedThemeColor(), QColor(0xF9, 0xF9, 0xF9));
    // The title is another way to reach the name: setting it changes name(), label() and the value
    // found under the "title" key.
    layout->setTitle(QStringLiteral("Invoice"));
    EXPECT_EQ(layout->name(), u"Invoice");
    EXPECT_EQ(layout->label(), u"Invoice");
    EXPECT_EQ(layout->valueForKey(QStringLiteral("title")).toString(), u"Invoice");
    // Answers true although the saved document has no such key, as checked above.
    EXPECT_TRUE(layout->hasCloseButton());

    // A stored layout is not given the defaults again.
    ASSERT_TRUE(db->document(QStringLiteral("lay-bare"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVFormLayout")}}));
    const auto bare = factory->modelForDocumentID<QVFormLayout>(QStringLiteral("lay-bare"));
    ASSERT_TRUE(bare);
    // Opening a document that holds nothing but its type must not mark the model as changed, or
    // merely reading old layouts would cause writes. The target therefore stays empty instead of
    // becoming "screen".
    EXPECT_FALSE(bare->needsSave());
    EXPECT_TRUE(bare->layoutTarget().isEmpty());
}

TEST_F(FormLayoutTest, ItemsComeFromTheViewInSortOrderAndAreCached)
{
    const auto layout = savedLayout();
    const auto other = savedLayout();
    // Stored out of order on purpose: 2, then no sort order, then 1.5. The expected list puts the
    // missing value first and the fraction before 2, so neither insertion order nor whole-number
    // sorting would pass.
    const QString second = storeItem(layout->documentID(), 2);
    const QString unsorted = storeItem(layout->documentID(), QVariant());
    const QString first = storeItem(layout->documentID(), 1.5);
    storeItem(other->documentID(), 0);
    // Another kind of document naming the layout is no item of it.
    storeItem(layout->documentID(), 1, QStringLiteral("QVField"));

    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{unsorted, first, second}));
    for (const auto& item : layout->layoutItems())
        EXPECT_EQ(item->type(), u"QVLayoutItem");
    EXPECT_EQ(other->layoutItems().size(), 1);
    // Key-based access must give the same three items, wrapped as a generic model list.
    EXPECT_EQ(
        layout->valueForKey(QStringLiteral("layoutItems")).value<docstore::ModelList>().size(), 3);

    // Served from memory until cleared.
    const QString later = storeItem(layout->documentID(), 3);
    EXPECT_EQ(layout->layoutItems().size(), 3);
    layout->clearLayoutItems();
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{unsorted, first, second, later}));

    // The view as other readers rely on it: version "2", counted by its reduce.
    const auto view = db->existingView(QStringLiteral("layoutItems"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->version(), u"2");
    auto query = layout->layoutItemsQuery();
    ASSERT_TRUE(query);
    // The query as handed out is not narrowed to this layout. Its reduce yields a single row
    // counting the whole view: four items of this layout plus one of the other make 5, and the
    // QVField document is not counted.
    const auto total = query->run();
    ASSERT_TRUE(total);
    ASSERT_EQ(total->size(), 1);
    EXPECT_EQ(total->front().value.toLongLong(), 5);
}

// Follows one list through accepted and rejected edits. A rejected edit must leave the list as it
// was and send no notification, which the running count in `announced` checks.
TEST_F(FormLayoutTest, ListOperationsChangeOnlyTheCacheAndAnnounceIt)
{
    const auto layout = savedLayout();
    const QString storedID = storeItem(layout->documentID(), 0);
    QList<QVLayoutItemPtr> made;
    for (int i = 0; i < 4; ++i)
        made.append(newModel<QVLayoutItem>());
    int announced = 0;
    // Adds one for each change of "layoutItems" and zero for other keys, since the comparison
    // result is used as a number.
    QObject::connect(layout.get(), &docstore::Model::propertyChanged,
                     [&](const QString& key) { announced += key == u"layoutItems"; });

    // The first insertion reads the stored items before it adds to them.
    EXPECT_TRUE(layout->insertObject(made[0], 1));
    // The stored item sits at index 0, so inserting at 1 appends. Had the stored items not been
    // loaded first, index 1 would have been past the end of an empty list.
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{storedID, made[0]->documentID()}));
    EXPECT_FALSE(layout->insertObject(made[0], 0)); // already there
    EXPECT_FALSE(layout->insertObject(made[1], 3)); // beyond the end
    EXPECT_FALSE(layout->insertObject(nullptr, 0));
    EXPECT_EQ(layout->layoutItems().size(), 2);
    EXPECT_EQ(announced, 1);

    struct Case
    {
        QList<qsizetype> indexes;
        bool accepted;
    };
    // Two items into the list of two.
    const Case inserts[] = {
        {{0}, false},                     // fewer indexes than items
        {{1, 1}, false},                  // one index twice is one index
        {{0, 4}, false},                  // the second lands beyond the end
        {{-1, 0}, false}, {{3, 0}, true}, // taken in ascending order: 0 first, then 3
    };
    // Only the last case is accepted, so the rejected ones must not leave a partial insertion
    // behind. With {0, 4}, the list grows to three after the first item, and 4 is still beyond its
    // end. With {3, 0}, made[1] goes to 0 and made[2] to 3: items keep their given order while the
    // indexes are sorted.
    for (const Case& c : inserts)
        EXPECT_EQ(layout->insertLayoutItems({made[1], made[2]}, c.indexes), c.accepted)
            << c.indexes.size();
    EXPECT_EQ(ids(layout->layoutItems()),
              (QStringList{made[1]->documentID(), storedID, made[0]->documentID(),
                           made[2]->documentID()}));

    EXPECT_FALSE(layout->removeObjectFromLayoutItemsAtIndex(4));
    // One index out of range rejects the whole call, so the valid index 0 is not removed either.
    EXPECT_FALSE(layout->removeLayoutItemsAtIndexes({0, 9}));
    // Both indexes refer to the list before removal. Taking out 3 and 0 of four leaves the stored
    // item and made[0], and the next call removes made[0] at index 1.
    EXPECT_TRUE(layout->removeLayoutItemsAtIndexes({3, 0}));
    EXPECT_TRUE(layout->removeObjectFromLayoutItemsAtIndex(1));
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{storedID}));
    // One notification per accepted call, however many items it moved: two insertions and two
    // removals make 4.
    EXPECT_EQ(announced, 4);

    layout->setLayoutItems({made[3]});
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{made[3]->documentID()}));
    EXPECT_EQ(announced, 5);
    // Nothing was written: the stored item still names the layout, the new ones are unsaved.
    layout->clearLayoutItems();
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{storedID}));
    EXPECT_FALSE(db->existingDocument(made[0]->documentID()));
}

// The page size is kept as text in points, 72 to the inch, and converted on reading. 612 / 72
// gives 8.5 inches, and 8.5 * 25.4 gives 215.9 mm. An absent size gives no value, while unreadable
// text gives zero.
TEST_F(FormLayoutTest, PageSizeInLabelUnits)
{
    struct Case
    {
        const char* pageSize; // null: absent
        const char* units;    // null: absent
        std::optional<double> width;
        std::optional<double> height;
    };
    const Case cases[] = {
        {"{612, 792}", "inches", 8.5, 11.0},    {"{612, 792}", "mm", 215.9, 279.4},
        {"{612, 792}", nullptr, 215.9, 279.4}, // anything but "inches" is millimetres
        {"{612, 792}", "Inches", 215.9, 279.4}, {nullptr, "inches", std::nullopt, std::nullopt},
        {"garbage", "inches", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        auto layout = newModel<QVFormLayout>();
        // Set explicitly even when null, because a new layout already starts with "inches" and the
        // absent case has to remove that.
        layout->setValueForKey(QStringLiteral("labelUnits"),
                               c.units ? QVariant(QString::fromLatin1(c.units)) : QVariant());
        if (c.pageSize)
            layout->setPageSize(QString::fromLatin1(c.pageSize));
        const auto width = layout->pageSizeWidth();
        const auto height = layout->pageSizeHeight();
        // Fatal on mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(width.has_value(), c.width.has_value()) << c.pageSize << " " << c.units;
        if (!c.width)
            continue;
        EXPECT_NEAR(*width, *c.width, 1e-4) << c.pageSize << " " << c.units;
        EXPECT_NEAR(*height, *c.height, 1e-4) << c.pageSize << " " << c.units;
        // Single precision throughout.
        EXPECT_EQ(*width, double(float(*width)));
    }
}

// Runs the conversion in the other direction: setting one dimension in label units rewrites the
// point text and leaves the other dimension alone.
TEST_F(FormLayoutTest, SettingThePageSizeWritesThePointSize)
{
    auto layout = newModel<QVFormLayout>();
    layout->setPageSizeWidth(8.5);
    // 8.5 * 72 is 612; the height has not been given yet and is written as 0.
    EXPECT_EQ(layout->pageSize(), u"{612, 0}");
    EXPECT_TRUE(sameValue(layout->valueForKey(QVLayoutLabelPageSizeWidth), 8.5));
    layout->setPageSizeHeight(11);
    EXPECT_EQ(layout->pageSize(), u"{612, 792}");
    EXPECT_EQ(layout->pageSizeWidth(), 8.5);

    layout->setLabelUnits(QStringLiteral("mm"));
    layout->setPageSizeHeight(100);
    const QSizeF points = QVLayoutItem::sizeFromString(layout->pageSize());
    // Changing the units does not rescale the stored points, so the width is still 612. The new
    // height is 100 / 25.4 * 72, about 283.46 points.
    EXPECT_NEAR(points.width(), 612, 1e-3);
    EXPECT_NEAR(points.height(), 283.46457, 1e-3);
    EXPECT_NEAR(*layout->pageSizeHeight(), 100, 1e-4);
}

// The text is the description, a space and the unit, with "inches" shortened to "in", then trimmed
// as a whole. Trimming at the end is what removes the lone space when either part is missing.
TEST_F(FormLayoutTest, LabelSizeWithUnits)
{
    struct Case
    {
        const char* description;
        const char* units;
        const char* expected;
    };
    const Case cases[] = {
        {"2 x 4", "inches", "2 x 4 in"},
        {nullptr, nullptr, ""},
        {nullptr, "mm", "mm"},
        {"  50 x 30 ", "mm", "50 x 30  mm"}, // only the ends are trimmed
        {"1 x 2", "", "1 x 2"},
    };
    for (const Case& c : cases) {
        auto layout = newModel<QVFormLayout>();
        layout->setValueForKey(QStringLiteral("labelSizeDescription"),
                               c.description ? QVariant(QString::fromLatin1(c.description))
                                             : QVariant());
        layout->setValueForKey(QStringLiteral("labelUnits"),
                               c.units ? QVariant(QString::fromLatin1(c.units)) : QVariant());
        EXPECT_EQ(layout->labelSizeWithUnits(), QString::fromLatin1(c.expected)) << c.expected;
    }
}

TEST_F(FormLayoutTest, LabelPreviewFollowsTheSheetGeometry)
{
    auto layout = newModel<QVFormLayout>();
    QStringList changed;
    QObject::connect(layout.get(), &docstore::Model::propertyChanged,
                     [&](const QString& key) { changed.append(key); });
    double value = 1;
    for (const QString& key : QVFormLayout::keyPathsForValuesAffectingLabelPreview()) {
        changed.clear();
        // The value grows with each key, so every assignment is a real change and none can be
        // skipped as equal to an earlier one.
        layout->setValueForKey(key, value++);
        EXPECT_TRUE(changed.contains(u"labelPreview")) << key.toStdString();
    }
    EXPECT_EQ(QVFormLayout::keyPathsForValuesAffectingLabelPreview().size(), 11);
    changed.clear();
    // The dedicated setter has to announce the preview just as key-based assignment does, while an
    // unrelated property such as the name must not.
    layout->setPageSize(QStringLiteral("{100, 200}"));
    EXPECT_TRUE(changed.contains(u"labelPreview"));
    changed.clear();
    layout->setName(QStringLiteral("x"));
    EXPECT_FALSE(changed.contains(u"labelPreview"));

    layout->setLabelPreview(QStringLiteral("preview"));
    EXPECT_EQ(layout->labelPreview(), u"preview");
    // The preview can be set and read back but is not tracked as a change, so setting it gives no
    // reason to save the layout.
    EXPECT_FALSE(layout->changedKeys().contains(u"labelPreview"));
}

TEST_F(FormLayoutTest, CopyKeepsEveryKeyUnderANewNameAndPlace)
{
    auto form = newModel<QVForm>();
    auto layout = newModel<QVFormLayout>();
    layout->setForm(form);
    layout->setName(QStringLiteral("Address labels"));
    layout->setSortOrder(3);
    layout->setLayoutTarget(QStringLiteral("labels"));
    layout->setLabelUnits(QStringLiteral("mm"));
    layout->setLabelWidth(63.5);
    layout->setLabelRows(7);
    layout->setHasMultipleRecordsPerPage(true);
    layout->setPageSize(QStringLiteral("{595, 842}"));
    // These keys are filled with distinct values derived from their names, so a copy that drops
    // one or swaps two is caught.
    for (const char* key : {"labelCode", "labelBrand", "labelPrintDirection", "nextPrintLayoutId",
                            "backgroundFilePath"})
        layout->setValueForKey(QString::fromLatin1(key), QStringLiteral("v-%1").arg(key));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    storeItem(layout->documentID(), 0);

    const auto copy = layout->copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->documentID(), layout->documentID());
    EXPECT_TRUE(copy->documentID().startsWith(u"lay-"));
    // The copy comes back already saved, and without the source's item: copy() handles the layout
    // document alone, while duplicateLayout() brings the items along.
    EXPECT_FALSE(copy->needsSave());
    EXPECT_TRUE(copy->layoutItems().isEmpty());

    // Starts from the source's stored properties and replaces just the two that should differ: the
    // name gains " copy" and the sort order goes from 3 to 4. Comparing the key sets afterwards
    // also catches keys the copy added.
    QVariantMap expected = stored(layout->documentID());
    expected.insert(QStringLiteral("name"), QStringLiteral("Address labels copy"));
    expected.insert(QStringLiteral("sortOrder"), 4.0);
    const QVariantMap written = stored(copy->documentID());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_TRUE(sameValue(written.value(it.key()), it.value())) << it.key().toStdString();
    EXPECT_EQ(QSet<QString>(written.keyBegin(), written.keyEnd()),
              QSet<QString>(expected.keyBegin(), expected.keyEnd()));
}

TEST_F(FormLayoutTest, DuplicateCopiesItemsInListOrder)
{
    const auto empty = savedLayout();
    const auto emptyCopy = empty->duplicateLayout();
    ASSERT_TRUE(emptyCopy);
    EXPECT_TRUE(emptyCopy->layoutItems().isEmpty());

    const auto layout = savedLayout();
    // The item that sorts second is stored first, so copying in storage order would give the names
    // as b, a and fail.
    const QString b = storeItem(layout->documentID(), 2);
    const QString a = storeItem(layout->documentID(), 1);
    const auto duplicate = layout->duplicateLayout();
    ASSERT_TRUE(duplicate);
    // Nothing may be left waiting for a later save; the layout and its items are all written when
    // the call returns.
    EXPECT_TRUE(factory->unsavedModels().isEmpty());

    const auto& copies = duplicate->layoutItems();
    ASSERT_EQ(copies.size(), 2);
    QStringList names;
    for (const auto& item : copies) {
        EXPECT_FALSE(item->documentID() == a || item->documentID() == b);
        EXPECT_EQ(stored(item->documentID()).value(QStringLiteral("layout")),
                  duplicate->documentID());
        names.append(item->name());
    }
    EXPECT_EQ(names, (QStringList{a, b}));
    // Read afresh, both layouts hold two items of their own.
    duplicate->clearLayoutItems();
    layout->clearLayoutItems();
    EXPECT_EQ(duplicate->layoutItems().size(), 2);
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{a, b}));
}

TEST_F(FormLayoutTest, DeletionTakesItsItemsAndIsAllOrNothing)
{
    const auto layout = savedLayout();
    const auto other = savedLayout();
    const QString a = storeItem(layout->documentID(), 0);
    const QString b = storeItem(layout->documentID(), 1);
    const QString kept = storeItem(other->documentID(), 0);
    // Deleted elsewhere after the list was read: nothing left to do for it.
    ASSERT_EQ(layout->layoutItems().size(), 2);
    // The cached list still holds a model for b although its document is gone. The cascade must
    // treat that as done, not as an error that stops the deletion.
    ASSERT_TRUE(db->document(b)->deleteDocument());

    ASSERT_TRUE(layout->deleteFromDatabase());
    EXPECT_FALSE(db->existingDocument(layout->documentID()));
    EXPECT_FALSE(db->existingDocument(a));
    EXPECT_TRUE(db->existingDocument(kept));
    EXPECT_TRUE(db->existingDocument(other->documentID()));

    // A failing item deletion rolls back the ones before it; the layout stays.
    const auto failing =
        std::dynamic_pointer_cast<FailingItem>(factory->newModel(FailingItem::staticModelClass()));
    ASSERT_TRUE(failing);
    // Given the ordinary item type so that the view lists it with the layout's other items, while
    // the object itself keeps the failing override.
    failing->setType(QStringLiteral("QVLayoutItem"));
    failing->setValueForKey(QStringLiteral("layout"), other->documentID());
    // Sorts after the kept item, whose order is 0, so that item's deletion comes first and the
    // refusal has something to roll back.
    failing->setSortOrder(5);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    ASSERT_EQ(ids(other->layoutItems()), (QStringList{kept, failing->documentID()}));
    QVError error;
    EXPECT_FALSE(other->deleteFromDatabase(&error));
    EXPECT_EQ(error.message(), u"refused");
    // All three documents must be back, including the failing item's own, which was removed before
    // it refused.
    for (const QString& id : {kept, failing->documentID(), other->documentID()})
        EXPECT_TRUE(db->existingDocument(id)) << id.toStdString();
    // Tried again once the store lets it, the deletion takes everything.
    failing->refuse = false;
    error = QVError();
    ASSERT_TRUE(other->deleteFromDatabase(&error)) << error.message().toStdString();
    for (const QString& id : {kept, failing->documentID(), other->documentID()})
        EXPECT_FALSE(db->existingDocument(id)) << id.toStdString();
}

TEST_F(FormLayoutTest, AFailedCopyOrDuplicationWritesNothingAndSaysWhy)
{
    // Text with an unpaired surrogate has no stored form: a write of it fails as a full disk
    // or a store error would, at the point where the copy is written.
    const QString unstorable = QString(QChar(0xD800)) + QLatin1Char('x');
    const auto layout = savedLayout();
    const QString a = storeItem(layout->documentID(), 1);
    const QString b = storeItem(layout->documentID(), 2);
    ASSERT_EQ(ids(layout->layoutItems()), (QStringList{a, b}));
    // The baseline for the checks below: a failed call must return the count to this number,
    // leaving no partial copies.
    const qlonglong documents = db->documentCount();

    // The second item's copy fails: the layout copy and the first item's copy go with it, and
    // the source layout never holds a copy.
    const auto second = layout->layoutItems().at(1);
    // Changed in memory and not saved. Duplication copies from the cached model, so it meets this
    // name while the stored document keeps its valid one.
    second->setValueForKey(QStringLiteral("name"), unstorable);
    QVError error;
    EXPECT_FALSE(layout->duplicateLayout(&error));
    EXPECT_EQ(error.code(), 400) << error.description().toStdString();
    EXPECT_EQ(db->documentCount(), documents);
    layout->clearLayoutItems();
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{a, b}));
    // Puts back the name that storeItem wrote, so the bad text cannot get in the way of the later
    // duplication and save.
    second->setValueForKey(QStringLiteral("name"), b);

    // The layout's own copy fails: none is returned, unsaved or otherwise.
    layout->setName(unstorable);
    error = QVError();
    EXPECT_FALSE(layout->copy(&error));
    EXPECT_EQ(error.code(), 400);
    // Duplication starts with the layout's own copy, so it fails on the same name and no item
    // copies remain.
    EXPECT_FALSE(layout->duplicateLayout(&error));
    EXPECT_EQ(db->documentCount(), documents);
    layout->setName(QStringLiteral("Labels"));

    // With the store willing, the duplicate's items were written under it from the start.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const auto duplicate = layout->duplicateLayout(&error);
    ASSERT_TRUE(duplicate) << error.description().toStdString();
    // One layout copy and two item copies make three new documents.
    EXPECT_EQ(db->documentCount(), documents + 3);
    layout->clearLayoutItems();
    // The source is read afresh to show that no copied item was stored under it, and the duplicate
    // is then reread to show that both were stored under the new layout.
    EXPECT_EQ(ids(layout->layoutItems()), (QStringList{a, b}));
    duplicate->clearLayoutItems();
    EXPECT_EQ(duplicate->layoutItems().size(), 2);
}
