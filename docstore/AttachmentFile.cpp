#include "docstore/AttachmentFile.h"

#include "docstore/DocstoreError.h"
#include "foundation/QVError.h"

#include <QtCore/QFile>

namespace docstore {

std::optional<QByteArray> readAttachmentFile(const QString& filePath, QVError* error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, kNotFound, QStringLiteral("Cannot read %1").arg(filePath));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace docstore
