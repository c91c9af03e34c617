// A layout made by dropping a form's fields on the designer's page, used on a real display: the
// dropped items lie flush, one per row, a section among them; each live control shows whole
// beside its neighbours, a front item hides only what it paints over, and the arrow keys and
// the pointer keep items on the page.
#include "LayoutRows.h"

#include "DarkPalette.h"

#include "layoutitems/RatingFieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "widgets/QVStarRating.h"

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

// Pixels of `image` in the columns [from, to) that differ from `background` by more than a tint.
int inkPixels(const QImage& image, const QColor& background, int from, int to)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, from); x < std::min(image.width(), to); ++x) {
            const QColor p(image.pixel(x, y));
            ink += std::abs(p.red() - background.red()) > 48 || std::abs(p.green() - background.green()) > 48 ||
                   std::abs(p.blue() - background.blue()) > 48;
        }
    return ink;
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
    // A busy machine may take its time over the click; the keys go where it leaves the focus.
    ASSERT_TRUE(waitFor([&] { return canvas()->selectedItems() == QList<LayoutItemView*>{label}; }))
        << "the clicked label is selected, of " << canvas()->selectedItems().size() << " selected";
    for (int i = 0; i < 12; ++i)
        input().key(Qt::Key_Left, Qt::ShiftModifier);
    for (int i = 0; i < 6; ++i)
        input().key(Qt::Key_Up, Qt::ShiftModifier);
    waitFor([&] { return label->bounds().topLeft() == QPointF(0, 0); });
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
    const QRectF before = city->bounds();
    input().drag(from, past);
    waitFor([&] { return city->bounds() != before; });
    input().settle(300);
    const QRectF moved = city->bounds();
    EXPECT_GE(moved.left(), 0);
    EXPECT_GE(moved.top(), 0);
    EXPECT_LE(moved.right(), page.width());
    EXPECT_LE(moved.bottom(), page.height());
}

// The dropped rating item draws its five stars, in the light palette and in the dark, and a
// click on its third star stores 3 and lights the first three stars.
TEST_F(LayoutDropRows, ADroppedRatingShowsItsStarsAndTakesAClick)
{
    ASSERT_TRUE(openSampleWindow());
    const QList<LayoutItemView*> items = dropContactsFields();
    RatingFieldLayoutItem* rating = nullptr;
    for (LayoutItemView* item : items)
        if (auto* found = qobject_cast<RatingFieldLayoutItem*>(item))
            rating = found;
    ASSERT_TRUE(rating);
    const QRectF bounds = rating->bounds();
    const QRect shown = globalRectOfPage(bounds);
    // The stars start 4 points in from the item's left and lie side by side.
    const double star = QVStarRating::standardImage(QStringLiteral("rating-off")).deviceIndependentSize().width();
    ASSERT_GT(star, 0);
    const auto columnOf = [&](double page) {
        return globalOfPage(QPointF(bounds.x() + page, bounds.center().y())).x() - shown.x();
    };
    const int fiveEnd = columnOf(4 + 5 * star);
    const int starWidth = columnOf(4 + star) - columnOf(4);
    const QString shots = qEnvironmentVariable("QV_LAYOUT_DROP_SHOT");

    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark palette" : "light palette");
        QApplication::setPalette(dark ? darkPaletteForScreenshots() : light);
        input().settle(300);
        const QImage image = screenAt(shown);
        image.save(temp.filePath(dark ? QStringLiteral("rating-dark.png") : QStringLiteral("rating-light.png")));
        if (!shots.isEmpty())
            image.save(shots + (dark ? QStringLiteral("-rating-dark.png") : QStringLiteral("-rating-light.png")));
        // Past the last star the item shows only what lies behind it.
        const QColor background(image.pixel(image.width() - 3, image.height() / 2));
        // Each star's outline takes a good part of its square; none at all was the fault.
        for (int i = 0; i < 5; ++i)
            EXPECT_GT(inkPixels(image, background, columnOf(4 + i * star), columnOf(4 + (i + 1) * star)),
                      starWidth)
                << "star " << i + 1;
        EXPECT_EQ(inkPixels(image, background, fiveEnd + 2, image.width()), 0) << "nothing past the stars";
    }
    QApplication::setPalette(light);
    input().settle(300);

    const auto record = selection()->selectedFormEntry();
    ASSERT_TRUE(record);
    const QString fieldID = rating->field()->documentID();
    input().click(globalOfPage(QPointF(bounds.x() + 4 + 2.5 * star, bounds.center().y())));
    ASSERT_TRUE(waitFor([&] { return storedValue(record->documentID(), fieldID).toDouble() == 3; }))
        << "stored " << storedValue(record->documentID(), fieldID).toString().toStdString();
    input().settle(300);
    const QImage rated = screenAt(shown);
    rated.save(temp.filePath(QStringLiteral("rating-3.png")));
    if (!shots.isEmpty())
        rated.save(shots + QStringLiteral("-rating-3.png"));
    // The first three stars are lit, in a colour; the last two are still only outlines.
    const auto litPixels = [&](int from, int to) {
        int lit = 0;
        for (int y = 0; y < rated.height(); ++y)
            for (int x = std::max(0, from); x < std::min(rated.width(), to); ++x) {
                const QColor p(rated.pixel(x, y));
                lit += p.red() - p.blue() > 80;
            }
        return lit;
    };
    for (int i = 0; i < 5; ++i) {
        const int lit = litPixels(columnOf(4 + i * star), columnOf(4 + (i + 1) * star));
        if (i < 3)
            EXPECT_GT(lit, 2 * starWidth) << "star " << i + 1;
        else
            EXPECT_EQ(lit, 0) << "star " << i + 1;
    }
}
