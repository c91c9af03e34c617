#pragma once

#include <QtWidgets/QScrollArea>

// A scroll area inside a taller scrolling page: it scrolls as usual, and a wheel turn with a
// vertical part also goes on to the page around it.
class QVNoVerticalScrollScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit QVNoVerticalScrollScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
