/*
 * Funnels the directory signals of a QFileSystemWatcher through one delayed task.
 */
#include "browser/FolderWatcher.h"

#include <QtCore/QFileSystemWatcher>

FolderWatcher::FolderWatcher(QObject* parent) : QObject(parent), m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatcher::noteChange);
}

FolderWatcher::~FolderWatcher()
{
    m_pending.cancel();
}

void FolderWatcher::setFolder(const QString& path)
{
    if (path == m_folder)
        return;
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    m_folder = path;
    if (!path.isEmpty())
        m_watcher->addPath(path);
}

void FolderWatcher::noteChange()
{
    // Later changes don't extend the delay: changes at 0, 100 and 200 ms give one signal at about
    // 250 ms.
    if (m_pending.isPending())
        return;
    m_pending = qv::after(coalescingDelay, this, [this] { emit changed(); });
}
