#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// A view that draws nothing, so whatever lies behind it shows.
class QVTransparentView : public QWidget
{
    Q_OBJECT
public:
    explicit QVTransparentView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
