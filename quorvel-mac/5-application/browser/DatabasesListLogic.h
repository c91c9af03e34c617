#pragma once

#include "base/DocumentNames.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

// The document browser's list logic, apart from widgets: which items of a folder are listed
// and in what order, how rows are labelled, which row is selected again after a refresh,
// which buttons a selection enables, the rules for names the user types, and which drops are
// accepted. Everything here works on paths and values only.
namespace DatabasesListLogic {

inline const QString packageExtension = QStringLiteral("quorvel");
inline const QString storeExtension = QStringLiteral("docstore");
inline const QString backupsFolderName = QStringLiteral("Backups");

struct Listing
{
    // Row model: index 0 is the parent of the shown folder, then the listed items.
    QList<QUrl> files;
    int itemCount = 0;
};

// A "<name>.quorvel" folder (a plain file with that extension is no package).
bool isPackage(const QString& path);
// A folder that the list shows as a folder: not a package, not a store, not "Backups".
bool isListedFolder(const QString& path);
// The folder's packages and folders in the file manager's order (digit runs by value,
// without regard to case), after the parent-folder entry. An unreadable folder lists nothing.
Listing listFolder(const QUrl& folder);

// "1 item", "7 items", "0 items".
QString itemsCountLabel(int count);
// The name shown for an item: file name less extension, ':' shown as '/'.
QString displayName(const QUrl& url);
// The label of a sync provider word: "iCloud", "CouchDB", "Nearby", else capitalised words.
QString syncProviderLabel(const QString& provider);
// The subtitle of a row: size or item count, then "  - <provider>" when one is set.
QString subtitle(const QString& sizeOrCount, const QString& provider);
// The sync provider recorded in a package's settings, empty when none.
QString syncProviderOf(const QVariantMap& settings);
// A package synced through the cloud whose identifier the documents zone lists but whose
// store folder ("<identifier>.docstore") has not arrived on this computer yet, or whose
// download began here and was cut short (`downloadIncomplete`) leaving part of its store.
bool awaitsCloudStore(const QString& packagePath, const QVariantMap& settings, const QSet<QString>& cloudDocumentIDs,
                      bool downloadIncomplete = false);

// The row to select after a refresh, or -1 for none: `deletedRow` when one is pending; else the
// row where the selected item (`selectedItem`, or the name it was just renamed to) is listed
// now, wherever others moved it; else, the item gone, the selected row. Only a real row counts
// (0 < row < files.size()).
int rowToReselect(const QList<QUrl>& files, const QUrl& selectedItem, int selectedRow, int deletedRow);

enum class SelectionKind
{
    None,
    OpenItem,
    Package,
    Folder
};
struct ButtonStates
{
    // std::nullopt: leave the button as it is.
    std::optional<bool> open, remove, duplicate, showInFileManager, share, info;
};
ButtonStates buttonsForSelection(SelectionKind kind);

// The path of `folder` below `documents`, for the folder label; empty unless `folder` is
// inside `documents` (a sibling whose name merely starts alike is not inside).
QString relativeFolderLabel(const QString& documentsPath, const QString& folderPath);

// The rules for names the user types (shared with the migration's new document).
using DocumentNames::NameCheck;
using DocumentNames::NameKind;
using DocumentNames::checkName;

// A drop on the list.
struct DropRequest
{
    int row = -1;
    bool onRow = false;      // onto the row, else between rows
    bool fromThisList = false;
    bool parentRowVisible = false; // inside a sub-folder, while a drag from the list runs
    QList<QUrl> urls;        // the dragged items
};
struct DropDecision
{
    bool accept = false;
    QUrl targetFolder;
};
// `files` is the row model, `shownFolder` the folder listed, `isOpen` tells open documents.
DropDecision validateDrop(const DropRequest& request, const QList<QUrl>& files, const QUrl& shownFolder,
                          const std::function<bool(const QUrl&)>& isOpen);

} // namespace DatabasesListLogic
