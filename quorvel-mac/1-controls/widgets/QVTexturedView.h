#pragma once

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// A plain or patterned background whose pattern lines up with the top edge.
class QVTexturedView : public QWidget
{
    Q_OBJECT
public:
    explicit QVTexturedView(QWidget* parent = nullptr);

    QColor customBackgroundColour() const { return m_customBackgroundColour; }
    void setCustomBackgroundColour(const QColor& colour);
    // A pattern brush that repeats from the top edge; null for a plain colour.
    QPixmap pattern() const { return m_pattern; }
    void setPattern(const QPixmap& pattern);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_customBackgroundColour;
    QPixmap m_pattern;
};
