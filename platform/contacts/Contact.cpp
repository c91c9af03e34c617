/*
 * Builds the text a contact is shown by, its name or its postal address, from trimmed parts with
 * the blank ones left out.
 */
#include "contacts/Contact.h"

#include <QtCore/QStringList>

namespace qv {

QString Contact::fullName() const
{
    if (!formattedName.trimmed().isEmpty())
        return formattedName.trimmed();
    QStringList parts;
    for (const QString& part : {namePrefix, givenName, middleName, familyName, nameSuffix})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    return organizationName.trimmed();
}

} // namespace qv

namespace qv {

QString ContactPostalAddress::mailingAddress() const
{
    QStringList locality;
    for (const QString& part : {city, state, postalCode})
        if (!part.trimmed().isEmpty())
            locality << part.trimmed();
    QStringList lines;
    // The city line counts as one entry here: "Berlin" and "10115" give "Berlin 10115", and three
    // blank parts leave no empty line.
    for (const QString& line : {street.trimmed(), locality.join(QLatin1Char(' ')), country.trimmed()})
        if (!line.isEmpty())
            lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace qv
