#pragma once

#include <QtCore/QString>

namespace qv {

// Moves a file or folder to the user's Trash: the Trash folder of the user's data home
// ($XDG_DATA_HOME, else ~/.local/share), made (private to the user) when missing, with the
// record of where the item came from beside it, so the file manager can put it back.
// False, with the item left where it was, where there is no data home to hold a Trash (no
// absolute home folder) or the item cannot be moved there (another file system). Never writes
// anywhere else: relative to the working directory least of all.
// `trashedPath` (optional) receives where the item now is. `originalPath` (optional) is the
// place recorded for the file manager's Restore when the item was moved aside on its way to
// the Trash (a package that steps aside before it is replaced); by default `path` itself.
bool moveToTrash(const QString& path, QString* trashedPath = nullptr, const QString& originalPath = {});

// The Trash folder moveToTrash uses; empty where there is none.
QString trashFolder();

} // namespace qv
