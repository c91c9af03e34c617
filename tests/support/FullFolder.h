#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/mount.h>

namespace qvtest {

// A folder on a file system that is full after a few kilobytes, as a nearly full disk or
// memory card is: a small tmpfs mounted for the test (the tests run as root), filled up by a
// file of the user's. Where mounting is not allowed, a folder of /proc, where no one, root
// included, can make a file; `isFull()` tells the two apart.
class FullFolder
{
public:
    FullFolder()
    {
        const QString mountPoint = m_dir.filePath(QStringLiteral("card"));
        QDir().mkpath(mountPoint);
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k") == 0) {
            m_mounted = mountPoint;
            m_path = mountPoint;
            // Filled up by a file of the user's, as a card of holiday photos is.
            QFile photos(QDir(mountPoint).filePath(QStringLiteral("photos.raw")));
            if (photos.open(QIODevice::WriteOnly)) {
                const QByteArray block(4096, 'p');
                while (photos.write(block) == block.size() && photos.flush()) {
                }
            }
        } else {
            m_path = QStringLiteral("/proc/self");
        }
    }
    ~FullFolder()
    {
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    const QString& path() const { return m_path; }
    // A real full disk, rather than a folder no one may write to.
    bool isFull() const { return !m_mounted.isEmpty(); }

private:
    QTemporaryDir m_dir;
    QString m_mounted;
    QString m_path;
};

} // namespace qvtest
