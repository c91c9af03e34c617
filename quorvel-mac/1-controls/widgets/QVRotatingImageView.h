#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// An image that can turn about its centre without end (the sync spinner).
class QVRotatingImageView : public QWidget
{
    Q_OBJECT
public:
    explicit QVRotatingImageView(QWidget* parent = nullptr);

    void setPixmap(const QPixmap& pixmap);
    // One full turn clockwise per `secondsPerTurn`, repeated until stopAnimations().
    void spinClockwise(double secondsPerTurn);
    void stopAnimations();
    bool isTurning() const;
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QVariantAnimation* m_animation = nullptr;
    double m_angle = 0;
};
