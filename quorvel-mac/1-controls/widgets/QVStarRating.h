#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "widgets/QVStarRatingProtocol.h"

#include <functional>

class QPainter;
class QVStarRating;

// A row of star images of which the first `rating` are highlighted: the value of a rating
// field. It never stores a value: a change made with the mouse (on release) or the keyboard
// is told to the delegate or the return block, which stores it.
//
// Display modes: 0 whole stars (2.3 shows three), 1 half stars (2.3 shows two and a half,
// 2.7 three, with a threshold of 0.6), 2 the exact fraction. Mouse and keys change the
// rating only while `isEditable()`; otherwise presses go to the parent and keys to the
// delegate.
class QVStarRating : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(float rating READ rating WRITE setRating RESET resetRating)
public:
    using ReturnBlock = std::function<void(float rating)>;

    explicit QVStarRating(QWidget* parent = nullptr);
    ~QVStarRating() override;

    // Stored as given, neither rounded nor clamped.
    float rating() const { return m_rating; }
    void setRating(float rating);
    void resetRating() { setRating(0); }
    qint64 maxRating() const { return m_maxRating; }
    void setMaxRating(qint64 maxRating);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    // Required and still 0: every star shows the required image.
    bool isRequired() const { return m_required; }
    void setRequired(bool required);

    QImage starImage() const { return m_starImage; }
    void setStarImage(const QImage& image);
    QImage starHighlightedImage() const { return m_starHighlightedImage; }
    void setStarHighlightedImage(const QImage& image);
    QImage starRequiredImage() const { return m_starRequiredImage; }
    void setStarRequiredImage(const QImage& image);
    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage& image);
    // Invalid: no fill.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& colour);
    double horizontalMargin() const { return m_horizontalMargin; }
    void setHorizontalMargin(double margin);
    unsigned displayMode() const { return m_displayMode; }
    void setDisplayMode(unsigned mode);
    float halfStarThreshold() const { return m_halfStarThreshold; }
    void setHalfStarThreshold(float threshold) { m_halfStarThreshold = threshold; }
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString& name) { m_fieldName = name; }

    // At most one of the two is set: setting one clears the other. The delegate is not owned
    // and must outlive the control or be cleared first.
    QVStarRatingProtocol* delegate() const { return m_delegate; }
    void setDelegate(QVStarRatingProtocol* delegate);
    const ReturnBlock& returnBlock() const { return m_returnBlock; }
    void setReturnBlock(ReturnBlock block);

    // Top-left corner of star `position` (from 0), sized by the highlighted or the plain
    // image, or the required one while required and empty.
    QPointF pointOfStarAtPosition(qint64 position, bool highlighted) const;
    // The rating a click at `point` gives; only its x counts.
    float starsForPoint(const QPointF& point) const;
    // The width of the highlighted part of a partial star (fraction f of star with width w)
    // in this mode; 0 draws the whole star.
    double clipWidthForFraction(double fraction, double width) const;

    // Everything the stars' picture depends on, so a host can paint stars without a widget
    // (a layout on paper, a canvas before the control is made) exactly as the control does.
    struct StarsLook
    {
        float rating = 0;
        qint64 maxRating = 5;
        bool required = false;
        QImage starImage;
        QImage starHighlightedImage;
        QImage starRequiredImage;
        QImage backgroundImage;
        QColor backgroundColor;
        double horizontalMargin = 10.0;
        unsigned displayMode = 0;
        float halfStarThreshold = 0.6f;
    };
    StarsLook starsLook() const;
    // Paints the stars of `look` into `rect` of the painter (the focus ring is the widget's).
    static void paintStars(QPainter& painter, const QRectF& rect, const StarsLook& look);
    // Top-left corner of star `position` inside `rect`.
    static QPointF pointOfStar(const StarsLook& look, const QRectF& rect, qint64 position, bool highlighted);
    static double clipWidthForFraction(const StarsLook& look, double fraction, double width);

    // "3, Quality": what assistive technology reads.
    QString accessibilityLabel() const;

    // The bundle image `name` ("rating-off", "rating-on", "rating-required"), or a star drawn
    // in code when the bundle has none.
    static QImage standardImage(const QString& name);

    QSize sizeHint() const override;

signals:
    // A rating changed from the keyboard, as text to be read out ("3", "2.5"). Assistive
    // technology also gets a value-change event.
    void announcementRequested(const QString& text);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSizeF imageSize(const QImage& image) const;
    void tellDelegate();
    void announce();
    void passKeyOn(QKeyEvent* event);
    void changeFromKeyboard(float rating);

    float m_rating = 0;
    qint64 m_maxRating = 5;
    bool m_editable = false;
    bool m_required = false;
    QImage m_starImage;
    QImage m_starHighlightedImage;
    QImage m_starRequiredImage;
    QImage m_backgroundImage;
    QColor m_backgroundColor;
    double m_horizontalMargin = 10.0;
    unsigned m_displayMode = 0;
    float m_halfStarThreshold = 0.6f;
    QString m_fieldName;
    QVStarRatingProtocol* m_delegate = nullptr;
    ReturnBlock m_returnBlock;
    bool m_tracking = false;
};
