// Drop validation and the index arithmetic of moves, as tables.
#include "mainwindow/sidebar/SidebarDragDrop.h"

#include <gtest/gtest.h>

namespace {

using Kind = SourceListItem::Kind;
using SidebarDragDrop::Operation;

// A form is its own form: for Kind::Form the formId argument is ignored and the id is used, so
// "frm-a" also gets formId "frm-a". Other kinds keep what is passed, which for the categories here
// is nothing.
SourceListItem row(Kind kind, const QString& id, const QString& formId = {})
{
    SourceListItem i;
    i.kind = kind;
    i.id = id;
    i.formId = kind == Kind::Form ? id : formId;
    return i;
}

TEST(SidebarDragDrop, DropRules)
{
    const auto formA = row(Kind::Form, "frm-a");
    const auto formB = row(Kind::Form, "frm-b");
    const auto favourites = row(Kind::Form, "-favourites-");
    const auto category = row(Kind::Category, "cat-1");
    const auto pseudoCategory = row(Kind::Category, "-fakecategory-");
    const auto searchA = row(Kind::Search, "sea-a", "frm-a");
    const auto folderA = row(Kind::Folder, "sea-f", "frm-a");
    const auto subFolderA = row(Kind::Folder, "sea-sub", "frm-a");
    const auto folderB = row(Kind::Folder, "sea-fb", "frm-b");
    // The single true pair says that sea-f holds sea-sub. It answers false for sea-f with itself,
    // so the refusal of a folder dropped onto itself has to come from validateDrop and not from
    // this callback.
    auto ancestors = [](const QString& ancestor, const QString& search) {
        return ancestor == "sea-f" && search == "sea-sub";
    };
    struct Case
    {
        const char* what;
        QList<const SourceListItem*> dragged;
        const SourceListItem* proposed;
        // -1 is a drop on the proposed row itself; 0 or more is the gap before that child. The
        // result can hang on this alone: formA on cat-1 is refused at -1 and moves at 1.
        int index;
        bool local;
        bool templateData;
        Operation expected;
    };
    // A template from elsewhere has nothing in dragged, and on a category it is copied even at -1,
    // where a local form is refused. Searches are held to their own formId: folderA and the gap at
    // 0 in formA accept searchA, folderB and formB do not.
    const Case cases[] = {
        {"form onto a form row", {&formA}, &formB, -1, true, true, Operation::None},
        {"form onto a category row", {&formA}, &category, -1, true, true, Operation::None},
        {"form between forms of a category", {&formA}, &category, 1, true, true, Operation::Move},
        {"form into the pseudo category", {&formA}, &pseudoCategory, 0, true, true, Operation::None},
        {"pseudo form into a category", {&favourites}, &category, 0, true, false, Operation::None},
        {"form among saved searches", {&formA}, &formB, 0, true, true, Operation::None},
        {"search onto a folder row", {&searchA}, &folderA, -1, true, false, Operation::Move},
        {"search onto its form row", {&searchA}, &formA, -1, true, false, Operation::None},
        {"search into its own form", {&searchA}, &formA, 0, true, false, Operation::Move},
        {"search into another form", {&searchA}, &formB, 0, true, false, Operation::None},
        {"search into another form's folder", {&searchA}, &folderB, -1, true, false, Operation::None},
        {"folder into its own sub-folder", {&folderA}, &subFolderA, -1, true, false, Operation::None},
        {"folder onto itself", {&folderA}, &folderA, -1, true, false, Operation::None},
        {"template from elsewhere on a category", {}, &category, -1, false, true, Operation::Copy},
        {"template from elsewhere between categories' forms", {}, &category, 2, false, true, Operation::Copy},
        {"template from elsewhere on the pseudo category", {}, &pseudoCategory, 0, false, true, Operation::None},
        {"template from elsewhere on a folder", {}, &folderA, -1, false, true, Operation::None},
        {"no template from elsewhere", {}, &category, -1, false, false, Operation::None},
        {"drop on the root", {&formA}, nullptr, 0, true, true, Operation::None},
    };
    for (const Case& c : cases) {
        SidebarDragDrop::DropProposal p;
        p.dragged = c.dragged;
        p.proposed = c.proposed;
        p.childIndex = c.index;
        p.local = c.local;
        p.hasFormTemplate = c.templateData;
        p.isAncestor = ancestors;
        EXPECT_EQ(SidebarDragDrop::validateDrop(p), c.expected) << c.what;
    }
}

TEST(SidebarDragDrop, FormDestinationIndexes)
{
    // proposed counts the gaps with the form still in its old place, expected is its position once
    // it has been taken out. With a, b, c, d, moving index 0 to gap 3 gives b, c, a, d, so 2. In
    // another category no gap closes, and 5 stays 5.
    struct Case { int from; int proposed; bool same; int expected; };
    const Case cases[] = {
        {0, 3, true, 2},  // down within its category: the gap closes above
        {3, 1, true, 1},  // up within its category
        {2, 0, false, 0}, // into another category at the proposed place
        {0, 5, false, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidebarDragDrop::formDestinationIndex(c.from, c.proposed, c.same), c.expected);
}

TEST(SidebarDragDrop, SearchMovesLandInTheGap)
{
    struct Case
    {
        const char* what;
        // Ordered children by parent id, the parent being a form or a folder. A folder can thus
        // appear twice: f is an entry in frm's list and the key of its own.
        QHash<QString, QStringList> lists;
        QString target;
        int index;
        QList<SidebarDragDrop::SearchMove> moved;
        QHash<QString, QStringList> expected;
    };
    // index is the gap before anything is removed, and -1 appends. Each moved search that sat
    // above the gap in the target list lowers it by one: with a and b leaving, gap 5 becomes 3,
    // and c, d, e, f turns into c, d, e, a, b, f. A search from another list lowers nothing, so s2
    // lands at 1.
    const Case cases[] = {
        {"down within the form",
         {{"frm", {"a", "b", "c", "d"}}}, "frm", 3, {{"a", "frm"}},
         {{"frm", {"b", "c", "a", "d"}}}},
        {"two down within the form",
         {{"frm", {"a", "b", "c", "d", "e", "f"}}}, "frm", 5, {{"a", "frm"}, {"b", "frm"}},
         {{"frm", {"c", "d", "e", "a", "b", "f"}}}},
        {"up within the form",
         {{"frm", {"a", "b", "c"}}}, "frm", 0, {{"c", "frm"}},
         {{"frm", {"c", "a", "b"}}}},
        {"out of a folder to the top level",
         {{"frm", {"f", "x"}}, {"f", {"s1", "s2"}}}, "frm", 1, {{"s2", "f"}},
         {{"frm", {"f", "s2", "x"}}, {"f", {"s1"}}}},
        {"onto a folder row appends",
         {{"frm", {"f", "x"}}, {"f", {"s1"}}}, "f", -1, {{"x", "frm"}},
         {{"frm", {"f"}}, {"f", {"s1", "x"}}}},
        {"down within a folder",
         {{"f", {"s1", "s2", "s3"}}}, "f", 2, {{"s1", "f"}},
         {{"f", {"s2", "s1", "s3"}}}},
    };
    for (const Case& c : cases) {
        // moveSearches edits the lists in place, so it gets a copy of the const table row.
        // Comparing the whole hash also checks that the list a search came from has lost it.
        auto lists = c.lists;
        SidebarDragDrop::moveSearches(lists, c.target, c.index, c.moved);
        EXPECT_EQ(lists, c.expected) << c.what;
    }
}

} // namespace
