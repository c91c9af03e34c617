/*
 * Writes a file's size and dates into its entry; a date without a text, such as a birth time the
 * file system does not record, leaves its key untouched.
 */
#include "utilities/FileEntryAttributes.h"

#include "docstore/model/JSONDate.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>

void insertFileEntryAttributes(QVariantMap& entry, const QFileInfo& file)
{
    entry.insert(QStringLiteral("filesize"), qlonglong(file.size()));
    const QString created = docstore::JSONDate::toText(file.birthTime());
    if (!created.isEmpty())
        entry.insert(QStringLiteral("creationdate"), created);
    const QString modified = docstore::JSONDate::toText(file.lastModified());
    if (!modified.isEmpty())
        entry.insert(QStringLiteral("modifieddate"), modified);
}
