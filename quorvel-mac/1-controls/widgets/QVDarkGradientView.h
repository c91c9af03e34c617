#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// A darker bar: a grey gradient lightening upwards over a mid-grey bottom line.
class QVDarkGradientView : public QWidget
{
    Q_OBJECT
public:
    explicit QVDarkGradientView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
