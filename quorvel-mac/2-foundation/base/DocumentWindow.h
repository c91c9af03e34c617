#pragma once

#include "base/QVWindowController.h"

#include <QtCore/QString>

#include <memory>

class QUrl;
class QVDatabaseDocument;
class QVSelection;

// The window of one open document, as the document and the features reach it: its top-level
// widget (window()), the document it shows, the window's selection, and the few requests
// features make of it. Notifications a window posts and hears carry it as their object.
//
// The main window implements it. The document makes its window through the factory the
// application installs (QVDatabaseDocument::setWindowControllerFactory), so nothing below
// the window names the main window itself. Main thread only.
class DocumentWindow : public QVWindowController
{
    Q_OBJECT
public:
    using QVWindowController::QVWindowController;

    virtual std::shared_ptr<QVDatabaseDocument> databaseDocument() const = 0;
    // The selection the window shows (form, saved search, record).
    virtual std::shared_ptr<QVSelection> selection() const = 0;
    // Shows the record of the form in the window's sidebar, as a link to it does.
    virtual void viewRecordWithID(const QString& recordID, const QString& formID) = 0;
    // Writes the selected form (or saved search) to `url` as a record archive, with the
    // window's progress sheet.
    virtual void exportArchiveToURL(const QUrl& url) = 0;
    // Leaves the layout designer as the user's own Layout Inspector command does, so that a
    // record shown through the layout takes typing again; nothing when it is not on.
    virtual void endLayoutDesign() {}
};
