#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

// An image that acts on a double click only; single clicks do nothing and are not passed on.
class QVDoubleClickImageView : public QLabel
{
    Q_OBJECT
public:
    explicit QVDoubleClickImageView(QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
