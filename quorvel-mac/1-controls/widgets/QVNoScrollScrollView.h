#pragma once

#include <QtWidgets/QScrollArea>

// A scroll area that never scrolls by wheel: every wheel turn goes to the view around it.
class QVNoScrollScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit QVNoScrollScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
