// The styled combo boxes: case-blind completion, clicks on empty and forwarding boxes, the
// geometry of the drawing and the drop-down rows.
#include "widgets/QVComboBox.h"
#include "widgets/QVCaseComboBoxCell.h"
#include "widgets/QVComboBoxForList.h"
#include "widgets/QVForwardingComboBox.h"

#include "Screenshots.h"
#include "TestSupport.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Counts presses that reach it from a child.
class RowComboBox : public QWidget
{
public:
    int presses = 0;

protected:
    // Not calling the base class keeps the press here; QWidget's own handler would ignore it and
    // pass it to the next parent.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// "paris" stands before "Paris" so that list order must decide between two equal matches, and the
// accented entry tests case folding beyond ASCII.
const QStringList kCities = {QStringLiteral("Berlin"), QStringLiteral("paris"),
                             QStringLiteral("Paris"), QStringLiteral("\u00C9cole")};

} // namespace

// The completion is the first value that starts with the typed text, ignoring case, and it is
// returned in the spelling of the list.
TEST(ComboBoxCompletion, FirstCaseBlindMatchInListOrder)
{
    struct Case
    {
        QString typed, completion;
    };
    // "PARIS" matches in full and still comes back as "paris", since that entry precedes "Paris".
    const Case cases[] = {
        {QStringLiteral("par"), QStringLiteral("paris")},
        {QStringLiteral("PARIS"), QStringLiteral("paris")},
        {QStringLiteral("b"), QStringLiteral("Berlin")},
        {QStringLiteral("\u00E9c"), QStringLiteral("\u00C9cole")},
        {QStringLiteral("Ecole"), {}},    // case-blind, not accent-blind
        {QStringLiteral("Parisian"), {}}, // longer than every value
        {QString(), {}},
    };
    for (const Case& c : cases) {
        const QString got = QVCaseComboBoxCell::completedString(kCities, c.typed);
        EXPECT_EQ(got, c.completion) << c.typed.toStdString();
        // QString treats null and empty as equal, so the comparison above cannot tell them apart;
        // no match must give a null string.
        EXPECT_EQ(got.isNull(), c.completion.isNull()) << c.typed.toStdString();
    }
}

// Typing fills in the rest of the match and selects it, so that the next key replaces the part not
// typed.
TEST(ComboBoxCompletion, TypingCompletesAndSelectsTheTail)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QVComboBox box;
    box.addItems(kCities);
    box.show();
    QApplication::setActiveWindow(&box);
    box.setFocus(Qt::OtherFocusReason);
    QLineEdit* edit = box.lineEdit();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("PA"));
    // "P" completes to "paris" with the tail selected, and "A" replaces that tail. The text then
    // takes the list's lower case, with "ris" selected.
    EXPECT_EQ(edit->text(), QStringLiteral("paris"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("ris"));
    // Deleting the completed tail does not bring it back.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("pa"));
    // "r" completes to "paris" again with "is" selected; "x" replaces that and matches nothing, so
    // "parx" stays as typed.
    QTest::keyClicks(edit, QStringLiteral("rx"));
    EXPECT_EQ(edit->text(), QStringLiteral("parx"));

    // The same completion serves a plain combo box.
    QComboBox plain;
    plain.setEditable(true);
    plain.addItems(kCities);
    // Attached to an ordinary combo box, the cell takes its candidates from the items of that box.
    auto* cell = new QVCaseComboBoxCell(&plain);
    EXPECT_EQ(cell->completedString(QStringLiteral("BER")), QStringLiteral("Berlin"));
}

// Tells two behaviours apart: an empty box swallows the click, while a forwarding box that is not
// selectable hands it to its parent.
TEST(ComboBox, EmptyBoxesIgnoreClicksAndForwardingBoxesPassThemOn)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    RowComboBox row;
    auto* layout = new QVBoxLayout(&row);
    auto* start = new QLineEdit;
    layout->addWidget(start);
    auto* empty = new QVComboBox;
    auto* forList = new QVComboBoxForList;
    auto* forwarding = new QVForwardingComboBox;
    forwarding->addItems(kCities);
    layout->addWidget(empty);
    layout->addWidget(forList);
    layout->addWidget(forwarding);
    row.resize(300, 120);
    row.show();
    QApplication::setActiveWindow(&row);
    // Focus rests here, so a box that took it on a click would be noticed.
    start->setFocus(Qt::OtherFocusReason);

    for (QComboBox* box : {static_cast<QComboBox*>(empty), static_cast<QComboBox*>(forList)}) {
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton, {}, QPoint(5, 5));
        // Eight pixels from the right edge is on the drop-down arrow, so both the text and the
        // arrow are tried.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 8, 10));
        EXPECT_FALSE(box->view()->isVisible());
        EXPECT_TRUE(start->hasFocus());
    }
    EXPECT_EQ(row.presses, 0); // ignored, not passed on

    forwarding->setSelectable(false);
    QTest::mouseClick(forwarding, Qt::LeftButton, {}, QPoint(forwarding->width() - 8, 10));
    QTest::mouseClick(forwarding->lineEdit(), Qt::LeftButton, {}, QPoint(5, 5));
    // One press came from the box and one from its line edit, which is a separate child widget and
    // has to pass clicks on as well.
    EXPECT_EQ(row.presses, 2);
    EXPECT_FALSE(forwarding->view()->isVisible());

    forwarding->setSelectable(true);
    QTest::mouseClick(forwarding->lineEdit(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(row.presses, 2);
    // The line edit of a combo box has the box as its focus proxy, so clicking the text gives the
    // focus to the box.
    EXPECT_TRUE(forwarding->hasFocus());
}

// Pins the rectangles derived from a 200 x 40 frame, then the shape of the border around the fill.
TEST(ComboBoxCell, GeometryOfTheDrawing)
{
    const QRectF frame(0, 0, 200, 40);
    EXPECT_EQ(QVComboBoxCell::controlRect(frame), QRectF(0, 0, 200, 26));
    const QRectF fill = QVComboBoxCell::fillRect(frame);
    // The right edge is 1 + 178 = 179, which is 200 - 21.
    EXPECT_EQ(fill, QRectF(1, 2.5, 178, 37)); // leaves the 21-point arrow alone
    EXPECT_EQ(QVComboBoxCell::textRect(frame), QRectF(2, 4, 176, 40));
    EXPECT_EQ(QVComboBoxCell::focusBandRect(frame), QRectF(1.5, 3, 177, 36));

    // Square corners at radius 0; with a radius only the left corners are rounded.
    const QPainterPath square = QVComboBoxCell::borderPath(fill, 0);
    EXPECT_EQ(square.boundingRect(), fill);
    EXPECT_TRUE(square.contains(fill.topLeft() + QPointF(0.2, 0.2)));
    const QPainterPath rounded = QVComboBoxCell::borderPath(fill, 8);
    EXPECT_EQ(rounded.boundingRect(), fill);
    // With a radius of 8 the arc crosses the corner's diagonal about 8 * (1 - 0.707) = 2.3 in from
    // each side, so a point 0.5 in lies outside. The right corners do contain such a point.
    EXPECT_FALSE(rounded.contains(fill.topLeft() + QPointF(0.5, 0.5)));
    EXPECT_FALSE(rounded.contains(fill.bottomLeft() + QPointF(0.5, -0.5)));
    EXPECT_TRUE(rounded.contains(fill.topRight() + QPointF(-0.5, 0.5)));
    EXPECT_TRUE(rounded.contains(fill.bottomRight() + QPointF(-0.5, -0.5)));
}

// Values set on the box must arrive in the cell that draws it, and the row height follows the font
// of the list.
TEST(ComboBox, SettersReachTheDrawingAndRowsAreSixTallerThanTheFont)
{
    QVComboBox box;
    box.addItems(kCities);
    box.setBorderCornerRadius(6.0);
    box.setFillColour(Qt::yellow);
    box.setStrokeWidth(2.0);
    EXPECT_EQ(box.cell().cornerRadius, 6.0);
    EXPECT_EQ(box.cell().theFillColour, QColor(Qt::yellow));
    EXPECT_EQ(box.cell().theStrokeWidth, 2.0);
    box.setBaseline(17);
    EXPECT_EQ(box.baseline(), 17);
    // Zero discards the 17 set above, so the next read works the baseline out afresh and the
    // drawing properties agree with it.
    box.setBaseline(0);
    EXPECT_GT(box.baseline(), 0); // computed again
    EXPECT_EQ(box.drawingProperties().baseline, box.baseline());

    const QFont rows = box.view()->font();
    QStyleOptionViewItem option;
    const QSize row = box.view()->itemDelegate()->sizeHint(option, box.model()->index(0, 0));
    // The point size plus 6, rounded up: a font of 12.5 points would give 18.5 and so a row of 19.
    EXPECT_EQ(row.height(), int(std::ceil(rows.pointSizeF() + 6)));
}

// Turns on fill, stroke and guide together in both palettes and samples one pixel each for the
// fill and the guide.
TEST(ComboBox, DrawsFillBorderAndGuide)
{
    for (const bool dark : {false, true}) {
        QVComboBox box;
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(40, 42, 46));
            palette.setColor(QPalette::Base, QColor(30, 32, 36));
            palette.setColor(QPalette::Button, QColor(60, 62, 66));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
            box.setPalette(palette);
        }
        box.addItems(kCities);
        box.resize(220, 30);
        box.setIsDrawingFill(true);
        box.setFillColour(dark ? QColor(50, 60, 80) : QColor(230, 245, 255));
        box.setIsDrawingStroke(true);
        box.setBorderColour(QColor(0, 120, 0));
        box.setBorderCornerRadius(5.0);
        box.setIsDrawingBaseline(true);
        // A fixed baseline makes the guide's row independent of the font in use.
        box.setBaseline(22);
        const QImage image = box.grab().toImage();
        qvtest::saveScreenshot(image, dark ? QStringLiteral("combo-box-dark")
                                           : QStringLiteral("combo-box-light"));
        // Well to the right of the short city name and left of the arrow, so only the fill is seen
        // here.
        EXPECT_EQ(image.pixelColor(150, 8), box.cell().theFillColour);
        // Row 22 is the baseline set above.
        EXPECT_EQ(image.pixel(153, 22), LayoutDrawingProperties::guideColour().rgb());
    }
}
