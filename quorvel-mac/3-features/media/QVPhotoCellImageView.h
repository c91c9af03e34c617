#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// What a photo's image view asks of the view that holds it.
class QVPhotoCellImageViewDelegate
{
public:
    virtual ~QVPhotoCellImageViewDelegate() = default;
    virtual void didTapQuickLook(QWidget* sender) = 0;
};

// The image of one photo in a photo cell: drawn scaled down to fit (never enlarged), centred.
// Its tools fade in while the pointer is over it and out when it leaves; a click gives it the
// keyboard focus, and Space then asks for Quick Look. It takes no drops: files dropped on a
// photo go to the row around it.
class QVPhotoCellImageView : public QWidget
{
    Q_OBJECT
public:
    explicit QVPhotoCellImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    // The tools shown on hover; they start fully transparent.
    void setToolsBox(QWidget* tools);
    QWidget* toolsBox() const { return m_tools; }
    // The opacity the tools are fading towards (0 hidden, 1 shown).
    double toolsTargetOpacity() const { return m_toolsTarget; }

    void setImageViewDelegate(QVPhotoCellImageViewDelegate* delegate) { m_delegate = delegate; }
    QVPhotoCellImageViewDelegate* imageViewDelegate() const { return m_delegate; }
    void didTapQuickLook(QWidget* sender);

    // Where the image is drawn inside the view.
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fadeTools(double opacity);
    void placeTools();

    QImage m_image;
    QPointer<QWidget> m_tools;
    QGraphicsOpacityEffect* m_toolsOpacity = nullptr;
    QPropertyAnimation* m_toolsFade = nullptr;
    double m_toolsTarget = 0.0;
    QVPhotoCellImageViewDelegate* m_delegate = nullptr;
};
