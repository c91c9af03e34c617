/*
 * Turns a cloud error into a QVError, packing the wait and one level of wrapped error into its
 * info map.
 */
#include "cloud/CloudError.h"

namespace qv {

QVError CloudError::toQVError() const
{
    if (!isSet())
        return {};
    QVariantMap info;
    if (m_underlying)
        info.insert(QStringLiteral("underlying"),
                    QVariantMap{{QStringLiteral("domain"), errorDomain},
                                {QStringLiteral("code"), m_underlying->code()},
                                {QStringLiteral("message"), m_underlying->message()}});
    // Zero is kept; the default -1 is left out.
    if (m_retryAfter >= 0)
        info.insert(QStringLiteral("retryAfter"), m_retryAfter);
    return QVError(errorDomain, m_code, m_message, info);
}

} // namespace qv
