#pragma once

#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVComboBoxCell.h"
#include "widgets/QVControlSupport.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>

class QVCaseComboBoxCell;

// The editable combo box of pick lists on layouts: it draws the layout item's fill, border
// and baseline guide over a flat combo box, completes typed text against its items ignoring
// case, ignores clicks while it has no items, and announces keyboard focus.
class QVComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit QVComboBox(QWidget* parent = nullptr);

    // Not owned; the owner clears it before it goes away.
    QVControlDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVControlDelegate* delegate) { m_delegate = delegate; }
    QWidget* handlesView() const { return m_handlesView; }
    void setHandlesView(QWidget* view) { m_handlesView = view; }

    const LayoutDrawingProperties& drawingProperties() const { return m_properties; }
    const QVComboBoxCell& cell() const { return m_cell; }
    QVCaseComboBoxCell* completion() const { return m_completion; }

    void setBorderColour(const QColor& colour);
    void setFillColour(const QColor& colour);
    void setIsDrawingStroke(bool drawing);
    void setIsDrawingFill(bool drawing);
    void setStrokeWidth(std::optional<double> width);
    void setIsDrawingBaseline(bool drawing);
    // These two also reach the drawing, so a layout item's corner radius and a new baseline
    // show as they do on text fields.
    void setBorderCornerRadius(std::optional<double> radius);
    void setBaseline(double baseline);
    void setIsPrinting(bool printing) { m_properties.isPrinting = printing; }
    // Computed for the current font unless set; also stored in the control.
    double baseline();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Whether a press in the text area goes to the combo box instead of the text.
    virtual bool redirectsTextPresses() const { return count() == 0; }
    // Click focus only while presses are taken; call when `redirectsTextPresses` changes.
    void updateClickFocus();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeLineEdit();
    void clearLineEditBackground();

    LayoutDrawingProperties m_properties;
    QVComboBoxCell m_cell;
    QVCaseComboBoxCell* m_completion = nullptr;
    QPointer<QWidget> m_handlesView;
    QVControlDelegate* m_delegate = nullptr;
};
