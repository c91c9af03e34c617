#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// A bar with a vertical gradient, under search bars and editor strips, with an optional
// grid-coloured border line at the bottom or top and a soft shadow at the bottom.
class QVGradientView : public QWidget
{
    Q_OBJECT
public:
    explicit QVGradientView(QWidget* parent = nullptr);

    QColor startColour() const { return m_startColour; }
    void setStartColour(const QColor& colour);
    QColor endColour() const { return m_endColour; }
    void setEndColour(const QColor& colour);
    bool showBottomBorder() const { return m_showBottomBorder; }
    void setShowBottomBorder(bool show);
    bool showTopBorder() const { return m_showTopBorder; }
    void setShowTopBorder(bool show);
    bool showBottomShadow() const { return m_showBottomShadow; }
    void setShowBottomShadow(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The start colour is at the bottom, the end colour at the top.
    QColor m_startColour;
    QColor m_endColour;
    bool m_showBottomBorder = true;
    bool m_showTopBorder = false;
    bool m_showBottomShadow = false;
};
