#include "browser/BrowserFileOperations.h"

#include "browser/DatabasesListLogic.h"
#include "foundation/Localization.h"
#include "foundation/Trash.h"
#include "utilities/Utilities.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace BrowserFileOperations {

namespace {
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool failBrowserFileOperations(QVError* error, const QString& message, const QString& reason = {})
{
    return QVError::set(error, errorDomain, 1, message,
                        reason.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("reason"), reason}});
}
} // namespace

bool moveItem(const QUrl& source, const QUrl& folder, QVError* error)
{
    const QString from = QDir::cleanPath(source.toLocalFile());
    const QString name = QFileInfo(from).fileName();
    const QString to = QDir(folder.toLocalFile()).filePath(name);
    if (!QFileInfo::exists(from))
        return failBrowserFileOperations(error, qv::localized("“%1” could not be found.").arg(name));
    if (QFileInfo::exists(to))
        return failBrowserFileOperations(error, qv::localized("An item named “%1” already exists in the destination folder.").arg(name),
                    qv::localized("The file could not be moved."));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return failBrowserFileOperations(error, qv::localized("“%1” could not be moved: %2.").arg(name, QString::fromLocal8Bit(std::strerror(errno))));

    // Another file system: copy all of it beside the destination, then put it in place, and
    // only then remove the source.
    const QString partial = QDir(folder.toLocalFile()).filePath(QStringLiteral(".%1.moving").arg(name));
    std::error_code ec;
    std::filesystem::remove_all(fsPath(partial), ec);
    std::filesystem::copy(fsPath(from), fsPath(partial),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          ec);
    if (!ec)
        std::filesystem::rename(fsPath(partial), fsPath(to), ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(partial), ignored);
        return failBrowserFileOperations(error, qv::localized("“%1” could not be copied: %2.").arg(name, QString::fromStdString(ec.message())));
    }
    std::filesystem::remove_all(fsPath(from), ec);
    if (ec)
        return failBrowserFileOperations(error, qv::localized("“%1” was copied but its original could not be removed: %2.")
                               .arg(name, QString::fromStdString(ec.message())));
    return true;
}

namespace {
std::function<bool(const QString&)> g_trashHandler;
}

void setTrashHandler(std::function<bool(const QString& path)> handler)
{
    g_trashHandler = std::move(handler);
}

bool trashItem(const QUrl& item, QVError* error)
{
    QString path = QDir::cleanPath(item.toLocalFile());
    if (g_trashHandler ? g_trashHandler(path) : qv::moveToTrash(path))
        return true;
    return failBrowserFileOperations(error, qv::localized("“%1” could not be moved to the Trash.").arg(QFileInfo(path).fileName()));
}

bool createFolder(const QUrl& folder, QVError* error)
{
    const QString path = QDir::cleanPath(folder.toLocalFile());
    const QFileInfo info(path);
    if (QDir().mkdir(path))
        return true;
    return failBrowserFileOperations(error, qv::localized("The folder “%1” could not be created.").arg(info.fileName()));
}

namespace {
struct CacheEntry
{
    QDateTime modified;
    qint64 size = -1;
    QString sizeText; // formatted once, when measured
    int count = -1;
};
std::mutex g_cacheMutex;
QHash<QString, CacheEntry> g_cache;

CacheEntry& entryFor(const QString& path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    CacheEntry& entry = g_cache[path];
    if (entry.modified != modified) {
        entry = CacheEntry();
        entry.modified = modified;
    }
    return entry;
}
} // namespace

QString sizeText(const QString& path)
{
    {
        std::lock_guard lock(g_cacheMutex);
        const CacheEntry& entry = entryFor(path);
        if (entry.size >= 0)
            return entry.sizeText;
    }
    // Walked without the lock, so other items are measured meanwhile. The info pane shows the
    // same measure in the same units: the disk space the package takes.
    const QDateTime modified = QFileInfo(path).lastModified();
    const quint64 total = Utilities::totalFileByteCountForURL(QUrl::fromLocalFile(path));
    std::lock_guard lock(g_cacheMutex);
    CacheEntry& entry = entryFor(path);
    const QString text = Utilities::stringFromFileSize(total);
    if (entry.modified == modified) {
        entry.size = qint64(total);
        entry.sizeText = text;
    }
    return text;
}

int folderItemCount(const QString& path)
{
    {
        std::lock_guard lock(g_cacheMutex);
        const CacheEntry& entry = entryFor(path);
        if (entry.count >= 0)
            return entry.count;
    }
    const QDateTime modified = QFileInfo(path).lastModified();
    const int count = int(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    std::lock_guard lock(g_cacheMutex);
    CacheEntry& entry = entryFor(path);
    if (entry.modified == modified)
        entry.count = count;
    return count;
}

std::optional<QString> cachedSizeText(const QString& path)
{
    std::lock_guard lock(g_cacheMutex);
    const CacheEntry& entry = entryFor(path);
    if (entry.size < 0)
        return std::nullopt;
    return entry.sizeText;
}

std::optional<int> cachedFolderItemCount(const QString& path)
{
    std::lock_guard lock(g_cacheMutex);
    const CacheEntry& entry = entryFor(path);
    if (entry.count < 0)
        return std::nullopt;
    return entry.count;
}

void clearMeasurements()
{
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
}

} // namespace BrowserFileOperations
