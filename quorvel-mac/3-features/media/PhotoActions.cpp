#include "media/PhotoActions.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

namespace PhotoActions {

namespace {

const QString kDeletePhotosAlertSuppress = QStringLiteral("DeletePhotosAlertSuppress");
const QString kLastExportPhotosFolder = QStringLiteral("last-export-photos-folder");

} // namespace

void confirmDeletion(QVDatabaseDocument* document, QWidget* sheetParent, QObject* guard,
                     const std::function<void()>& deletePhoto)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Delete Photo?");
    request.informativeText = qv::localized("Deleted photos cannot be restored.");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = sheetParent;
    QPointer<QObject> alive(guard);
    AlertPresenter::confirmUnlessSuppressed(
        request, document ? document->documentDefaults() : nullptr, kDeletePhotosAlertSuppress,
        [alive, deletePhoto] {
            if (!alive)
                return false;
            deletePhoto();
            return true;
        });
}

FileChooserRequest exportRequest(const QVUserDefaults* defaults, const QString& proposedName,
                                 QWidget* parent)
{
    FileChooserRequest request;
    request.message = qv::localized("Choose a location to save your Photo:");
    request.prompt = qv::localized("Choose");
    request.nameFieldStringValue = proposedName;
    request.canCreateDirectories = true;
    request.showsHiddenFiles = false;
    request.parent = parent;
    const QString last = defaults ? defaults->objectForKey(kLastExportPhotosFolder).toString() : QString();
    if (!last.isEmpty())
        request.directoryURL = QUrl::fromLocalFile(last);
    return request;
}

void rememberExportFolder(const std::shared_ptr<QVUserDefaults>& defaults, const QString& path)
{
    if (defaults)
        defaults->setObject(QFileInfo(path).absolutePath(), kLastExportPhotosFolder);
}

} // namespace PhotoActions
