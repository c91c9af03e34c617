#pragma once

#include "layoutitems/FieldLayoutItem.h"
#include "widgets/QVStarRating.h"

#include <QtCore/QPointer>

// A rating field as a row of stars, as many as the field's maximum. The empty stars of a
// required field without a rating show the required picture; filled stars take the item's
// value colour. A click (or the keyboard, once focused) writes the rating as a number,
// recomputes what depends on it, saves and tells the document's other items. Resized in width
// only.
class RatingFieldLayoutItem : public FieldLayoutItem, public QVStarRatingProtocol
{
    Q_OBJECT
public:
    explicit RatingFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~RatingFieldLayoutItem() override;

    QString className() const override { return QStringLiteral("RatingFieldLayoutItem"); }
    bool takesKeyboard() const override { return true; }

    // The stars' rectangle in page points: the item from 4 points in at the left.
    static QRectF starsRect(const QRectF& bounds);
    // The look the stars are painted with, on the canvas, on paper and by the live control.
    QVStarRating::StarsLook starsLook() const;

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    QVStarRating* ratingIndicator() const { return m_ratingIndicator; }

    void starsSelectionChanged(QVStarRating* sender, float rating) override;
    bool interpretKeyEvents(QVStarRating* sender, QKeyEvent* event) override;

protected:
    void discardEditingViews() override;

private:
    QPointer<QVStarRating> m_ratingIndicator;
    QTransform m_hostTransform;
};
