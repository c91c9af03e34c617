#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <optional>

class QLineEdit;

// Who asked for a shared editor (the date popover, the pick-list picker) and takes its
// result back: a row of the record editor or an item of a custom layout. Implementers are
// QObjects, so the editors hold them weakly and skip one that has gone.
class FieldValueRequester
{
public:
    virtual ~FieldValueRequester() = default;

    // Writes `value` as the field's value (recomputing and saving); false when the save failed.
    virtual bool updateFieldValueForText(const QVariant& value) = 0;
    // Writes a date value: `date` (none clears it) with the value dictionary `values` (none
    // after a Clear). The default writes nothing.
    virtual void updateFieldValueForDate(const std::optional<QDateTime>& date,
                                         const std::optional<QVariantMap>& values)
    {
        Q_UNUSED(date);
        Q_UNUSED(values);
    }
    // The text field showing the value, if the requester has one.
    virtual QLineEdit* textField() const { return nullptr; }
};
