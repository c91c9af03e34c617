// The designer's canvas on a real display, keys as a person presses them: Delete and Backspace
// take the selected item off the page and out of the store as one step that Undo brings back,
// and while a text object is being typed into, Backspace edits its text instead.
#include "LayoutRows.h"

#include "layoutitems/LayoutToolIcons.h"
#include "layoutitems/TextLayoutItem.h"

#include <QtGui/QTextDocument>

class LayoutCanvasKeys : public LayoutRows
{
protected:
    // A layout of every contacts field and its label, dropped by the designer, and a rectangle
    // drawn with its tool; the canvas is left in design mode.
    bool designDroppedFieldsAndARectangle()
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (!waitFor([&] { return selection() && selection()->selectedFormEntry(); }) ||
            !layoutOfEveryDroppedField() || !setDesigning(true))
            return false;
        auto* tool = qvWindow()->findChild<QToolButton*>(LayoutToolIcons::resourceName(LayoutToolIcons::Rectangle));
        if (!tool || !tool->isVisible())
            return false;
        input().click(tool);
        if (!waitFor([&] { return canvas()->selectedGraphicClass() == u"RectangleLayoutItem"; }))
            return false;
        const qsizetype before = canvas()->layoutItemViews()->count();
        input().drag(globalOfPage({320, 130}), globalOfPage({390, 170}));
        return waitFor([&] {
            return canvas()->layoutItemViews()->count() == before + 1 && canvas()->selectedGraphicClass().isEmpty();
        });
    }

    LayoutItemView* firstOfClass(const char* className) const
    {
        for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems())
            if (item->inherits(className))
                return item;
        return nullptr;
    }

    bool isStored(const QString& id) const { return !storedBody(id).isEmpty(); }
};

// A label, a rectangle and a field item, each selected by a click and taken away by Delete or
// by Backspace: gone from the page and the store; Ctrl+Z brings the same document back.
TEST_F(LayoutCanvasKeys, DeleteAndBackspaceTakeTheSelectionAwayAndUndoBringsItBack)
{
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(designDroppedFieldsAndARectangle());
    struct Case
    {
        const char* className;
        Qt::Key key;
    };
    const Case cases[] = {
        {"TextLayoutItem", Qt::Key_Delete},      {"TextLayoutItem", Qt::Key_Backspace},
        {"RectangleLayoutItem", Qt::Key_Delete}, {"RectangleLayoutItem", Qt::Key_Backspace},
        {"FieldLayoutItem", Qt::Key_Delete},     {"FieldLayoutItem", Qt::Key_Backspace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + (c.key == Qt::Key_Delete ? " by Delete" : " by Backspace"));
        LayoutItemView* item = firstOfClass(c.className);
        ASSERT_TRUE(item);
        const QString id = item->layoutItem()->documentID();
        const qsizetype count = canvas()->layoutItemViews()->count();
        ASSERT_TRUE(isStored(id));
        input().click(globalOfPage(item->bounds().center()));
        ASSERT_TRUE(waitFor([&] { return canvas()->selectedItems() == QList<LayoutItemView*>{item}; }))
            << "the clicked item alone is selected, of " << canvas()->selectedItems().size();
        input().key(c.key);
        EXPECT_TRUE(waitFor([&] { return canvas()->layoutItemViews()->count() == count - 1 && !isStored(id); }))
            << "the item is deleted: " << canvas()->layoutItemViews()->count() << " items";
        input().key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return canvas()->layoutItemViews()->count() == count && isStored(id); }))
            << "Undo brings it back";
        input().settle(150);
    }
    if (const QString shot = qEnvironmentVariable("QV_CANVAS_KEYS_SHOT"); !shot.isEmpty())
        screenAt(qvWindow()->frameGeometry()).save(shot);
}

// A label opened for typing by a double click: Backspace takes its text away a character at a
// time, and pressed on past its first character, still deletes no item.
TEST_F(LayoutCanvasKeys, BackspaceInATextBeingTypedEditsTheTextOnly)
{
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(designDroppedFieldsAndARectangle());
    auto* label = qobject_cast<TextLayoutItem*>(firstOfClass("TextLayoutItem"));
    ASSERT_TRUE(label);
    const QString text = label->contents()->toPlainText();
    ASSERT_GE(text.size(), 2);
    const qsizetype count = canvas()->layoutItemViews()->count();
    input().click(globalOfPage(label->bounds().center()));
    input().doubleClick(globalOfPage(label->bounds().center()));
    ASSERT_TRUE(waitFor([&] { return canvas()->editingView() && canvas()->editingView()->hasFocus(); }))
        << "the label opens for typing";
    input().key(Qt::Key_End);
    input().key(Qt::Key_Backspace);
    EXPECT_TRUE(waitFor([&] { return label->contents()->toPlainText() == text.chopped(1); }))
        << "the text is now " << label->contents()->toPlainText().toStdString();
    for (qsizetype i = 0; i < text.size() + 3; ++i)
        input().key(Qt::Key_Backspace);
    input().settle(300);
    EXPECT_TRUE(label->contents()->toPlainText().isEmpty());
    EXPECT_EQ(canvas()->layoutItemViews()->count(), count) << "no item was deleted";
    EXPECT_TRUE(canvas()->layoutItemViews()->rawItems().contains(label));
    EXPECT_TRUE(isStored(label->layoutItem()->documentID()));
}
