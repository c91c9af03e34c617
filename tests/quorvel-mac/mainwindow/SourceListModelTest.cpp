// The sidebar's tree without widgets or a database: root lists, rows, lookups, caching.
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListSelectionModel.h"
#include "model/QVPasteboard.h"
#include "model/QVPasteboardIdentifiers.h"
#include "model/QVPasteboardTypes.h"

#include <QtCore/QMimeData>
#include <QtCore/QSize>

#include <gtest/gtest.h>

namespace {

using KindSourceListModel = SourceListItem::Kind;

// An empty name falls back to the id, and a form without a formId becomes its own form, as in
// frm-1 with formId frm-1. Other kinds keep an empty formId, so searches and folders have to be
// given theirs where it matters.
SourceListItem item(KindSourceListModel kind, const QString& id, const QString& name = {}, qint64 count = 0,
                    const QString& formId = {})
{
    SourceListItem i;
    i.kind = kind;
    i.id = id;
    i.name = name.isEmpty() ? id : name;
    i.recordCount = count;
    i.formId = formId.isEmpty() && kind == KindSourceListModel::Form ? id : formId;
    return i;
}

QStringList ids(const SourceListItems& items)
{
    QStringList list;
    for (const auto& i : items)
        list << i.id;
    return list;
}

TEST(SourceListModelRules, RootListsOfBothViews)
{
    // The order of the input shows three rules at once: the pseudo category is left out,
    // -uncategorized- goes last although it is stored first, and the others keep their stored
    // order, cat-b before cat-a, rather than being sorted.
    const SourceListItems stored{item(KindSourceListModel::Category, QStringLiteral("-uncategorized-")),
                                 item(KindSourceListModel::Category, QStringLiteral("cat-b")),
                                 item(KindSourceListModel::Category, QStringLiteral("-fakecategory-")),
                                 item(KindSourceListModel::Category, QStringLiteral("cat-a"))};
    EXPECT_EQ(ids(SourceListModel::allFormsRoot(stored)),
              (QStringList{"cat-b", "cat-a", "-uncategorized-"}));

    const SourceListItem pseudo = item(KindSourceListModel::Category, QStringLiteral("-fakecategory-"));
    // The pseudo category is already here, at the end, so simply putting it in front would list it
    // twice.
    const SourceListItems withEntries{item(KindSourceListModel::Category, QStringLiteral("cat-a")), pseudo};
    // The pseudo category comes first, once, and the caller's list is left as it was.
    EXPECT_EQ(ids(SourceListModel::myFormsRoot(withEntries, pseudo)),
              (QStringList{"-fakecategory-", "cat-a"}));
    EXPECT_EQ(withEntries.size(), 2);

    // It has four records, so when categoryChildren leaves this form out, the reason can only be
    // hideWhenLinked and not an empty count.
    SourceListItem hidden = item(KindSourceListModel::Form, QStringLiteral("frm-hidden"), {}, 4);
    hidden.hideWhenLinked = true;
    const SourceListItems forms{item(KindSourceListModel::Form, QStringLiteral("frm-empty"), {}, 0),
                                item(KindSourceListModel::Form, QStringLiteral("frm-full"), {}, 3), hidden};
    EXPECT_EQ(ids(SourceListModel::categoryChildren(forms, true)),
              (QStringList{"frm-empty", "frm-full", "frm-hidden"}));
    // With false, both the form without records and the hidden one drop out, which leaves frm-full
    // alone.
    EXPECT_EQ(ids(SourceListModel::categoryChildren(forms, false)), (QStringList{"frm-full"}));
}

TEST(SourceListModelRules, RowHeightsTextsAndPersistentStrings)
{
    EXPECT_EQ(SourceListModel::rowHeight(KindSourceListModel::Search), 26);
    EXPECT_EQ(SourceListModel::rowHeight(KindSourceListModel::Folder), 26);
    EXPECT_EQ(SourceListModel::rowHeight(KindSourceListModel::Category), 32);
    EXPECT_EQ(SourceListModel::rowHeight(KindSourceListModel::Form), 28);
    EXPECT_EQ(SourceListModel::countText(0), QStringLiteral("no records"));
    EXPECT_EQ(SourceListModel::countText(1), QStringLiteral("1 record"));
    EXPECT_EQ(SourceListModel::countText(12), QStringLiteral("12 records"));
    SourceListItem form = item(KindSourceListModel::Form, QStringLiteral("frm-1"), QStringLiteral("Books"), 2);
    form.categoryName = QStringLiteral("Home");
    // The label is made of count and category; the name Books is not part of it.
    EXPECT_EQ(SourceListModel::accessibilityLabel(form), QStringLiteral("2 records, Home"));

    // Searches and folders share the FormSearch prefix, so the string alone can't tell which of
    // the two it named.
    struct Case { KindSourceListModel kind; QString id; QString string; };
    const Case cases[] = {
        {KindSourceListModel::Category, "cat-1", "FormCategory:cat-1"},
        {KindSourceListModel::Form, "frm-1", "Form:frm-1"},
        {KindSourceListModel::Search, "sea-1", "FormSearch:sea-1"},
        {KindSourceListModel::Folder, "sea-2", "FormSearch:sea-2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceListModel::persistentString(item(c.kind, c.id)), c.string);
        EXPECT_EQ(SourceListModel::idFromPersistentString(c.string), c.id);
    }
    // The prefix Layout is not one of the model's own, so the result is empty and not the part
    // after the colon.
    EXPECT_TRUE(SourceListModel::idFromPersistentString(QStringLiteral("Layout:lay-1")).isEmpty());
}

// A small document: two categories, three forms, a folder holding a search.
class SourceListModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A null parent asks for the root rows; otherwise the parent's id picks its children. The
        // counter goes up with each request, which lets a test tell a cached answer from a fresh
        // one.
        model.setProvider([this](const SourceListItem* parent) -> SourceListItems {
            ++calls;
            if (!parent)
                return {item(KindSourceListModel::Category, "-fakecategory-", "Favorites & Alerts"),
                        item(KindSourceListModel::Category, "cat-a"), item(KindSourceListModel::Category, "-uncategorized-")};
            if (parent->id == "-fakecategory-")
                return {item(KindSourceListModel::Form, "-favourites-", "Favorites", 3)};
            if (parent->id == "cat-a")
                return {item(KindSourceListModel::Form, "frm-1", "Books", 2), item(KindSourceListModel::Form, "frm-2", "Films", 0)};
            if (parent->id == "-uncategorized-")
                return {item(KindSourceListModel::Form, "frm-3", "Notes", 1)};
            if (parent->id == "frm-1")
                return {item(KindSourceListModel::Folder, "sea-f", "Folder", 0, "frm-1"),
                        item(KindSourceListModel::Search, "sea-1", "Read", 0, "frm-1")};
            if (parent->id == "sea-f")
                return {item(KindSourceListModel::Search, "sea-2", "Unread", 0, "frm-1")};
            // Rows without children, such as frm-2 and the searches, end here with an empty list.
            return {};
        });
        model.reload();
    }
    SourceListModel model;
    int calls = 0;
};

TEST_F(SourceListModelTest, ChildrenAreAskedOnceAndFoundByIdentifier)
{
    // Taken after SetUp has reloaded the model. The check further down finds the count unchanged
    // although sea-2, two levels under frm-1, was looked up in between, so the reload must already
    // have read the tree that deep.
    const int afterBuild = calls;
    const QModelIndex books = model.indexForId("frm-1");
    ASSERT_TRUE(books.isValid());
    EXPECT_EQ(books.parent(), model.indexForId("cat-a"));
    EXPECT_EQ(model.rowCount(books), 2);
    EXPECT_EQ(model.index(0, 0, model.indexForId("sea-f")), model.indexForId("sea-2"));
    for (int i = 0; i < 50; ++i)
        model.rowCount(model.indexForId("cat-a"));
    EXPECT_EQ(calls, afterBuild); // answered from the cache
    EXPECT_TRUE(model.hasChildren(model.indexForId("frm-1")));
    EXPECT_FALSE(model.hasChildren(model.indexForId("frm-2"))); // a form without searches
    EXPECT_EQ(model.data(books, Qt::SizeHintRole).toSize().height(), 28);
    // The badge is the bare number, unlike countText, which adds the word for records.
    EXPECT_EQ(model.data(books, SourceListModel::BadgeTextRole).toString(), QStringLiteral("2"));
    // A QModelIndex is good only until the model changes, so books is not used past this point.
    model.reload();
    EXPECT_GT(calls, afterBuild); // a reload asks again
    // Three root rows, four forms and three rows below frm-1, counting sea-2 inside the folder,
    // make 10. Nodes left over from before the reload would raise the number.
    EXPECT_EQ(model.nodeCount(), 10);
}

TEST_F(SourceListModelTest, PseudoRowsAndCategoriesAreNeitherDraggedNorRenamed)
{
    // This row is a form by kind, just like frm-1 below, so the flags can't be decided by the kind
    // alone.
    EXPECT_FALSE(model.flags(model.indexForId("-favourites-")) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.indexForId("-favourites-")) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.indexForId("-fakecategory-")) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model.flags(model.indexForId("cat-a")) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.indexForId("frm-1")) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model.flags(model.indexForId("sea-1")) & Qt::ItemIsDragEnabled);
    // Pseudo rows never reach the pasteboard.
    EXPECT_EQ(model.mimeData({model.indexForId("-favourites-")}), nullptr);

    // The model gets the template bytes through this callback, so it has to be set before the mime
    // data for frm-1 is built.
    model.formTemplateData = [](const SourceListItem& form) { return ("template:" + form.id).toUtf8(); };
    std::unique_ptr<QMimeData> data(model.mimeData({model.indexForId("frm-1"), model.indexForId("sea-1")}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(SourceListModel::kSearchMimeType), QByteArray("sea-1"));
    EXPECT_EQ(data->data(SourceListModel::kFormTemplateMimeType), QByteArray("template:frm-1"));
    // A form goes as the archive the form itself writes for its pasteboard type.
    EXPECT_EQ(QVPasteboard::data(*data, QVFormPasteboardType),
              QVPasteboard::archivedDataWithRootObject(QStringLiteral("frm-1")));
    EXPECT_EQ(QVPasteboard::identifierForType(*data, QVFormPasteboardType),
              QStringLiteral("frm-1"));

    // Several forms, or a category, read back whole; a plain list of lines is no archive.
    data.reset(model.mimeData(
        {model.indexForId("frm-1"), model.indexForId("frm-2"), model.indexForId("cat-a")}));
    ASSERT_TRUE(data);
    // One drag carries each kind under its own pasteboard type, so cat-a doesn't appear among the
    // forms, and the forms keep the order in which they were passed.
    EXPECT_EQ(QVPasteboardIdentifiers::forType(*data, QVFormPasteboardType),
              (QStringList{"frm-1", "frm-2"}));
    EXPECT_EQ(QVPasteboardIdentifiers::forType(*data, QVCategoryPasteboardType),
              (QStringList{"cat-a"}));
    QMimeData lines;
    // Two ids as plain text under the form type: the reader must return an empty list here and not
    // split the lines into ids.
    lines.setData(SourceListModel::kFormMimeType, "frm-1\nfrm-2");
    EXPECT_TRUE(QVPasteboardIdentifiers::forType(lines, QVFormPasteboardType).isEmpty());
}

TEST(SourceListSelectionRules, ExtendingKeepsOneFormOrSearchesOfOneForm)
{
    const auto formA = item(KindSourceListModel::Form, "frm-a");
    const auto formB = item(KindSourceListModel::Form, "frm-b");
    const auto searchA1 = item(KindSourceListModel::Search, "sea-1", {}, 0, "frm-a");
    const auto folderA = item(KindSourceListModel::Folder, "sea-2", {}, 0, "frm-a");
    const auto searchB = item(KindSourceListModel::Search, "sea-3", {}, 0, "frm-b");
    const auto category = item(KindSourceListModel::Category, "cat-1");
    // extending is true when proposed would be added to selected, and false when it would replace
    // it.
    struct Case { QList<const SourceListItem*> selected; const SourceListItem* proposed; bool extending; bool ok; };
    // Without extending, the old selection doesn't count: formB can replace formA, though a
    // category is refused even then. When extending, searches and folders combine by formId: sea-1
    // and sea-2 share frm-a and go together, sea-3 of frm-b can't join them, and a selected form
    // takes neither another form nor its own search.
    const Case cases[] = {
        {{}, &category, false, false},
        {{&formA}, &formB, false, true},
        {{&formA}, &formB, true, false},
        {{&formA}, &searchA1, true, false},
        {{&searchA1}, &folderA, true, true},
        {{&searchA1}, &searchB, true, false},
        {{&searchA1}, &category, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceListSelectionModel::canSelect(c.selected, *c.proposed, c.extending), c.ok)
            << c.proposed->id.toStdString();
}

} // namespace
