#pragma once

#include <QtCore/QUrl>

// The folder of the user's database documents, which the browser lists. The environment
// variable QV_DOCUMENTS_FOLDER, then an override set by the program (tests), then the
// desktop's Documents folder.
class DocumentsFolder
{
public:
    static QUrl url();
    static QString path() { return url().toLocalFile(); }
    // Empty restores the default.
    static void setOverride(const QUrl& folder);
    // Creates the folder when missing; false when it cannot be made.
    static bool ensureExists();
};
