/*
 * Moves an item into the Trash by renaming it and writes a record of its origin. The folders are
 * made first, then the record reserves a free name, and the rename comes last; when the write or
 * the rename fails, the record is removed again.
 */
#include "foundation/Trash.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qv {

namespace {

bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is accepted only if it is a folder or a link to one; a plain file of that
    // name fails.
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST)
        return QFileInfo(path).isDir();
    return false;
}

} // namespace

QString trashFolder()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative data home is to be ignored.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return {};
        dataHome = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
}

bool moveToTrash(const QString& path, QString* trashedPath, const QString& originalPath)
{
    const QFileInfo item(path);
    const QString trash = trashFolder();
    if (trash.isEmpty() || !item.exists() || item.fileName().isEmpty())
        return false;
    const QString absolute = item.absoluteFilePath();
    // The Trash itself and what it already holds are refused; the added slash keeps a sibling such
    // as Trash2 allowed.
    if (absolute == trash || absolute.startsWith(trash + QLatin1Char('/')))
        return false;
    if (!QDir().mkpath(QFileInfo(trash).absolutePath()) || !makePrivateFolder(trash) ||
        !makePrivateFolder(trash + QStringLiteral("/files")) ||
        !makePrivateFolder(trash + QStringLiteral("/info")))
        return false;

    const QString recorded = originalPath.isEmpty() ? absolute : QFileInfo(originalPath).absoluteFilePath();
    // The info file is made first and exclusively: it reserves the name in the Trash.
    const QString base = item.fileName();
    for (int n = 1; n < 10000; ++n) {
        // Taken names get a number at the end: a.txt, then a.txt.2, up to a.txt.9999.
        const QString name =
            n == 1 ? base : QStringLiteral("%1.%2").arg(base).arg(n);
        const QString info = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        const QByteArray nativeInfo = QFile::encodeName(info);
        const int fd = ::open(nativeInfo.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Slashes stay unencoded in the path; 19 characters keep the local date and time to the
        // second, as in 2026-01-01T12:00:00.
        const QByteArray text =
            "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recorded, "/") + "\nDeletionDate=" +
            QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + "\n";
        // A short write counts as a failure, as the record would be cut off.
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        const QString target = trash + QStringLiteral("/files/") + name;
        // The target is checked first because rename would replace an existing file.
        if (!written || QFileInfo::exists(target) ||
            std::rename(QFile::encodeName(absolute).constData(), QFile::encodeName(target).constData()) != 0) {
            ::unlink(nativeInfo.constData());
            if (written && QFileInfo::exists(target))
                continue; // a leftover without its info file: another name
            return false;
        }
        if (trashedPath)
            *trashedPath = target;
        return true;
    }
    return false;
}

} // namespace qv
