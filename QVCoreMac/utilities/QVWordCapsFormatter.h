#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// Capitalises what the user types in the user's current locale: "words" gives each word a
// capital first letter and lower-case letters after it, "all" capitals throughout, any other
// setting leaves the text alone. The converted text is what the field stores.
class QVWordCapsFormatter
{
public:
    QString capitalization() const { return m_capitalization; }
    void setCapitalization(const QString& capitalization) { m_capitalization = capitalization; }

    // A null text for a value that is no text.
    QString stringForObjectValue(const QVariant& value) const;
    // Always accepted.
    QString objectValueForString(const QString& text) const;

    // The conversion itself; the locale is the current one (IcuSupport) at each call.
    static QString convert(const QString& text, const QString& capitalization);

private:
    QString m_capitalization;
};
