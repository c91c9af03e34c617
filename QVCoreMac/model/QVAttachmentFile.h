#pragma once

#include <QtCore/QList>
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

// The files of one drop or one choice of several that were not added, each with its reason:
// every file is added or refused on its own, and one message then names all the refused.
class QVRefusedFiles
{
public:
    void add(const QString& fileName, const QString& reason);
    bool isEmpty() const { return m_lines.isEmpty(); }
    qsizetype count() const { return m_lines.size(); }
    // A line a file: its reason, led by the file's name when the reason does not name it.
    QString text() const;
    // `one` for a single refused file, else `several` with the count put in.
    QString message(const QString& one, const QString& several) const;

private:
    QList<QString> m_lines;
};
