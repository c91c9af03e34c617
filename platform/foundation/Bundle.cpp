/*
 * Turns a resource name and extension into a path, URL or image. The URL and image lookups both go
 * through `pathForResource`, which asks the installed locator or, without one, `defaultLocation`.
 * Its answer counts only if it names an existing file, so an empty path is the one sign of
 * failure.
 */
#include "foundation/Bundle.h"

#include <QtCore/QFileInfo>

#include <mutex>

namespace qv {

namespace {

std::mutex g_mutex;
Bundle::Locator g_locator;

QString defaultLocation(const QString& name, const QString& extension)
{
    // Names come from stored keys ("field_type_%@"); a separator would leave the folder.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.'))
        return {};
    const QString path = QStringLiteral(":/%1/%2.%1").arg(extension, name);
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace

void Bundle::setResourceLocator(Locator locator)
{
    std::lock_guard lock(g_mutex);
    g_locator = std::move(locator);
}

QString Bundle::pathForResource(const QString& name, const QString& extension)
{
    Locator locator;
    {
        // Copying under the lock lets the locator run unlocked, so it may call back into this
        // class without deadlocking.
        std::lock_guard lock(g_mutex);
        locator = g_locator;
    }
    const QString path = locator ? locator(name, extension) : defaultLocation(name, extension);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QUrl Bundle::urlForResource(const QString& name, const QString& extension)
{
    const QString path = pathForResource(name, extension);
    if (path.isEmpty())
        return {};
    // A resource path keeps its colon: ":/png/a.png" becomes "qrc:/png/a.png".
    if (path.startsWith(u':'))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

QImage Bundle::imageNamed(const QString& name)
{
    const QString path = pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QImage() : QImage(path, "PNG");
}

} // namespace qv
