#pragma once

#include "base/FileChooser.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QObject;
class QVDatabaseDocument;
class QVUserDefaults;
class QWidget;

// What the photo rows, photo items and the media viewer ask the user alike before deleting or
// exporting a photo, with the document settings that remember the answers.
namespace PhotoActions {

// Asks "Delete Photo?" on `sheetParent`, offering not to ask again. `deletePhoto` runs at once
// when the user chose that before (in the document's settings), else after the user confirmed
// while `guard` still lives; the choice not to ask again is kept after the deletion.
void confirmDeletion(QVDatabaseDocument* document, QWidget* sheetParent, QObject* guard,
                     const std::function<void()>& deletePhoto);

// The save panel of a photo export, proposing `proposedName` and starting in the folder the
// last photo export of the document went to.
FileChooserRequest exportRequest(const QVUserDefaults* defaults, const QString& proposedName,
                                 QWidget* parent);
// Keeps the folder `path` lies in for the next photo export.
void rememberExportFolder(const std::shared_ptr<QVUserDefaults>& defaults, const QString& path);

} // namespace PhotoActions
