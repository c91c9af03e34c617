#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// Turns a column's values into the text a cell shows and edited text back into values.
class SGTableGridFormatter
{
public:
    virtual ~SGTableGridFormatter() = default;

    // The text shown for `value` (an invalid QVariant is no value).
    virtual QString stringForObjectValue(const QVariant& value) const = 0;
    // Reads `text` into *value; on failure returns false with a text for the user in *error.
    virtual bool getObjectValue(QVariant* value, const QString& text, QString* error) const = 0;
};
