#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <array>

// A framed panel drawn from nine pictures: the corners at their natural size, the edges and
// the centre stretched between them. Without the pictures it draws a plain rounded frame.
class QVTexturedBox : public QWidget
{
    Q_OBJECT
public:
    enum Part
    {
        TopLeft,
        TopCenter,
        TopRight,
        LeftFill,
        CenterFill,
        RightFill,
        BottomLeft,
        BottomCenter,
        BottomRight,
        PartCount
    };

    explicit QVTexturedBox(QWidget* parent = nullptr);

    QImage image(Part part) const { return m_images[part]; }
    void setImage(Part part, const QImage& image);
    // The bundle names of the nine pictures, in Part order.
    static const std::array<const char*, PartCount>& imageNames();
    // Whether all nine pictures are present.
    bool hasAllImages() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QImage, PartCount> m_images;
};
