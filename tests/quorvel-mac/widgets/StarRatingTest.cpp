// The star rating: where stars sit, what a click gives, what each display mode highlights,
// the keys an editable control takes and what it tells its delegate.
#include "widgets/QVStarRating.h"

#include "Screenshots.h"

#include <QtGui/QAccessible>
#include <QtGui/QAccessibleValueInterface>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Listener : QVStarRatingProtocol
{
    // A standard vector: Qt 6.4 compares two empty lists of numbers by passing null to memcmp.
    std::vector<float> told;
    QList<int> keys;
    void starsSelectionChanged(QVStarRating*, float rating) override { told.push_back(rating); }
    bool interpretKeyEvents(QVStarRating*, QKeyEvent* event) override
    {
        keys << event->key();
        return true;
    }
};

QImage square(QColor colour, int side = 10)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Five 10-point squares from x = 0: white plain, red highlighted, blue required.
void useSquares(QVStarRating& stars)
{
    stars.setStarImage(square(Qt::white));
    stars.setStarHighlightedImage(square(Qt::red));
    stars.setStarRequiredImage(square(Qt::blue));
    stars.setHorizontalMargin(0);
    stars.resize(60, 20);
}

// Highlighted width in stars, from the red pixels of the middle row.
double highlightedStars(QVStarRating& stars)
{
    const QImage image = stars.grab().toImage();
    int red = 0;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 10) == QColor(Qt::red))
            ++red;
    return red / 10.0;
}

} // namespace

TEST(StarRating, DisplayModesHighlightWholeHalfOrExactStars)
{
    QVStarRating stars;
    useSquares(stars);
    struct Case
    {
        unsigned mode;
        float rating;
        double shown;
    };
    const Case cases[] = {
        {0, 2.3f, 3},   {0, 2.7f, 3},   {1, 2.3f, 2.5}, {1, 2.7f, 3},
        {2, 2.3f, 2.3}, {2, 2.7f, 2.7}, {0, 7.0f, 5},   {0, 0, 0},
    };
    for (const Case& c : cases) {
        stars.setDisplayMode(c.mode);
        stars.setRating(c.rating);
        EXPECT_EQ(stars.rating(), c.rating); // kept as given, even above the maximum
        EXPECT_DOUBLE_EQ(highlightedStars(stars), c.shown) << c.mode << " " << c.rating;
    }

    // Required and empty: every star in the required image; plain again once rated.
    stars.setRequired(true);
    stars.setRating(0);
    QImage image = stars.grab().toImage();
    EXPECT_EQ(image.pixelColor(45, 10), QColor(Qt::blue));
    stars.setRating(1);
    image = stars.grab().toImage();
    EXPECT_EQ(image.pixelColor(45, 10), QColor(Qt::white));

    // Nothing but the background without stars.
    stars.setMaxRating(0);
    stars.setBackgroundColor(Qt::green);
    image = stars.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::green));
}

TEST(StarRating, PointsGiveStarsByMode)
{
    QVStarRating stars;
    useSquares(stars);
    stars.setHorizontalMargin(10);
    EXPECT_EQ(stars.pointOfStarAtPosition(2, false), QPointF(30, 5));
    struct Case
    {
        unsigned mode;
        double x;
        float rating;
    };
    const Case cases[] = {
        {0, 10, 0},                // on the first star's left edge
        {0, 5, 0},   {0, 30.5, 3}, // just inside the third star
        {0, 200, 5}, {1, 33, 2.5}, // under the threshold of the third star
        {1, 37, 3},  {2, 33, 3},   // the exact mode clicks whole stars
    };
    for (const Case& c : cases) {
        stars.setDisplayMode(c.mode);
        EXPECT_FLOAT_EQ(stars.starsForPoint(QPointF(c.x, 3)), c.rating) << c.mode << " " << c.x;
    }
    stars.setMaxRating(0);
    EXPECT_EQ(stars.starsForPoint(QPointF(200, 3)), 0);

    // The mouse follows while pressed and tells the delegate once, on release.
    Listener listener;
    QVStarRating editable;
    useSquares(editable);
    editable.setEditable(true);
    editable.setDelegate(&listener);
    QTest::mousePress(&editable, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(editable.rating(), 2);
    EXPECT_TRUE(listener.told.empty());
    QTest::mouseRelease(&editable, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(listener.told, std::vector<float>{2});

    // Not editable: a click changes nothing.
    editable.setEditable(false);
    QTest::mouseClick(&editable, Qt::LeftButton, {}, QPoint(45, 10));
    EXPECT_EQ(editable.rating(), 2);
    EXPECT_EQ(listener.told.size(), 1);
}

TEST(StarRating, KeysChangeOnlyAnEditableRating)
{
    Listener listener;
    QVStarRating stars;
    useSquares(stars);
    stars.setDelegate(&listener);
    stars.setEditable(true);
    struct Case
    {
        float before;
        Qt::Key key;
        const char* text;
        float after;
        bool told;
    };
    const Case cases[] = {
        {2, Qt::Key_7, "7", 5, true},     // clamped to the maximum
        {3, Qt::Key_0, "0", 0, true},     // clears and tells 0
        {0, Qt::Key_Left, "", 0, false},  // nothing below 0
        {5, Qt::Key_Right, "", 5, false}, // nothing above the maximum
        {2, Qt::Key_Left, "", 1, true},   {2, Qt::Key_Right, "", 3, true},
    };
    for (const Case& c : cases) {
        stars.setRating(c.before);
        listener.told.clear();
        QTest::keyClick(&stars, c.key);
        EXPECT_EQ(stars.rating(), c.after) << c.key;
        EXPECT_EQ(listener.told, c.told ? std::vector<float>{c.after} : std::vector<float>{}) << c.key;
    }
    // Other keys go to the delegate; so does every key while not editable.
    listener.keys.clear();
    QTest::keyClick(&stars, Qt::Key_Return);
    stars.setEditable(false);
    stars.setRating(2);
    listener.told.clear();
    QTest::keyClick(&stars, Qt::Key_4);
    QTest::keyClick(&stars, Qt::Key_Right);
    EXPECT_EQ(stars.rating(), 2);
    EXPECT_TRUE(listener.told.empty());
    EXPECT_EQ(listener.keys, (QList<int>{Qt::Key_Return, Qt::Key_4, Qt::Key_Right}));

    // The return block replaces the delegate.
    QList<float> returned;
    stars.setEditable(true);
    stars.setReturnBlock([&](float r) { returned << r; });
    EXPECT_EQ(stars.delegate(), nullptr);
    QTest::keyClick(&stars, Qt::Key_1);
    EXPECT_EQ(returned, QList<float>{1});
}

// Tab and Shift+Tab go to the delegate before Qt would move the focus along the window's own
// chain: the layout it stands on decides where the focus goes. Without a delegate that takes
// them, Qt's chain stands.
TEST(StarRating, TabKeysReachTheDelegateBeforeTheFocusMoves)
{
    QWidget window;
    auto* stars = new QVStarRating(&window);
    auto* next = new QLineEdit(&window);
    next->move(0, 40);
    stars->setEditable(true);
    Listener listener;
    stars->setDelegate(&listener);
    window.show();
    QApplication::setActiveWindow(&window);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier}}) {
        stars->setFocus();
        QApplication::processEvents();
        listener.keys.clear();
        QTest::keyClick(stars, key, modifiers);
        // Shift held for Shift+Tab comes to the delegate too, as every key the control leaves.
        EXPECT_TRUE(listener.keys.contains(key)) << key;
        EXPECT_TRUE(stars->hasFocus()) << "the delegate moves the focus, not Qt";
    }
    stars->setDelegate(nullptr);
    stars->setFocus();
    QTest::keyClick(stars, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
}

TEST(StarRating, AccessibilityReadsRatingAndField)
{
    QVStarRating stars;
    stars.setFieldName(QStringLiteral("Quality"));
    stars.setRating(3);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&stars);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_EQ(a->text(QAccessible::Name), "3, Quality");
    ASSERT_TRUE(a->valueInterface());
    EXPECT_EQ(a->valueInterface()->currentValue().toDouble(), 3.0);
    EXPECT_EQ(a->valueInterface()->maximumValue().toDouble(), 5.0);
    stars.setRating(2.5f);
    EXPECT_EQ(a->text(QAccessible::Value), "2.5");

    // A change from the keyboard is announced.
    QStringList announced;
    QObject::connect(&stars, &QVStarRating::announcementRequested,
                     [&](const QString& text) { announced << text; });
    stars.setEditable(true);
    stars.setRating(3);
    QTest::keyClick(&stars, Qt::Key_Right);
    QTest::keyClick(&stars, Qt::Key_Right); // nothing changes, nothing is said
    stars.setRating(1.5f);
    QTest::keyClick(&stars, Qt::Key_Left);
    EXPECT_EQ(announced, (QStringList{"4", "5", "0.5"}));
}

TEST(StarRating, Screenshot)
{
    QWidget host;
    host.resize(260, 100);
    host.setAutoFillBackground(true);
    const float ratings[] = {2.3f, 2.3f, 2.3f};
    for (unsigned mode = 0; mode < 3; ++mode) {
        auto* stars = new QVStarRating(&host);
        stars->setStarImage(QVStarRating::standardImage(QStringLiteral("rating-off")));
        stars->setStarHighlightedImage(QVStarRating::standardImage(QStringLiteral("rating-on")));
        stars->setStarRequiredImage(QVStarRating::standardImage(QStringLiteral("rating-required")));
        stars->setDisplayMode(mode);
        stars->setRating(ratings[mode]);
        stars->setGeometry(0, int(mode) * 24, 120, 24);
    }
    auto* required = new QVStarRating(&host);
    required->setStarImage(QVStarRating::standardImage(QStringLiteral("rating-off")));
    required->setStarHighlightedImage(QVStarRating::standardImage(QStringLiteral("rating-on")));
    required->setStarRequiredImage(QVStarRating::standardImage(QStringLiteral("rating-required")));
    required->setRequired(true);
    required->setGeometry(130, 0, 120, 24);
    EXPECT_EQ(required->sizeHint(), QSize(100, 22));
    qvtest::saveScreenshot(host.grab().toImage(), QStringLiteral("star-rating-modes"));
}
