#pragma once

#include "foundation/Scheduler.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QFileSystemWatcher;

// Watches one folder and its packages' settings and reports changes once per burst: a
// change arms a short delay (through Scheduler, so tests control it) and changes within it
// are folded into one `changed`.
class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Follows a new folder; an empty path stops watching.
    void setFolder(const QString& path);
    QString folder() const { return m_folder; }
    static constexpr std::chrono::milliseconds coalescingDelay{250};

signals:
    void changed();

private:
    void noteChange();

    QFileSystemWatcher* m_watcher = nullptr;
    QString m_folder;
    qv::ScheduledTask m_pending;
};
