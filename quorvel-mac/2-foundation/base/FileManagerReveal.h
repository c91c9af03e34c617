#pragma once

#include <QtCore/QUrl>

// Shows an item in the desktop's file manager: selected, through the
// org.freedesktop.FileManager1 service where the desktop offers it, else by opening its
// folder through qv::Workspace.
namespace FileManagerReveal {
bool reveal(const QUrl& item);
}
