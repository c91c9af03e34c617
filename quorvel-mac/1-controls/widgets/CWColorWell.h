#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>

class CWColorGridView;
class CWColorGridViewDefaultDelegate;
class CWColorWellDelegate;
class QColorDialog;
class QMimeData;

// The colour-picking control: a swatch on the left that opens a grid of preset colours, and
// a button on the right that opens the application's one colour dialog. Colours can also be
// dragged out of the well and dropped onto it.
//
// Every colour the user picks arrives through setColor() and emits `action` once; owners that
// show a stored colour use setInitialColour(), which emits nothing.
class CWColorWell : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    static constexpr QRectF controlColorSwatchFrame{0, 0, 47, 18};
    static constexpr QRectF controlButtonFrame{47, 0, 18, 18};

    explicit CWColorWell(QWidget* parent = nullptr);
    ~CWColorWell() override;

    QColor color() const { return m_color; }
    void setColor(const QColor& colour);
    void setInitialColour(const QColor& colour);

    // The palette source; null falls back to the built-in palette. Not owned.
    CWColorWellDelegate* delegate() const { return m_delegate; }
    void setDelegate(CWColorWellDelegate* delegate) { m_delegate = delegate; }
    CWColorGridViewDefaultDelegate* defaultDelegate() const { return m_defaultDelegate.get(); }
    CWColorWellDelegate* effectiveDelegate() const;

    // Kept for the owners that ask for it; a click acts once on release either way.
    bool useGestureRecognizer() const { return m_useGestureRecognizer; }
    void setUseGestureRecognizer(bool use) { m_useGestureRecognizer = use; }

    // The grid, made on the first click on the swatch; null before.
    CWColorGridView* colorGridView() const;
    bool isGridShown() const;
    // The application's colour dialog, null until a well first opened it.
    static QColorDialog* sharedColorPanel();
    bool isColorPanelTarget() const;
    bool isUpdatingColorPanel() const { return m_isUpdatingColorPanel; }

    // The colour dialog's pick; ignored while the well itself pushes its colour there.
    void handleColorPanelColorSelectionAction(const QColor& colour);

    bool shouldDrawMouseOverIndicator() const { return m_shouldDrawMouseOverIndicator; }
    bool shouldDrawDarkerButtonRegion() const { return m_shouldDrawDarkerButtonRegion; }
    bool shouldDrawButtonRegionWithSelectedColor() const
    {
        return m_shouldDrawButtonRegionWithSelectedColor;
    }
    // The drop band: a colour is being dragged over the well.
    bool shouldDrawFocusRing() const { return m_shouldDrawFocusRing; }

    // One device pixel, the width of the border and separator.
    double strokeWidth() const;
    QSize sizeHint() const override { return {65, 18}; }
    QSize minimumSizeHint() const override { return {65, 18}; }

    // Whether a drag from `source` carrying `data` may drop here: it must hold a colour and
    // not come from this well.
    bool acceptsDrop(const QMimeData* data, const QObject* source) const;

    // Tool tips of the two regions.
    static QString swatchToolTip();
    static QString buttonToolTip();

signals:
    // A colour was picked (grid, dialog or drop, or setColor in code).
    void action(const QColor& colour);
    // Only through setColor: setInitialColour emits nothing.
    void colorChanged(const QColor& colour);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void storeColour(const QColor& colour);
    void pushColourToPanel();
    void closeGrid();
    void handleMouseUpInColorRect();
    void handleMouseUpInButtonRect();
    void colorPanelClosed();
    void updateHover(QPointF point);
    void startDrag();

    QColor m_color;
    CWColorWellDelegate* m_delegate = nullptr;
    std::unique_ptr<CWColorGridViewDefaultDelegate> m_defaultDelegate;
    QPointer<CWColorGridView> m_colorGridView;
    bool m_useGestureRecognizer = false;
    bool m_shouldDrawMouseOverIndicator = false;
    bool m_shouldDrawDarkerButtonRegion = false;
    bool m_shouldDrawButtonRegionWithSelectedColor = false;
    bool m_shouldDrawFocusRing = false;
    bool m_isUpdatingColorPanel = false;
    bool m_isDraggingOut = false;
    bool m_pressed = false;
    QPointF m_pressPosition;
};
