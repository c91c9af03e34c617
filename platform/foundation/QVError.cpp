/*
 * Writes errors into an optional out slot and formats them as text; an error without a domain
 * reads as "no error" whatever its code.
 */
#include "foundation/QVError.h"

QString QVError::description() const
{
    if (!isSet())
        return QStringLiteral("no error");
    return QStringLiteral("%1 %2: %3").arg(m_domain).arg(m_code).arg(m_message);
}

bool QVError::set(QVError* out, const QString& domain, int code, const QString& message,
                  const QVariantMap& userInfo)
{
    if (out)
        *out = QVError(domain, code, message, userInfo);
    return false;
}

bool QVError::set(QVError* out, const QVError& error)
{
    if (out)
        *out = error;
    return false;
}
