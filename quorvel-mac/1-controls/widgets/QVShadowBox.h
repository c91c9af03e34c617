#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// A shadow that fades downwards from a dark top edge.
class QVShadowBox : public QWidget
{
    Q_OBJECT
public:
    explicit QVShadowBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
