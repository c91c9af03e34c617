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
