#pragma once

#include "foundation/QVError.h"

#include <QtCore/QUrl>

#include <functional>
#include <optional>

// The file changes the document browser makes, each reporting its failure.
namespace BrowserFileOperations {

inline const QString errorDomain = QStringLiteral("BrowserFileOperations");

// Moves `source` into `folder` under its own name. Never replaces an item of that name. On
// another file system the item is copied in full first and the source removed only then; a
// failed copy leaves the source untouched and removes the partial copy.
bool moveItem(const QUrl& source, const QUrl& folder, QVError* error = nullptr);
// Moves the item to the desktop's Trash.
bool trashItem(const QUrl& item, QVError* error = nullptr);
// Replaces the desktop's Trash (tests keep trashed items in their own folder); an empty
// function restores it.
void setTrashHandler(std::function<bool(const QString& path)> handler);
// Makes the folder (its parent must exist).
bool createFolder(const QUrl& folder, QVError* error = nullptr);

// The size shown for a package (its files summed) and the item count of a folder, cached by
// path and modification time. Measuring walks the item: call these off the main thread. Any
// thread.
QString sizeText(const QString& path);
int folderItemCount(const QString& path);
// What the cache holds for the item as it is now; empty until it has been measured since its
// last change. Cheap enough for the main thread (one stat).
std::optional<QString> cachedSizeText(const QString& path);
std::optional<int> cachedFolderItemCount(const QString& path);
// Forgets every measurement.
void clearMeasurements();

} // namespace BrowserFileOperations
