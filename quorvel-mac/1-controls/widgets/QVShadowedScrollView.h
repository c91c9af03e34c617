#pragma once

#include <QtWidgets/QWidget>

// A white page with a soft shadow under it, 10 points in from the sides, 15 from the top and
// 25 from the bottom: the page behind print and label previews.
class QVShadowedScrollView : public QWidget
{
    Q_OBJECT
public:
    explicit QVShadowedScrollView(QWidget* parent = nullptr);

    // The white page's rectangle in a view of `size`.
    static QRect pageRect(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};
