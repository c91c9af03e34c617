#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <mutex>

namespace qv {

// Hands URLs (web pages, "tel:" and "mailto:" links, files) to the desktop. Code that opens a
// URL goes through `Workspace::shared()` so tests install a `CapturingWorkspace` and see what
// would have been opened without starting anything.
class Workspace
{
public:
    virtual ~Workspace();

    // True when some application accepted the URL.
    virtual bool openURL(const QUrl& url) = 0;

    // True when an application with this identifier (reverse-DNS, e.g. "org.example.app") is
    // installed for the current user or system-wide.
    virtual bool isApplicationInstalled(const QString& bundleIdentifier) const = 0;

    // The service in use: the desktop's unless one was installed with setShared(). Held by
    // the caller for the call, so a concurrent setShared() cannot pull it away.
    static std::shared_ptr<Workspace> shared();
    // Installs `workspace` (null restores the desktop's) and returns the one it replaces.
    static std::shared_ptr<Workspace> setShared(std::shared_ptr<Workspace> workspace);
};

// The real desktop: QDesktopServices for URLs, XDG application folders for installed
// applications. Opening needs a QGuiApplication; without one nothing opens and the answer is
// false.
class DesktopWorkspace : public Workspace
{
public:
    bool openURL(const QUrl& url) override;
    bool isApplicationInstalled(const QString& bundleIdentifier) const override;
};

// Records every URL asked for. URLs whose scheme is refused fail; applications listed as
// installed are reported so. Safe to use from any thread.
class CapturingWorkspace : public Workspace
{
public:
    bool openURL(const QUrl& url) override;
    bool isApplicationInstalled(const QString& bundleIdentifier) const override;

    QList<QUrl> openedURLs() const;
    void refuseScheme(const QString& scheme);
    void addInstalledApplication(const QString& bundleIdentifier);

private:
    mutable std::mutex m_mutex;
    QList<QUrl> m_opened;
    QSet<QString> m_refusedSchemes;
    QSet<QString> m_installed;
};

// Installs a workspace for the life of the object and puts the previous one back after.
class ScopedWorkspace
{
public:
    explicit ScopedWorkspace(std::shared_ptr<Workspace> workspace)
        : m_previous(Workspace::setShared(std::move(workspace)))
    {}
    ~ScopedWorkspace() { Workspace::setShared(std::move(m_previous)); }
    ScopedWorkspace(const ScopedWorkspace&) = delete;
    ScopedWorkspace& operator=(const ScopedWorkspace&) = delete;

private:
    std::shared_ptr<Workspace> m_previous;
};

} // namespace qv
