#pragma once

#include "SGTableGridCell.h"
#include "SGTableGridEditable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

// A rating (or other level) shown as a row of marks; a drag across it sets the value. The value
// is a number between `minimumValue` and `maximumValue`.
class SGLevelIndicatorCell : public SGTableGridCell, public SGTableGridEditable
{
public:
    enum class Style { Relevancy, ContinuousCapacity, DiscreteCapacity, Rating };
    // Receives the value chosen by the mouse, as a double in a QVariant.
    using Action = std::function<void(const QVariant& value)>;

    explicit SGLevelIndicatorCell(Style style = Style::Rating);

    bool implementsEditOnFirstClick() const override { return true; }
    bool editOnFirstClick() const override { return false; }

    Style style() const { return m_style; }
    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    void setMinimumValue(double v) { m_minimum = v; }
    void setMaximumValue(double v) { m_maximum = v; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    Qt::LayoutDirection writingDirection() const { return m_direction; }
    void setWritingDirection(Qt::LayoutDirection d) { m_direction = d; }
    void setAction(Action action) { m_action = std::move(action); }
    bool hasAction() const { return bool(m_action); }
    QWidget* controlView() const { return m_controlView.data(); }

    double doubleValue() const;

    using SGTableGridCell::drawWithFrame;
    void drawWithFrame(QPainter* painter, const QRectF& frame, QWidget* view) override;
    // Where the marks are drawn for a cell frame.
    QRectF drawingRectForBounds(const QRectF& frame) const;

    // Mouse tracking: the view and the cell frame of the current drag. One tracking frame is
    // shared by all rating cells, since only one drag runs at a time.
    bool startTrackingAt(const QPointF& point, QWidget* view, const QRectF& frame);
    bool continueTracking(const QPointF& last, const QPointF& point, QWidget* view);
    void stopTracking(const QPointF& last, const QPointF& point, QWidget* view, bool mouseIsUp);
    // Sets the value for a point in the tracking frame's coordinates and sends it to the action.
    void updateValueForPoint(const QPointF& point);

    static QRectF trackingFrame();
    static void setTrackingFrame(const QRectF& frame);

private:
    Style m_style;
    double m_minimum = 0.0;
    double m_maximum = 5.0;
    bool m_editable = true;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    Action m_action;
    QPointer<QWidget> m_controlView;
};
