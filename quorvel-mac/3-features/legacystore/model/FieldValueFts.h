#pragma once

#include "legacystore/store/BaseEntity.h"

#include <QtCore/QString>

namespace legacy {

// A row of the full-text table of values (`field_value_fts3`), by its stored attributes. The
// search upkeep of FieldValue writes that table with statements of its own; this class only
// names the row's attributes.
class FieldValueFts : public BaseEntity
{
public:
    FieldValueFts() : BaseEntity(QStringLiteral("FieldValueFts")) {}

    QString fieldId() const { return text(QStringLiteral("fieldId")); }
    void setFieldId(const QString& key) { setValue(QStringLiteral("fieldId"), key); }
    QString formId() const { return text(QStringLiteral("formId")); }
    void setFormId(const QString& key) { setValue(QStringLiteral("formId"), key); }
    QString formEntryId() const { return text(QStringLiteral("formEntryId")); }
    void setFormEntryId(const QString& key) { setValue(QStringLiteral("formEntryId"), key); }
    QString textValue() const { return text(QStringLiteral("textValue")); }
    void setTextValue(const QString& value) { setValue(QStringLiteral("textValue"), value); }
    QString numberValue() const { return text(QStringLiteral("numberValue")); }
    void setNumberValue(const QString& value) { setValue(QStringLiteral("numberValue"), value); }
    QString locationValue() const { return text(QStringLiteral("locationValue")); }
    void setLocationValue(const QString& value) { setValue(QStringLiteral("locationValue"), value); }

private:
    QString text(const QString& attribute) const { return value(attribute).toString(); }
};

} // namespace legacy
