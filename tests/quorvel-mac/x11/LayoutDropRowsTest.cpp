// A layout made by dropping a form's fields on the designer's page, used on a real display: the
// dropped items lie flush, one per row, a section among them; each live control shows whole
// beside its neighbours, a front item hides only what it paints over, and the arrow keys and
// the pointer keep items on the page.
#include "LayoutRows.h"

#include "layoutitems/TextLayoutItem.h"

#include <QtWidgets/QCheckBox>

namespace {

// Pixels of `a` and `b` (the same size) that differ by more than a faint tint.
int differingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p(a.pixel(x, y)), q(b.pixel(x, y));
            differing += std::abs(p.red() - q.red()) > 48 || std::abs(p.green() - q.green()) > 48 ||
                         std::abs(p.blue() - q.blue()) > 48;
        }
    return differing;
}

} // namespace

class LayoutDropRows : public LayoutRows
{
protected:
    // Every field of the contacts, a section among them, dropped by the designer on a new
    // layout; the dropped items, front first, in record mode.
    QList<LayoutItemView*> dropContactsFields()
    {
        const auto contacts = fromStore<QVForm>(sample.contactsID);
        price = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Price"));
        addSavedField(contacts, QStringLiteral("section"), QStringLiteral("Details"));
        insured = addSavedField(contacts, QStringLiteral("check_mark"), QStringLiteral("Insured"));
        addSavedField(contacts, QStringLiteral("rating"), QStringLiteral("Stars"));
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (!waitFor([&] { return selection() && selection()->selectedFormEntry(); }) ||
            !layoutOfEveryDroppedField())
            return {};
        fieldCount = contacts->fields().size();
        return canvas()->layoutItemViews()->rawItems();
    }

    // Whether the screen shows `control` as it draws itself.
    ::testing::AssertionResult shownWhole(QWidget* control)
    {
        const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
        const QImage own = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = screenAt(global);
        const int differing = differingPixels(own, shown);
        // A caret may blink between the two pictures.
        const int allowed = control->height() + 2;
        const QString what = QString::fromLatin1(control->metaObject()->className()) + u' ' + control->objectName();
        if (!control->mask().isEmpty())
            return ::testing::AssertionFailure()
                   << what.toStdString() << " is masked to " << control->mask().boundingRect().width() << "×"
                   << control->mask().boundingRect().height() << " of " << control->width() << "×"
                   << control->height();
        if (differing > allowed) {
            shown.save(temp.filePath(QStringLiteral("shown.png")));
            return ::testing::AssertionFailure() << what.toStdString() << ": " << differing
                                                 << " pixels differ from its own drawing";
        }
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<QVField> price;
    std::shared_ptr<QVField> insured;
    qsizetype fieldCount = 0;
};

// Each dropped field, its label and the section's line and title have rows of their own; no
// dropped item covers another and the labels are words without a box. In record mode each
// field's control, focused by a click, shows whole beside its flush neighbours.
TEST_F(LayoutDropRows, DroppedFieldsShowWholeBesideTheirNeighbours)
{
    ASSERT_TRUE(openSampleWindow());
    const QList<LayoutItemView*> items = dropContactsFields();
    ASSERT_EQ(items.size(), 2 * fieldCount) << "every field and its label";
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString what = items[i]->className() + u' ' + items[i]->layoutItem()->name();
        for (qsizetype j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(items[i]->bounds().intersects(items[j]->bounds()))
                << what.toStdString() << " overlaps " << items[j]->className().toStdString() << ' '
                << items[j]->layoutItem()->name().toStdString();
        if (qobject_cast<TextLayoutItem*>(items[i])) {
            EXPECT_FALSE(items[i]->layoutItem()->isDrawingFill()) << what.toStdString();
            EXPECT_FALSE(items[i]->layoutItem()->isDrawingStroke()) << what.toStdString();
        }
    }

    QList<QRectF> fields;
    for (LayoutItemView* item : items)
        if (qobject_cast<FieldLayoutItem*>(item))
            fields.append(item->bounds());
    ASSERT_EQ(fields.size(), fieldCount - 1) << "all but the section's line";
    for (const QRectF& field : fields) {
        SCOPED_TRACE(QStringLiteral("the field at %1,%2").arg(field.x()).arg(field.y()).toStdString());
        input().click(globalOfPage(field.topLeft() + QPointF(12, field.height() / 2)));
        input().settle(300);
        const QList<QWidget*> controls = shownControls();
        EXPECT_FALSE(controls.isEmpty());
        for (QWidget* control : controls)
            EXPECT_TRUE(shownWhole(control));
    }
    // The check box is the box it draws, not a strip of it.
    auto* box = canvas()->findChild<QCheckBox*>();
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_TRUE(shownWhole(box));
    if (const QString shot = qEnvironmentVariable("QV_LAYOUT_DROP_SHOT"); !shot.isEmpty())
        screenAt(qvWindow()->frameGeometry()).save(shot);
}

// Shift+arrow nudges stop at the page's left and top edges; a drag past the right and bottom
// edges leaves the item on them.
TEST_F(LayoutDropRows, NudgesAndDragsStopAtThePagesEdge)
{
    ASSERT_TRUE(openSampleWindow());
    const QList<LayoutItemView*> items = dropContactsFields();
    ASSERT_EQ(items.size(), 2 * fieldCount);
    ASSERT_TRUE(setDesigning(true));
    LayoutItemView* label = items[1];
    ASSERT_TRUE(qobject_cast<TextLayoutItem*>(label));
    input().click(globalOfPage(label->bounds().center()));
    input().settle(200);
    ASSERT_EQ(canvas()->selectedItems(), QList<LayoutItemView*>{label});
    for (int i = 0; i < 12; ++i)
        input().key(Qt::Key_Left, Qt::ShiftModifier);
    for (int i = 0; i < 6; ++i)
        input().key(Qt::Key_Up, Qt::ShiftModifier);
    input().settle(200);
    EXPECT_EQ(label->bounds().topLeft(), QPointF(0, 0));
    EXPECT_EQ(storedBody(label->layoutItem()->documentID()).value(QStringLiteral("originX")).toDouble(), 0);

    LayoutItemView* city = nullptr;
    for (LayoutItemView* item : items)
        if (auto* field = qobject_cast<FieldLayoutItem*>(item); field && field->field() &&
                                                                field->field()->documentID() == sample.cityID)
            city = item;
    ASSERT_TRUE(city);
    const QSizeF page = canvas()->pageSize();
    const QRect visible = canvas()->visibleRegion().boundingRect();
    const QPoint from = globalOfPage(city->bounds().center());
    // Well past the page's right and bottom edges, or the canvas's visible edge where it ends first.
    const QPoint past = canvas()->mapToGlobal(visible.bottomRight()) + QPoint(40, 40);
    input().drag(from, past);
    input().settle(300);
    const QRectF moved = city->bounds();
    EXPECT_GE(moved.left(), 0);
    EXPECT_GE(moved.top(), 0);
    EXPECT_LE(moved.right(), page.width());
    EXPECT_LE(moved.bottom(), page.height());
}
