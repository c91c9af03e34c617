#pragma once

#include "foundation/NotificationCenter.h"

#include <QtGui/QColor>
#include <QtWidgets/QScrollArea>

// The framed scroll area of note items on layouts: an optional fill and rounded border, and
// a focus ring while keyboard focus is inside its document view (the text it scrolls).
class QVBorderedScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit QVBorderedScrollView(QWidget* parent = nullptr);
    ~QVBorderedScrollView() override;

    QColor borderColour() const { return m_borderColour; }
    void setBorderColour(const QColor& colour);
    QColor fillColour() const { return m_fillColour; }
    void setFillColour(const QColor& colour);
    bool isDrawingStroke() const { return m_isDrawingStroke; }
    void setIsDrawingStroke(bool drawing);
    bool isDrawingFill() const { return m_isDrawingFill; }
    void setIsDrawingFill(bool drawing);
    bool showBorders() const { return m_showBorders; }
    void setShowBorders(bool show);
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    // True while focus is in the current document view: the ring lasts as long as the focus,
    // not until the next repaint, and follows a document view set later.
    bool textViewHasFocus() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void focusMoved();

    QColor m_borderColour;
    QColor m_fillColour;
    bool m_isDrawingStroke = false;
    bool m_isDrawingFill = false;
    bool m_showBorders = false;
    double m_strokeWidth = 1;
    double m_cornerRadius = 0;
    bool m_ringShown = false;
};
