#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QVFormLayout;

// The labels of a sheet drawn on the preview's paper: rounded rectangles or ovals, each with
// the number of the record that would print on it. Its scale is fixed when it is made.
class QVLabelView : public QWidget
{
    Q_OBJECT
public:
    struct Cell
    {
        QRectF rect;
        int number = 0;
    };

    QVLabelView(std::shared_ptr<QVFormLayout> layout, double unitsToPoints, const QRect& frame,
                QWidget* parent = nullptr);

    std::shared_ptr<QVFormLayout> labelLayout() const { return m_layout; }
    double unitsToPointsConversionFactor() const { return m_factor; }
    bool drawsOvals() const;
    // Every label as drawn, in this view's coordinates, row by row.
    QList<Cell> cells() const;
    // The size of the numbers' font.
    double numberPointSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QVFormLayout> m_layout;
    double m_factor = 72;
};

// A miniature of a layout's label sheet: the paper scaled into the view and centred, with a
// QVLabelView on it. Callers set the layout and ask for a redraw; a resize rebuilds the sheet.
class QVLabelPreview : public QWidget
{
    Q_OBJECT
public:
    explicit QVLabelPreview(QWidget* parent = nullptr);

    std::shared_ptr<QVFormLayout> labelLayout() const { return m_layout; }
    // Shows another layout (or none); the sheet is made again at the next drawing.
    void setLabelLayout(std::shared_ptr<QVFormLayout> layout);
    QVLabelView* labelView() const { return m_labelView; }

    // The paper's rectangle in the view, at the smaller of the two scales and centred along
    // the other side.
    QRectF scaledPaperRect() const;
    // The white paper as drawn: the rectangle made whole and inset by 4 points; none while the
    // layout has no label width or height.
    std::optional<QRectF> drawnPaperRect() const;
    // Makes the sheet view now when there is paper to put it on (drawing does it otherwise).
    QVLabelView* ensureLabelView();

    QSize sizeHint() const override { return QSize(220, 280); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVLabelView* renderLabelPreviewIntoFrame(const QRect& frame);

    std::shared_ptr<QVFormLayout> m_layout;
    QPointer<QVLabelView> m_labelView;
};
