/*
 * Presents one rating value in two ways: stars painted straight onto the canvas or paper, and a
 * live star widget laid over the item for editing. starsLook() gathers the value, maximum and
 * pictures for both, so they look alike. newEditingView() makes the widget, places it and
 * refreshes it, in that order, because the refresh takes the zoom from the transform that placing
 * stores. A changed rating comes back through the delegate call starsSelectionChanged(), goes to
 * the record and is then read again for display.
 */
#include "layoutitems/RatingFieldLayoutItem.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/FieldValueCodec.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

RatingFieldLayoutItem::RatingFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(200);
    setDefaultHeight(30);
    setMinimumWidth(40);
    setMinimumHeight(26);
    setHorizontalResizeOnly(true);
}

RatingFieldLayoutItem::~RatingFieldLayoutItem()
{
    // The widget holds this object as its delegate, so it has to go before the object does. The
    // class is named because a virtual call in a destructor stops at this class anyway.
    RatingFieldLayoutItem::discardEditingViews();
}

QRectF RatingFieldLayoutItem::starsRect(const QRectF& bounds)
{
    return QRectF(bounds.x() + 4, bounds.y(), bounds.width() - 4, bounds.height());
}

QVStarRating::StarsLook RatingFieldLayoutItem::starsLook() const
{
    QVStarRating::StarsLook look;
    const auto field = this->field();
    const QVariant value = fieldValue();
    // An empty value counts as a rating of 0, so no star is filled.
    look.rating = FieldValueCodec::isEmptyValue(value) ? 0.f : value.toFloat();
    // A field made on a form that already had records has no maximum until its inspector is
    // shown; read as none it drew no stars at all. Outside 1 to 10 the usual five are shown.
    look.maxRating = field ? field->maximumRating() : 5;
    look.required = field && field->isRequired();
    look.horizontalMargin = 0;
    look.starImage = QVStarRating::standardImage(QStringLiteral("rating-off"));
    look.starRequiredImage = QVStarRating::standardImage(QStringLiteral("rating-required"));
    look.starHighlightedImage = QVStarRating::standardImage(QStringLiteral("rating-on"));
    const auto& model = layoutItem();
    // Only the filled star is tinted; with no model or no colour to draw, its standard picture
    // stays.
    if (const auto colour = model ? textColourToDraw(model->valueColour()) : std::nullopt)
        look.starHighlightedImage = AppKitUtilities::tintImage(look.starHighlightedImage, *colour);
    return look;
}

void RatingFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // A visible widget already shows the stars, and painting them too would double them. Printing
    // goes on regardless, since the widget is not on the paper.
    if (!context.printing && m_ratingIndicator && m_ratingIndicator->isVisible())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QVStarRating::paintStars(painter, starsRect(bounds()), starsLook());
    painter.restore();
}

QWidget* RatingFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    if (!host || isPrinting())
        return nullptr;
    // The widget is made once and kept until discardEditingViews(); later calls just place and
    // refresh it.
    if (!m_ratingIndicator) {
        auto* stars = new QVStarRating(host);
        stars->setObjectName(QStringLiteral("layoutFieldControl"));
        const auto field = this->field();
        stars->setFieldName(field ? field->name() : QString());
        stars->setAccessibleName(field ? field->name() : QString());
        stars->setHorizontalMargin(0);
        stars->setDelegate(this);
        m_ratingIndicator = stars;
        setPrimaryControl(stars);
    }
    placeEditingViews(pageToHost);
    refresh();
    m_ratingIndicator->show();
    return m_ratingIndicator;
}

void RatingFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    // Kept even when there is no widget, because refresh() reads the zoom from it.
    m_hostTransform = pageToHost;
    if (m_ratingIndicator)
        m_ratingIndicator->setGeometry(pageToHost.mapRect(starsRect(bounds())).toAlignedRect());
}

void RatingFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    if (!m_ratingIndicator)
        return;
    // The live control shows the same look, scaled to the canvas's zoom.
    const QVStarRating::StarsLook look = starsLook();
    // m11 is the horizontal scale. Zero or less, as under a quarter turn, would make the division
    // below meaningless, so 1 is used.
    const double zoom = m_hostTransform.m11() > 0 ? m_hostTransform.m11() : 1;
    // A lower pixel ratio makes a picture larger on screen: 40 pixels at ratio 2 cover 20 points,
    // and at zoom 2 the ratio becomes 1 and they cover 40. The image is taken by value, so the
    // look's own picture keeps its ratio.
    auto scaled = [zoom](QImage image) {
        if (!image.isNull())
            image.setDevicePixelRatio(image.devicePixelRatio() / zoom);
        return image;
    };
    m_ratingIndicator->setMaxRating(look.maxRating);
    m_ratingIndicator->setRequired(look.required);
    m_ratingIndicator->setStarImage(scaled(look.starImage));
    m_ratingIndicator->setStarRequiredImage(scaled(look.starRequiredImage));
    m_ratingIndicator->setStarHighlightedImage(scaled(look.starHighlightedImage));
    m_ratingIndicator->setRating(look.rating);
    // Looks redundant, but passes the item's current state on to the widget through the override
    // below.
    setIsEditable(isEditable());
}

void RatingFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    if (m_ratingIndicator) {
        m_ratingIndicator->setEditable(editable);
        // Without a focus policy, a read-only widget takes focus neither by click nor by Tab.
        m_ratingIndicator->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    }
}

void RatingFieldLayoutItem::starsSelectionChanged(QVStarRating* sender, float rating)
{
    Q_UNUSED(sender);
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field || !isEditable())
        return;
    QVError error;
    // Stored single-precision, as the stars report it.
    if (!FieldValueCodec::writeValue(*record, field, QVariant(double(float(rating))), &error))
        reportSaveFailure(qv::localized("The rating of “%1” could not be saved.").arg(field->name()), error);
    // Reads the value again, so the stars follow what the item now holds rather than what was
    // clicked.
    refresh();
    emit needsDisplay(this);
    if (auto* document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(RecordListNotifications::numberValueChanged,
                                                     static_cast<QObject*>(document));
}

bool RatingFieldLayoutItem::interpretKeyEvents(QVStarRating* sender, QKeyEvent* event)
{
    Q_UNUSED(sender);
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held. Both are tested before
    // plain Tab, which would otherwise move forward.
    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier)))
        return doCommandBySelector(QStringLiteral("insertBacktab:"));
    if (event->key() == Qt::Key_Tab)
        return doCommandBySelector(QStringLiteral("insertTab:"));
    return false;
}

void RatingFieldLayoutItem::discardEditingViews()
{
    // The delegate is cleared first so that the dying widget cannot call back into this item. The
    // QPointer turns null on deletion, so a second call, such as the destructor's, finds nothing
    // to delete.
    if (m_ratingIndicator)
        m_ratingIndicator->setDelegate(nullptr);
    delete m_ratingIndicator.data();
    FieldLayoutItem::discardEditingViews();
}
