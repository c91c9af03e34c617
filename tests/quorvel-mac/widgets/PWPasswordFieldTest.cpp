// The password field and the vertically centred, top-aligned and rounded cell painters.
#include "widgets/PWPasswordField.h"
#include "widgets/QVTextFieldCell.h"
#include "widgets/QVTopAlignedTextFieldCell.h"
#include "widgets/QVVerticallyCenteredSecureTextFieldCell.h"
#include "widgets/VXVerticallyCenteredTextFieldCell.h"

#include "Screenshots.h"
#include "TestSupport.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Runs a drawing call on a transparent image, so a pixel with alpha 0 afterwards proves that
// nothing was drawn there.
QImage paint(QSize size, const std::function<void(QPainter&, const QRectF&)>& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, QRectF(QPointF(0, 0), size));
    return image;
}

// Rows of `image` holding any pixel darker than mid-grey.
QList<int> inkedRows(const QImage& image)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Transparent pixels read as black, so without the alpha test every untouched row
            // would count as inked.
            if (c.alpha() > 128 && c.lightness() < 128) {
                rows << y;
                break;
            }
        }
    }
    // Rows are scanned downwards, so first() is the highest ink and last() the lowest. The list is
    // empty when nothing dark was drawn, which callers must check before using either.
    return rows;
}

} // namespace

// Spare height is split evenly above and below the text; a frame without spare height is returned
// as it is.
TEST(CentredCell, CentresTextInTallerFramesOnly)
{
    struct Case
    {
        QRectF rect;
        double natural;
        QRectF expected;
    };
    // With a frame of 40 and text of 17 the offset is (40 - 17) / 2 = 11.5, added to the frame's
    // own top: 10 + 11.5 = 21.5 in the second row.
    const Case cases[] = {
        {{0, 0, 100, 40}, 17, {0, 11.5, 100, 17}},
        {{5, 10, 100, 40}, 17, {5, 21.5, 100, 17}},
        {{0, 0, 100, 17}, 17, {0, 0, 100, 17}},
        {{0, 0, 100, 12}, 17, {0, 0, 100, 12}}, // lower than its text: not moved
    };
    for (const Case& c : cases)
        EXPECT_EQ(VXVerticallyCenteredTextFieldCell::centredRect(c.rect, c.natural), c.expected)
            << c.rect.height() << " / " << c.natural;

    VXVerticallyCenteredTextFieldCell cell;
    cell.content.value = QStringLiteral("Name");
    const QRectF frame(0, 0, 120, 60);
    // While editing, the whole frame is used; when only drawing, the rectangle shrinks to the
    // height of the text, well below the 60 given.
    EXPECT_EQ(cell.drawingRectForBounds(frame, /*editing=*/true), frame);
    EXPECT_LT(cell.drawingRectForBounds(frame).height(), 30);
}

// Compares rows of ink between drawings, so the checks do not depend on exact glyph shapes.
TEST(CentredCell, UnderlineAndEmphasizedSelection)
{
    VXVerticallyCenteredTextFieldCell cell;
    cell.content.value = QStringLiteral("NAME"); // no descenders: the underline is the lowest ink
    cell.content.font.setPixelSize(14);
    // Captures the cell by reference, so the same lambda draws it with whatever has been changed
    // since.
    const auto draw = [&cell](QPainter& p, const QRectF& r) {
        cell.drawWithFrame(p, r, Qt::black);
    };
    const QList<int> plain = inkedRows(paint(QSize(120, 40), draw));
    cell.shouldUnderline = true;
    const QList<int> underlined = inkedRows(paint(QSize(120, 40), draw));
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_GT(underlined.last(), plain.last());
    EXPECT_GT(plain.first(), 10); // centred, not at the top

    // Highlighting alone keeps the given colour; the text turns white only when the cell is
    // emphasized too.
    cell.content.highlighted = true;
    EXPECT_EQ(cell.content.effectiveTextColour(Qt::black), QColor(Qt::black));
    cell.content.emphasized = true;
    EXPECT_EQ(cell.content.effectiveTextColour(Qt::black), QColor(Qt::white));

    QVTopAlignedTextFieldCell top;
    top.content = cell.content;
    // The copied content is still emphasized. Without this it would be drawn in white, and
    // inkedRows() would find nothing.
    top.content.highlighted = false;
    const QList<int> topRows =
        inkedRows(paint(QSize(120, 40), [&top](QPainter& p, const QRectF& r) {
            top.drawWithFrame(p, r, Qt::black);
        }));
    ASSERT_FALSE(topRows.isEmpty());
    EXPECT_LT(topRows.first(), plain.first());
}

// Both cells draw their background only when bordered, and the secure one shows bullets in place
// of its characters.
TEST(SecureAndRoundedCells, DrawBorderAndFillOnlyWhenBordered)
{
    QVVerticallyCenteredSecureTextFieldCell secure;
    secure.content.value = 42; // a number is masked as its text
    secure.properties.isDrawingFill = true;
    secure.properties.fillColour = QColor(0, 0, 255);
    const auto drawSecure = [&secure](QPainter& p, const QRectF& r) {
        secure.drawWithFrame(p, r, Qt::black);
    };
    // A fill is asked for, yet the pixel inside the frame stays transparent because the cell is
    // not bordered.
    EXPECT_EQ(paint(QSize(80, 30), drawSecure).pixelColor(4, 4).alpha(), 0);
    secure.content.bordered = true;
    EXPECT_EQ(paint(QSize(80, 30), drawSecure).pixelColor(4, 4), QColor(0, 0, 255));
    EXPECT_EQ(QVVerticallyCenteredSecureTextFieldCell::maskedText(secure.content.text()),
              QStringLiteral("\u2022\u2022"));
    // One bullet per character seen: a skin-toned emoji is one.
    EXPECT_EQ(
        QVVerticallyCenteredSecureTextFieldCell::maskedText(QStringLiteral("a\U0001F44D\U0001F3FD"))
            .size(),
        2);

    QVTextFieldCell rounded;
    const auto drawRounded = [&rounded](QPainter& p, const QRectF& r) {
        rounded.drawWithFrame(p, r, Qt::black);
    };
    // The middle of the top edge, where the border appears once it is switched on.
    EXPECT_EQ(paint(QSize(80, 30), drawRounded).pixelColor(40, 0).alpha(), 0);
    rounded.content.bordered = true;
    const QImage bordered = paint(QSize(80, 30), drawRounded);
    EXPECT_EQ(bordered.pixelColor(40, 0), QColor(Qt::gray));
    // Far enough right and down to be inside the border, so it shows the white background.
    EXPECT_EQ(bordered.pixelColor(70, 15), QColor(Qt::white));
    EXPECT_EQ(bordered.pixelColor(0, 0).alpha() < 255, true); // rounded corner
}

// Follows one field through showing and masking, with and without the focus, and checks that the
// text survives and when the focus moves.
TEST(PasswordField, StartsMaskedAndTogglesKeepingTextAndSelection)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new PWPasswordField;
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    // Another widget holds the focus, so any attempt by the password field to take it can be seen.
    other->setFocus(Qt::OtherFocusReason);

    EXPECT_FALSE(field->showsText());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->font().bold());
    EXPECT_TRUE(other->hasFocus()); // starting masked takes no focus

    field->setText(QStringLiteral("hunter22"));
    field->showText();
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(field->font().bold());
    EXPECT_TRUE(field->hasFocus()); // shown while not editing: the field takes the focus
    // Selects "unt" in "hunter22", so a needless rebuild of the field's state would show as a lost
    // selection.
    field->setSelection(1, 3);

    const QFont clearFont = field->font();
    field->setShowsText(true); // no change: nothing happens
    EXPECT_EQ(field->font(), clearFont);
    EXPECT_EQ(field->selectedText(), QStringLiteral("unt"));

    // Masking while editing ends editing, keeping the text.
    field->secureText();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("hunter22"));

    // Showing while editing keeps the caret.
    field->setFocus(Qt::OtherFocusReason);
    field->setCursorPosition(4);
    field->showText();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 4);
    // The text is shown at this point, so the toggle masks it, which ends editing again.
    field->toggleTextShown();
    EXPECT_FALSE(field->showsText());

    other->setFocus(Qt::OtherFocusReason);
    // With this off, the toggle still changes the display but leaves the focus where it is.
    field->setBecomesFirstResponderWhenToggled(false);
    field->toggleTextShown();
    EXPECT_TRUE(field->showsText());
    EXPECT_TRUE(other->hasFocus());
}

// Draws a clear, a masked and a required field in both palettes, saves the pictures and checks the
// coloured band of the required one.
TEST(PasswordField, RequiredBandAndLook)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    for (const bool dark : {false, true}) {
        QWidget window;
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(40, 42, 46));
            palette.setColor(QPalette::Base, QColor(30, 32, 36));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            // Set on the window only; the fields created in it inherit these colours.
            window.setPalette(palette);
        }
        auto* layout = new QVBoxLayout(&window);
        auto* clear = new PWPasswordField;
        auto* masked = new PWPasswordField;
        auto* required = new PWPasswordField;
        for (PWPasswordField* f : {clear, masked, required}) {
            // Otherwise showText() below would ask for the focus, and the clear field could be
            // pictured in its focused state.
            f->setBecomesFirstResponderWhenToggled(false);
            f->setText(QStringLiteral("open sesame"));
            f->setFixedWidth(200);
            layout->addWidget(f);
        }
        clear->showText();
        required->setIsRequired(true);
        window.show();
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        qvtest::saveScreenshot(clear->grab().toImage(), QStringLiteral("password-clear") + suffix);
        qvtest::saveScreenshot(masked->grab().toImage(),
                               QStringLiteral("password-masked") + suffix);
        const QImage image = required->grab().toImage();
        qvtest::saveScreenshot(image, QStringLiteral("password-required") + suffix);
        // Halfway down the left edge, clear of the field's corners.
        const int mid = image.height() / 2;
        EXPECT_EQ(image.pixel(0, mid), PWPasswordField::requiredColour().rgb());
        EXPECT_EQ(image.pixel(1, mid), PWPasswordField::requiredColour().rgb());
        // The band is exactly two pixels wide: columns 0 and 1 have its colour and column 2 does
        // not.
        EXPECT_NE(image.pixel(2, mid), PWPasswordField::requiredColour().rgb());
        // The same spot on a field that is not required, so the colour cannot come from the
        // ordinary frame.
        EXPECT_NE(masked->grab().toImage().pixel(0, mid), PWPasswordField::requiredColour().rgb());
    }
}
