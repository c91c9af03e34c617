/*
 * Builds the paths of the folders that hold a field's attached files, and has the field's whole
 * folder deleted. Folders are named by primary keys, so the deletion checks the key before it
 * hands over a path.
 */
#include "legacystore/model/Field.h"

#include "legacystore/model/FieldValue.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/store/AsyncFileDeleter.h"

#include "foundation/ApplicationDefaults.h"
#include "utilities/QVConstants.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>

namespace legacy {

// Without a record the path is empty. Field "f1" and record "r1" give "Share/Attachments/f1/r1"
// below the application support folder.
QString Field::fileAttachmentsFolderPathForFormEntry(const std::shared_ptr<FormEntry>& record) const
{
    if (!record)
        return {};
    return QDir::cleanPath(QVConstants::applicationSupportFolderPath() + u'/' +
                           QStringLiteral("Share/Attachments/%1/%2")
                               .arg(primaryKey(), record->primaryKey()));
}

QString Field::fileAttachmentsFolderPath() const
{
    return QDir::cleanPath(QVConstants::attachmentsFolderPath() + u'/' + primaryKey());
}

void Field::deleteFileAttachmentsFolderPath()
{
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    if (defaults.boolForKey(QStringLiteral("icloud-enabled")) &&
        defaults.stringForKey(QStringLiteral("cloud-service")) == u"dropbox")
        return;
    // An empty key would name the attachments folder itself, which holds the other fields' files
    // too.
    if (primaryKey().isEmpty())
        return;
    // The folder is named by a stored key: it must stay inside the attachments folder.
    const auto folder = legacyConfinedPath(QVConstants::attachmentsFolderPath(), primaryKey());
    // A key can stay inside the root and still resolve to the root itself, so equality is refused
    // as well.
    if (folder.escapesRoot || folder.path == QDir::cleanPath(QVConstants::attachmentsFolderPath())) {
        qWarning().noquote() << "field" << primaryKey()
                             << "names a folder outside its attachments; it is left alone";
        return;
    }
    AsyncFileDeleter::shared().deleteFolderAtPath(folder.path);
}

} // namespace legacy
