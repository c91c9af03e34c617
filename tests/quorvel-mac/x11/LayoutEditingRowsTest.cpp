// A layout made by the designer's drops and tools, used in record mode on a real display: the
// page stays where it is drawn when the designer is left, a focused field shows whole beside
// its label and beside a rectangle drawn next to it, and an entry the field cannot read raises
// an alert that keeps the keys typed at it and says what it refused.
#include "LayoutRows.h"

#include "layoutitems/LayoutToolIcons.h"
#include "layoutitems/TextLayoutItem.h"

#include <QtWidgets/QMessageBox>

class LayoutEditingRows : public LayoutRows
{
protected:
    // Every contacts field and its label dropped by the designer, which is left open.
    bool designDroppedFields()
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        return waitFor([&] { return selection() && selection()->selectedFormEntry(); }) &&
               layoutOfEveryDroppedField() && setDesigning(true);
    }

    FieldLayoutItem* fieldItem(const QString& fieldID) const
    {
        for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems())
            if (auto* field = qobject_cast<FieldLayoutItem*>(item); field && field->field() &&
                                                                    field->field()->documentID() == fieldID)
                return field;
        return nullptr;
    }

    // Draws a rectangle with the designer's tool from `from` to `to` (page points).
    bool drawRectangle(const QPointF& from, const QPointF& to)
    {
        auto* tool = qvWindow()->findChild<QToolButton*>(LayoutToolIcons::resourceName(LayoutToolIcons::Rectangle));
        if (!tool || !tool->isVisible())
            return false;
        input().click(tool);
        if (!waitFor([&] { return canvas()->selectedGraphicClass() == u"RectangleLayoutItem"; }))
            return false;
        const qsizetype before = canvas()->layoutItemViews()->count();
        input().drag(globalOfPage(from), globalOfPage(to));
        return waitFor([&] { return canvas()->layoutItemViews()->count() == before + 1; });
    }

    // Selects `item` by a click and moves it to `to` (page points) by arrow keys: Shift and an
    // arrow for each 10 points, an arrow for each point left.
    void nudgeTo(LayoutItemView* item, const QPointF& to)
    {
        input().click(globalOfPage(item->bounds().center()));
        if (!waitFor([&] { return canvas()->selectedItems() == QList<LayoutItemView*>{item}; }))
            return;
        const auto press = [](int distance, Qt::Key less, Qt::Key more) {
            const Qt::Key key = distance < 0 ? less : more;
            for (int i = 0; i < std::abs(distance) / 10; ++i)
                input().key(key, Qt::ShiftModifier);
            for (int i = 0; i < std::abs(distance) % 10; ++i)
                input().key(key);
        };
        press(int(std::lround(to.x() - item->bounds().x())), Qt::Key_Left, Qt::Key_Right);
        press(int(std::lround(to.y() - item->bounds().y())), Qt::Key_Up, Qt::Key_Down);
        waitFor([&] { return item->bounds().topLeft() == to; });
        input().settle(150);
    }

    static QList<QMessageBox*> shownAlerts(const QString& text)
    {
        QList<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text)
                shown.append(box);
        return shown;
    }
};

// Text a number field cannot read, typed on a dropped layout and ended by Tab: the alert that
// comes up names the text and the field, keeps the keyboard, takes no Space for its OK and
// shows what was typed at it; Return closes it and the field keeps its value.
TEST_F(LayoutEditingRows, AnUnreadableEntrysAlertKeepsWhatIsTypedAtIt)
{
    ScopedAlertPresenter onScreen{std::make_shared<WidgetAlertPresenter>()};
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(designDroppedFields());
    ASSERT_TRUE(setDesigning(false));
    FieldLayoutItem* age = fieldItem(sample.ageID);
    ASSERT_TRUE(age);
    const QString recordID = selection()->selectedFormEntry()->documentID();
    const QVariant before = storedValue(recordID, sample.ageID);

    input().click(globalOfPage(age->bounds().center()));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("abc"));
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return shownAlerts(QStringLiteral("Invalid entry")).size() == 1; }));
    QMessageBox* box = shownAlerts(QStringLiteral("Invalid entry")).first();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == box; })) << "the alert has the keyboard";
    EXPECT_TRUE(box->informativeText().contains(u"“abc”")) << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains(u"“Age”")) << box->informativeText().toStdString();

    input().type(QStringLiteral("42 x"));
    input().settle(300);
    EXPECT_TRUE(box->isVisible()) << "Space does not press OK";
    EXPECT_TRUE(box->informativeText().contains(u"“42 x”")) << box->informativeText().toStdString();
    if (const QString shot = qEnvironmentVariable("QV_ENTRY_ALERT_SHOT"); !shot.isEmpty())
        screenAt(qvWindow()->frameGeometry()).save(shot);
    input().key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return shownAlerts(QStringLiteral("Invalid entry")).isEmpty(); })) << "Return closes it";
    input().settle(200);
    EXPECT_EQ(storedValue(recordID, sample.ageID), before) << "the field keeps its value";
}

// Fields dropped by the designer, a rectangle drawn with its tool and nudged until its outline
// lies just right of the Name field's box, and the City label nudged onto the Age field's row,
// its words right of the Age box: leaving the designer keeps the page where it was drawn, and
// in record mode each of the two fields, focused by a click, shows whole, its focus ring too.
TEST_F(LayoutEditingRows, AFocusedFieldShowsWholeBesideARectangleAndALabel)
{
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(designDroppedFields());
    FieldLayoutItem* name = fieldItem(sample.nameID);
    FieldLayoutItem* age = fieldItem(sample.ageID);
    TextLayoutItem* cityLabel = nullptr;
    for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems())
        if (auto* text = qobject_cast<TextLayoutItem*>(item); text && text->contents()->toPlainText() == u"City")
            cityLabel = text;
    ASSERT_TRUE(name && age && cityLabel);

    // The rectangle's outline is drawn 5 points inside its bounds, a field's box 4 points inside
    // its own: bounds 7 points into the field leave 2 points between box and outline.
    const QRectF nameAt = name->bounds();
    ASSERT_TRUE(drawRectangle({nameAt.right() + 20, nameAt.top()}, {nameAt.right() + 80, nameAt.bottom()}));
    LayoutItemView* rectangle = canvas()->layoutItemViews()->at(0);
    ASSERT_EQ(rectangle->className(), u"RectangleLayoutItem");
    nudgeTo(rectangle, {nameAt.right() - 7, nameAt.top()});
    ASSERT_EQ(rectangle->bounds().topLeft(), QPointF(nameAt.right() - 7, nameAt.top()));
    // The label's words are at its right; its bounds reach 60 points into the Age field.
    const QRectF ageAt = age->bounds();
    nudgeTo(cityLabel, {ageAt.right() - 60, ageAt.top()});
    ASSERT_EQ(cityLabel->bounds().topLeft(), QPointF(ageAt.right() - 60, ageAt.top()));
    canvas()->changeSelectionIndexes({});

    const QPoint designing = globalOfPage({0, 0});
    input().click(window()->layoutInspectorButton());
    ASSERT_TRUE(waitFor([&] { return !canvas()->isDesignMode(); }));
    input().settle(400);
    EXPECT_EQ(globalOfPage({0, 0}).y(), designing.y()) << "the page stays where it was drawn";

    const QString shots = qEnvironmentVariable("QV_LAYOUT_EDITING_SHOT");
    for (FieldLayoutItem* field : {name, age}) {
        SCOPED_TRACE(field->layoutItem()->name().toStdString());
        input().click(globalOfPage(field->bounds().topLeft() + QPointF(12, field->bounds().height() / 2)));
        QWidget* control = nullptr;
        ASSERT_TRUE(waitFor([&] {
            control = field->primaryControl();
            return control && control->isVisible() && control->hasFocus();
        }));
        input().moveTo(globalOfPage({400, 400}));
        input().settle(300);
        EXPECT_TRUE(control->mask().isEmpty())
            << "masked to " << control->mask().boundingRect().width() << " of " << control->width();
        // The focus ring's right edge: the control's last columns show as it draws them (but
        // for the rounded corners, which blend with what lies behind).
        const QImage own = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = screenAt(QRect(control->mapToGlobal(QPoint(0, 0)), control->size()));
        int differing = 0;
        for (int x = std::max(0, own.width() - 3); x < own.width(); ++x)
            for (int y = 3; y < own.height() - 3; ++y)
                differing += own.pixel(x, y) != shown.pixel(x, y);
        EXPECT_EQ(differing, 0) << "the right edge is drawn whole";
        if (!shots.isEmpty())
            screenAt(globalRectOfPage(field->bounds().adjusted(-20, -10, 80, 10)))
                .save(shots + u'-' + field->layoutItem()->name() + QStringLiteral(".png"));
    }
}
