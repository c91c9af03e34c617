/*
 * Declares a plain widget that paints itself in a single background colour, which callers can read
 * and replace; setting it schedules a repaint.
 */
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// The dark form of the textured background.
class QVDarkTexturedView : public QWidget
{
    Q_OBJECT
public:
    explicit QVDarkTexturedView(QWidget* parent = nullptr);

    QColor customBackgroundColour() const { return m_customBackgroundColour; }
    void setCustomBackgroundColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_customBackgroundColour;
};
