#include "widgets/QVStarRating.h"

#include <QtGui/QAccessible>
#include <QtGui/QAccessibleValueInterface>
#include <QtWidgets/QAccessibleWidget>

#include <mutex>

// What assistive technology sees of a star rating: a level with the rating as its value and
// "rating, field name" as its name.
class QVStarRatingActionCell : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit QVStarRatingActionCell(QVStarRating* control)
        : QAccessibleWidget(control, QAccessible::ProgressBar)
    {}

    QVStarRating* control() const { return static_cast<QVStarRating*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return control()->accessibilityLabel();
        case QAccessible::Value:
            return QString::number(double(control()->rating()));
        default:
            return QAccessibleWidget::text(t);
        }
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return double(control()->rating()); }
    // Read-only here: a value set this way would reach no delegate and never be stored.
    // Users of assistive technology change the rating with the digit and arrow keys.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return double(control()->maxRating()); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return control()->displayMode() == 1 ? 0.5 : 1.0; }
};

namespace {

QAccessibleInterface* starRatingFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QVStarRating") && object && object->isWidgetType())
        return new QVStarRatingActionCell(static_cast<QVStarRating*>(object));
    return nullptr;
}

} // namespace

void installStarRatingAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(starRatingFactory); });
}
