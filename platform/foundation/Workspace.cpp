/*
 * Opens URLs and looks up installed applications through one process-wide service that can be
 * swapped. The desktop service is made on first use, and installing another hands back the old one
 * so that the caller can restore it. The capturing service answers from its own lists under its
 * own mutex.
 */
#include "foundation/Workspace.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

namespace qv {

namespace {
std::mutex sharedMutex;
std::shared_ptr<Workspace> sharedWorkspace;
} // namespace

Workspace::~Workspace() = default;

std::shared_ptr<Workspace> Workspace::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedWorkspace)
        sharedWorkspace = std::make_shared<DesktopWorkspace>();
    return sharedWorkspace;
}

std::shared_ptr<Workspace> Workspace::setShared(std::shared_ptr<Workspace> workspace)
{
    std::lock_guard lock(sharedMutex);
    std::shared_ptr<Workspace> previous = std::move(sharedWorkspace);
    // A null workspace leaves the slot empty, and the next shared call fills it with a new desktop
    // service.
    sharedWorkspace = std::move(workspace);
    return previous;
}

bool DesktopWorkspace::openURL(const QUrl& url)
{
    // The cast also fails when there is no application object at all.
    if (!url.isValid() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopWorkspace::isApplicationInstalled(const QString& bundleIdentifier) const
{
    // A slash would let the name point outside the folders searched.
    if (bundleIdentifier.isEmpty() || bundleIdentifier.contains(QLatin1Char('/')))
        return false;
    // Desktop entries are named by reverse-DNS identifier by newer packages and by the last
    // component alone by older ones.
    const QString lastComponent = bundleIdentifier.section(QLatin1Char('.'), -1);
    // org.example.app gives org.example.app.desktop and app.desktop.
    const QStringList names{bundleIdentifier + QStringLiteral(".desktop"),
                            lastComponent + QStringLiteral(".desktop")};
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QString& name : names) {
            if (QFileInfo::exists(folder + QLatin1Char('/') + name))
                return true;
        }
    }
    return false;
}

bool CapturingWorkspace::openURL(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the answer is worked out, so invalid and refused URLs are listed too.
    m_opened.append(url);
    return url.isValid() && !m_refusedSchemes.contains(url.scheme().toLower());
}

bool CapturingWorkspace::isApplicationInstalled(const QString& bundleIdentifier) const
{
    std::lock_guard lock(m_mutex);
    return m_installed.contains(bundleIdentifier);
}

QList<QUrl> CapturingWorkspace::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void CapturingWorkspace::refuseScheme(const QString& scheme)
{
    std::lock_guard lock(m_mutex);
    // Lowered here and in openURL, so refusing HTTP also refuses http.
    m_refusedSchemes.insert(scheme.toLower());
}

void CapturingWorkspace::addInstalledApplication(const QString& bundleIdentifier)
{
    std::lock_guard lock(m_mutex);
    m_installed.insert(bundleIdentifier);
}

} // namespace qv
