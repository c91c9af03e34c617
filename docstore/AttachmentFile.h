#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

class QVError;

namespace docstore {

// The whole content of a file to attach; none, with a not-found error naming the path, when it
// cannot be opened or read, or with kAttachmentTooLarge, before reading, when it holds more
// than an attachment can (kMaxAttachmentLength).
std::optional<QByteArray> readAttachmentFile(const QString& filePath, QVError* error);

// Attaches the whole content of the file at `filePath` to `target` (an unsaved revision or a
// model) as `name`; false, with readAttachmentFile's error, when the file cannot be opened.
template <class Target>
bool attachFileContent(Target& target, const QString& name, const QString& contentType,
                       const QString& filePath, QVError* error)
{
    const auto data = readAttachmentFile(filePath, error);
    if (!data)
        return false;
    target.setAttachment(name, contentType, *data);
    return true;
}

} // namespace docstore
