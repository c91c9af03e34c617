/*
 * Draws a row of stars for a rating and lets the user change it by mouse or keyboard. The drawing
 * and geometry work on a StarsLook, a snapshot of the settings, so the widget and a host without
 * one get the same picture. Mouse positions are turned into a rating by the same star corners that
 * painting uses. The mouse shows a new rating while the button is down and reports it on release,
 * whereas a key press reports at once; both go through tellDelegate. Setting the rating from code
 * only repaints.
 */
#include "widgets/QVStarRating.h"

#include "foundation/Bundle.h"

#include <QtCore/QtMath>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

void installStarRatingAccessibility(); // QVStarRating+Accessibility.cpp

QVStarRating::QVStarRating(QWidget* parent) : QWidget(parent)
{
    // Must be in place before a screen reader asks for this control's interface; repeated calls do
    // nothing.
    installStarRatingAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QVStarRating::~QVStarRating() = default;

void QVStarRating::setRating(float rating)
{
    m_rating = rating;
    update();
}

void QVStarRating::setMaxRating(qint64 maxRating)
{
    m_maxRating = maxRating;
    // The size hint grows with the number of stars, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void QVStarRating::setRequired(bool required)
{
    m_required = required;
    update();
}

void QVStarRating::setStarImage(const QImage& image)
{
    m_starImage = image;
    updateGeometry();
    update();
}

void QVStarRating::setStarHighlightedImage(const QImage& image)
{
    m_starHighlightedImage = image;
    update();
}

void QVStarRating::setStarRequiredImage(const QImage& image)
{
    m_starRequiredImage = image;
    update();
}

void QVStarRating::setBackgroundImage(const QImage& image)
{
    m_backgroundImage = image;
    update();
}

void QVStarRating::setBackgroundColor(const QColor& colour)
{
    m_backgroundColor = colour;
    update();
}

void QVStarRating::setHorizontalMargin(double margin)
{
    m_horizontalMargin = margin;
    update();
}

void QVStarRating::setDisplayMode(unsigned mode)
{
    m_displayMode = mode;
    update();
}

void QVStarRating::setDelegate(QVStarRatingProtocol* delegate)
{
    m_delegate = delegate;
    // Passing a null delegate clears the block as well, so set the block after it.
    m_returnBlock = nullptr;
}

void QVStarRating::setReturnBlock(ReturnBlock block)
{
    m_returnBlock = std::move(block);
    m_delegate = nullptr;
}

QSizeF QVStarRating::imageSize(const QImage& image) const
{
    // The size is in points, not pixels: a 32-pixel image with a device pixel ratio of 2 counts as
    // 16.
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

QVStarRating::StarsLook QVStarRating::starsLook() const
{
    StarsLook look;
    look.rating = m_rating;
    look.maxRating = m_maxRating;
    look.required = m_required;
    look.starImage = m_starImage;
    look.starHighlightedImage = m_starHighlightedImage;
    look.starRequiredImage = m_starRequiredImage;
    look.backgroundImage = m_backgroundImage;
    look.backgroundColor = m_backgroundColor;
    look.horizontalMargin = m_horizontalMargin;
    look.displayMode = m_displayMode;
    look.halfStarThreshold = m_halfStarThreshold;
    return look;
}

namespace {

QSizeF starRatingImageSize(const QImage& image)
{
    return image.isNull() ? QSizeF() : image.deviceIndependentSize();
}

} // namespace

// Stars stand side by side from the margin on, centred vertically. With margin 10, five stars 16
// wide and no gap, they start at 10, 26, 42, 58 and 74.
QPointF QVStarRating::pointOfStar(const StarsLook& look, const QRectF& rect, qint64 position, bool highlighted)
{
    QSizeF size = starRatingImageSize(highlighted ? look.starHighlightedImage : look.starImage);
    if (look.required && look.rating == 0)
        size = starRatingImageSize(look.starRequiredImage);
    double gap = 0;
    // A single star has no gap, and the division would be by zero.
    if (look.maxRating >= 2) {
        gap = std::trunc((std::trunc(look.horizontalMargin) - double(look.maxRating) * size.width()) /
                         double(look.maxRating - 1));
        // A negative gap would make the stars overlap. Margin 10 with five stars 16 wide gives (10
        // - 80) / 4, cut to -17, so the gap becomes 0.
        gap = std::max(gap, 0.0);
    }
    const double x = look.horizontalMargin + double(position) * size.width() + double(position) * gap;
    const double y = (rect.height() - size.height()) * 0.5;
    return {rect.x() + x, rect.y() + y};
}

QPointF QVStarRating::pointOfStarAtPosition(qint64 position, bool highlighted) const
{
    return pointOfStar(starsLook(), QRectF(0, 0, width(), height()), position, highlighted);
}

// Counts the stars whose left edge lies strictly left of the point. With stars at 10, 26, 42 and
// so on, x = 30 gives 2, and a click at 10 or further left gives 0, which is how the mouse clears
// a rating.
float QVStarRating::starsForPoint(const QPointF& point) const
{
    if (m_maxRating < 1)
        return 0;
    const double width = imageSize(m_starImage).width();
    float stars = 0;
    for (qint64 i = 0; i < m_maxRating; ++i) {
        const QPointF origin = pointOfStarAtPosition(i, false);
        if (!(point.x() > origin.x()))
            continue;
        // Stars passed completely have a fraction of 1 or more and count whole. For x = 30 and
        // 16-wide stars the fractions are 1.25 and 0.25, which gives 1.5 with the threshold of
        // 0.6.
        if (m_displayMode == 1 && width > 0) {
            const double fraction = (point.x() - origin.x()) / width;
            stars += fraction < m_halfStarThreshold ? 0.5f : 1.0f;
        } else {
            stars += 1;
        }
    }
    return stars;
}

// For a star 16 wide, a fraction of 0.3 gives 4.8 in mode 2 and 8 in mode 1. A fraction of 0.7 in
// mode 1 gives 0, meaning no clipping.
double QVStarRating::clipWidthForFraction(const StarsLook& look, double fraction, double width)
{
    switch (look.displayMode) {
    case 2:
        return fraction * width;
    case 1:
        return fraction < look.halfStarThreshold ? 0.5 * width : 0;
    default:
        return 0;
    }
}

double QVStarRating::clipWidthForFraction(double fraction, double width) const
{
    return clipWidthForFraction(starsLook(), fraction, width);
}

// Five stars of 16 by 16 with margin 10 ask for 100 by 22. A negative maximum counts as no stars.
QSize QVStarRating::sizeHint() const
{
    const QSizeF star = imageSize(m_starImage);
    const double stars = double(std::max<qint64>(m_maxRating, 0)) * star.width();
    return QSize(int(std::ceil(2 * m_horizontalMargin + stars)),
                 std::max(22, int(std::ceil(star.height())) + 6));
}

// Paints from back to front: colour, background image, then for each star the base image with the
// highlighted one over it.
void QVStarRating::paintStars(QPainter& painter, const QRectF& rect, const StarsLook& look)
{
    if (look.backgroundColor.isValid())
        painter.fillRect(rect, look.backgroundColor);
    if (!look.backgroundImage.isNull())
        painter.drawImage(rect, look.backgroundImage);

    const bool showRequired = look.required && look.rating == 0;
    const QImage& base = showRequired ? look.starRequiredImage : look.starImage;
    const QSizeF highlightedSize = starRatingImageSize(look.starHighlightedImage);
    for (qint64 i = 0; i < look.maxRating; ++i) {
        const QPointF origin = pointOfStar(look, rect, i, true);
        if (!base.isNull())
            painter.drawImage(QRectF(origin, starRatingImageSize(base)), base);
        // For a rating of 2.3, stars 0 and 1 are highlighted whole, star 2 goes through the
        // partial case below, and stars 3 and 4 keep only the base image.
        if (!(look.rating > float(i)) || look.starHighlightedImage.isNull())
            continue;
        // The clip belongs to this star alone; left in place it would cut off the stars drawn
        // after it.
        painter.save();
        if (look.rating < float(i + 1)) {
            const double clip =
                clipWidthForFraction(look, double(look.rating) - double(i), highlightedSize.width());
            // A width of 0 leaves the clip unset and the whole star is drawn, which is how mode 0
            // shows 2.3 as three stars.
            if (clip > 0) {
                const QPointF plain = pointOfStar(look, rect, i, false);
                painter.setClipRect(QRectF(plain.x(), plain.y(), clip, highlightedSize.height()));
            }
        }
        painter.drawImage(QRectF(origin, highlightedSize), look.starHighlightedImage);
        painter.restore();
    }
}

void QVStarRating::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStars(painter, QRectF(rect()), starsLook());

    if (hasFocus()) {
        QColor band = palette().color(QPalette::Highlight);
        band.setAlphaF(0.6f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(band, 2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by 1 so that the 2-wide line stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
}

void QVStarRating::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_editable) {
        // An ignored mouse event travels on to the parent widget.
        event->ignore();
        return;
    }
    m_tracking = true;
    // Only a preview: nobody is told until the button is released.
    setRating(starsForPoint(event->position()));
}

void QVStarRating::mouseMoveEvent(QMouseEvent* event)
{
    // A drag counts only if it began with an accepted press on this control.
    if (!m_tracking || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    setRating(starsForPoint(event->position()));
}

void QVStarRating::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_tracking) {
        event->ignore();
        return;
    }
    m_tracking = false;
    // Asked again because the control may have become read-only during the drag. The delegate is
    // told even when the rating ends where it began.
    if (m_editable)
        tellDelegate();
}

bool QVStarRating::event(QEvent* event)
{
    // Qt moves the focus on Tab before keyPressEvent would see the key, to the next widget of
    // the window's own chain. The delegate, which knows the order of its host's items, is
    // asked first; without one (or when it declines) Qt's order stands.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Shift is allowed, since Shift+Tab arrives as Backtab. This runs for read-only controls
        // too.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && m_delegate &&
            m_delegate->interpretKeyEvents(this, key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void QVStarRating::keyPressEvent(QKeyEvent* event)
{
    // Only an editable control takes keys: a read-only rating must not change from the
    // keyboard, so every key goes to the delegate instead.
    if (!m_editable) {
        passKeyOn(event);
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isDigit() && text.at(0).digitValue() >= 0) {
        const qint64 digit = text.at(0).digitValue();
        // With five stars, 9 becomes 5, and 0 clears the rating.
        changeFromKeyboard(float(std::clamp<qint64>(digit, 0, std::max<qint64>(m_maxRating, 0))));
        // The delegate sees the digit after it has been told of the new rating. Its answer does
        // not matter here: accept undoes the ignore that passKeyOn may have set, so the parent
        // does not handle the digit as well.
        passKeyOn(event);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier) {
        // At 0, as at the maximum for the right arrow, the key is used up without a change or a
        // report.
        if (m_rating > 0)
            changeFromKeyboard(m_rating - 1);
        return;
    }
    if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier) {
        if (m_rating < float(m_maxRating))
            changeFromKeyboard(m_rating + 1);
        return;
    }
    passKeyOn(event);
}

// The rating is set first because the two calls after it read it from the member.
void QVStarRating::changeFromKeyboard(float rating)
{
    setRating(rating);
    announce();
    tellDelegate();
}

// A key that the delegate declines, or that finds no delegate, is ignored and so reaches the
// parent widget.
void QVStarRating::passKeyOn(QKeyEvent* event)
{
    if (m_delegate && m_delegate->interpretKeyEvents(this, event)) {
        event->accept();
        return;
    }
    event->ignore();
}

void QVStarRating::tellDelegate()
{
    // Copied first, so a handler that sets the rating again does not alter the value being
    // reported.
    const float rating = m_rating;
    if (m_delegate)
        m_delegate->starsSelectionChanged(this, rating);
    if (m_returnBlock)
        m_returnBlock(rating);
}

void QVStarRating::announce()
{
    // Qt has no announcement event; a value change makes screen readers read the new value.
    QAccessibleValueChangeEvent event(this, QVariant(double(m_rating)));
    QAccessible::updateAccessibility(&event);
    emit announcementRequested(QString::number(double(m_rating)));
}

QString QVStarRating::accessibilityLabel() const
{
    // Both values go into one arg call, so a field name containing "%1" is kept as it is.
    return QStringLiteral("%1, %2").arg(QString::number(double(m_rating)), m_fieldName);
}

QImage QVStarRating::standardImage(const QString& name)
{
    const QImage bundled = qv::Bundle::imageNamed(name);
    if (!bundled.isNull())
        return bundled;
    const qreal side = 16;
    QImage image(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that the drawing below is in points: 32 pixels become a
    // side of 16.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainterPath star;
    // Ten corners, 36 degrees apart and starting at the top, alternate between radius 7.52 and
    // 3.2, which makes five points.
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? side * 0.47 : side * 0.2;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        // The centre sits half a point low because the star reaches further up than down: it spans
        // about 0.98 to 14.58 of the 16.
        const QPointF p(side / 2 + radius * std::cos(angle),
                        side / 2 + 0.5 + radius * std::sin(angle));
        i == 0 ? star.moveTo(p) : star.lineTo(p);
    }
    star.closeSubpath();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("rating-on")) {
        painter.setPen(QPen(QColor(196, 140, 0), 0.8));
        painter.setBrush(QColor(255, 190, 20));
    } else if (name == QLatin1String("rating-required")) {
        painter.setPen(QPen(QColor(210, 40, 40), 1.0));
        painter.setBrush(QColor(255, 220, 220));
    } else {
        // "rating-off" and any unknown name get the grey star, so the result is never a null image
        // for lack of a bundle image.
        painter.setPen(QPen(QColor(150, 150, 150), 0.8));
        painter.setBrush(QColor(230, 230, 230, 160));
    }
    painter.drawPath(star);
    return image;
}
