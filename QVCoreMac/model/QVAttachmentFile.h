#pragma once

#include <QtCore/QString>

class QVError;

// The size limit of a file a user attaches to a record (a photo or a file, by whatever way it
// comes in), and the one reason every screen gives when a file cannot be attached.
class QVAttachmentFile
{
public:
    QVAttachmentFile() = delete;

    // True when the file at `path` fits in one attachment, judged by its size before a byte of
    // it is read: reading a file the store must refuse would hold all of it in memory for
    // nothing. Otherwise false with *error set (docstore::kAttachmentTooLarge, tooLargeReason).
    static bool checkFileSize(const QString& path, QVError* error);
    // "“name” is larger than … bytes, more than a record can store."
    static QString tooLargeReason(const QString& fileName);
    // What the user is told of a file `fileName` that could not be attached with `error`: the
    // size reason for a file too large to store, else that it could not be read.
    static QString failureReason(const QString& fileName, const QVError& error);
};
