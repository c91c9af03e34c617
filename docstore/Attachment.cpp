#include "docstore/Attachment.h"

#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

namespace docstore {

QVariantMap Attachment::metadata() const
{
    return {{QStringLiteral("content_type"), m_info.contentType},
            {QStringLiteral("digest"), m_info.digest},
            {QStringLiteral("length"), m_info.length},
            {QStringLiteral("revpos"), qlonglong(m_info.revpos)},
            {QStringLiteral("stub"), true}};
}

bool Attachment::isContentAvailable() const
{
    const auto db = m_database.lock();
    return db && db->isOpen() && db->store().hasBlob(m_info.digest);
}

QByteArray Attachment::content(QVError* error) const
{
    const auto db = m_database.lock();
    if (!db || !db->isOpen()) {
        setError(error, kForbidden, QStringLiteral("The database is closed"));
        return {};
    }
    auto data = db->store().blob(m_info.digest);
    if (!data) {
        setError(error, kNotFound, QStringLiteral("The content of %1 is missing").arg(m_info.name));
        return {};
    }
    return *data;
}

} // namespace docstore
