#include "docstore/AttachmentFile.h"

#include "docstore/DocstoreError.h"
#include "docstore/AttachmentLimits.h"
#include "foundation/QVError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace docstore {

std::optional<QByteArray> readAttachmentFile(const QString& filePath, QVError* error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, kNotFound, QStringLiteral("Cannot read %1").arg(filePath));
        return std::nullopt;
    }
    // Refused before a byte is read: the store could not keep it, and reading it whole would
    // take as much memory as it is large.
    if (!checkAttachmentLength(QFileInfo(filePath).fileName(), file.size(), error))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, kNotFound,
                 QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()));
        return std::nullopt;
    }
    return data;
}

} // namespace docstore
