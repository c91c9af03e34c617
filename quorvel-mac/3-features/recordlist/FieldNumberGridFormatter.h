#pragma once

#include "grid/SGTableGridFormatter.h"
#include "model/QVField.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/NumberFormatter.h"

#include <QtCore/QLocale>

#include <cmath>
#include <memory>

// Number fields with a number style, and ratings: shows numbers through the field's number
// formatter and reads typed text back into a number. Text values are shown as they are (the
// grids' display values are already text for most columns). Shared by the record list's grid
// and the table sub-grid.
class FieldNumberGridFormatter : public SGTableGridFormatter
{
public:
    explicit FieldNumberGridFormatter(NumberFormatter formatter) : m_formatter(std::move(formatter)) {}

    QString stringForObjectValue(const QVariant& value) const override
    {
        if (!value.isValid() || value.isNull())
            return {};
        if (FieldValueCodec::isNumber(value))
            return m_formatter.stringFromNumber(value);
        return value.toString();
    }

    bool getObjectValue(QVariant* value, const QString& text, QString* error) const override
    {
        if (text.trimmed().isEmpty()) {
            *value = QVariant();
            return true;
        }
        if (const auto number = m_formatter.numberFromString(text.trimmed())) {
            *value = *number;
            return true;
        }
        // Text written the program's own way ("." separator) is read too.
        bool ok = false;
        const double plain = QLocale::c().toDouble(text.trimmed(), &ok);
        // A number too large to store is no number the field can keep.
        if (ok && std::isfinite(plain)) {
            *value = plain;
            return true;
        }
        if (error)
            *error = FieldNumberGridFormatter::tr("\"%1\" is not a number.").arg(text);
        return false;
    }

    static QString tr(const char* text) { return QString::fromUtf8(text); }

private:
    NumberFormatter m_formatter;
};

// The formatter of a grid column showing `field`: plain numbers and number calculations or
// scripts through the field's number formatter (durations and byte counts are text and take
// none), ratings with two decimals; none for other types.
inline std::shared_ptr<SGTableGridFormatter> gridFormatterForField(const QVField& field)
{
    const QString type = field.fieldType();
    if ((type == u"number" || type == u"calc" || type == u"script") &&
        !FieldValueCodec::isDurationFormat(field.numberFormatter()))
        return std::make_shared<FieldNumberGridFormatter>(field.fieldNumberFormatter());
    if (type == u"rating") {
        NumberFormatter formatter = field.fieldNumberFormatter();
        formatter.minimumFractionDigits = 2;
        formatter.maximumFractionDigits = 2;
        return std::make_shared<FieldNumberGridFormatter>(formatter);
    }
    return nullptr;
}
