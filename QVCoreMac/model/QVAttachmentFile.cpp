/*
 * Judges a file by its size on disk before it is attached, words the reason for a refusal, and
 * gathers the reasons of several refused files into one text. checkFileSize and failureReason both
 * take the size wording from tooLargeReason.
 */
#include "model/QVAttachmentFile.h"

#include "docstore/AttachmentLimits.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QFileInfo>

bool QVAttachmentFile::checkFileSize(const QString& path, QVError* error)
{
    const QFileInfo info(path);
    // A path that is no regular file, such as a missing one or a folder, passes: only size refuses
    // here, so reading it must still handle failure.
    if (!info.isFile() || docstore::checkAttachmentLength(info.fileName(), info.size(), nullptr))
        return true;
    return QVError::set(error, QStringLiteral("QVAttachmentFile"), docstore::kAttachmentTooLarge,
                        tooLargeReason(info.fileName()));
}

QString QVAttachmentFile::tooLargeReason(const QString& fileName)
{
    return qv::localized("“%1” is larger than %L2 bytes, more than a record can store.")
        .arg(fileName)
        .arg(docstore::kMaxAttachmentLength);
}

QString QVAttachmentFile::failureReason(const QString& fileName, const QVError& error)
{
    return error.code() == docstore::kAttachmentTooLarge
               ? tooLargeReason(fileName)
               : qv::localized("“%1” could not be read.").arg(fileName);
}

void QVRefusedFiles::add(const QString& fileName, const QString& reason)
{
    const QString quoted = qv::localized("“%1”").arg(fileName);
    // A size reason already quotes the name and stays whole; "disk full" for a.jpg becomes
    // "“a.jpg”: disk full".
    if (fileName.isEmpty() || reason.contains(quoted))
        m_lines << reason;
    else
        m_lines << qv::localized("%1: %2").arg(quoted, reason);
}

QString QVRefusedFiles::text() const
{
    return m_lines.join(u'\n');
}

QString QVRefusedFiles::message(const QString& one, const QString& several) const
{
    // An empty list also takes the plural text, with 0 put in, so ask isEmpty first.
    return m_lines.size() == 1 ? one : several.arg(m_lines.size());
}
