#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QProxyStyle>

#include <array>

class QPainter;
class QPalette;

// The program's flat look of tab bars: the bar and the unselected tabs take the window's
// background colours, thin grid-coloured lines separate the tabs, and the selected tab is
// filled with the accent colour and titled in bold. Every QVTabBar draws through one of these;
// its drawing operations are also public so they can be checked without a bar.
//
// Colours come from the palette: window (window background), base (control background), mid
// (grid lines), highlight (accent), highlightedText and windowText (titles), light (hover of
// the overflow button).
class QVTabStyle : public QProxyStyle
{
    Q_OBJECT
public:
    QVTabStyle();

    // The style's name, under which tab bars know it.
    static QString name() { return QStringLiteral("Aqua"); }
    // Titles are bold at 12 points as the desktop counts them (one point a pixel at 100 %).
    static constexpr int titlePixelSize = 12;
    QString styleName() const { return name(); }

    // The close-button images: 0 standard, 1 mouse over, 2 pressed; 3 to 5 the same for a tab
    // marked edited. Any other type gives the standard image.
    enum CloseImageType
    {
        CloseStandard = 0,
        CloseOver = 1,
        ClosePressed = 2,
        CloseDirty = 3,
        CloseDirtyOver = 4,
        CloseDirtyPressed = 5,
    };
    QPixmap closeButtonImageOfType(int type) const;

    // Tabs start at the bar's left edge and top.
    static int leftMarginForTabBarView() { return 0; }
    static int rightMarginForTabBarView() { return 0; }
    static int topMarginForTabBarView() { return 0; }

    // The bar's background: the rectangle less its bottom row.
    static void drawBezelOfTabBarView(QPainter* painter, const QRect& rect, const QPalette& palette);
    // One tab's background with its right separator (none for the overflow button) and bottom
    // line. The selected tab is filled up to one row above its bottom edge and its bottom line
    // is one point shorter than the tab.
    static void drawBezelOfTabCell(QPainter* painter, const QRect& frame, bool selected,
                                   bool mouseOver, bool isOverflowButton, const QPalette& palette);
    // The overflow button: highlighted only while the last tab is hovered, not selected and not
    // being dragged.
    static void drawBezelOfOverflowButton(QPainter* painter, const QRect& rect, bool lastTabSliding,
                                          bool lastTabSelected, bool mouseOverLastTab,
                                          const QPalette& palette);
    // The title: bold 12 points, centred, cut at the end with an ellipsis.
    static void drawTitleOfTabCell(QPainter* painter, const QRect& frame, const QString& title,
                                   bool selected, const QPalette& palette);
    static QRect titleRectForFrame(const QRect& frame);
    // The part of a tab's frame its title is centred in: clear of the buttons shown at its
    // sides, given as the width each takes from the tab's edge (0: none).
    static QRect labelFrameForTab(const QRect& tabRect, int leftButtonWidth, int rightButtonWidth);

    // QStyle
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    // The scroll arrows of an overflowing QVTabBar stay left of its add-tab button.
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;

private:
    void loadImages();
    std::array<QPixmap, 6> m_closeImages;
};
