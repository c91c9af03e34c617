#pragma once

#include "contacts/ContactStore.h"
#include "contacts/VCardReader.h"
#include "foundation/Scheduler.h"

#include <QtCore/QFileSystemWatcher>
#include <QtCore/QHash>
#include <QtCore/QObject>

#include <mutex>

namespace qv {

// The address book as a folder of vCard files (".vcf"), the form every desktop address book
// exports and most sync tools keep: the program reads <application data>/Contacts/. Always
// readable; read at first use, and again, once per burst, whenever a file of the folder
// changes. Safe to query from any thread; the folder is watched from the thread that made the
// store (the main thread in the program).
class VCardFolderContactStore : public QObject, public ContactStore
{
public:
    explicit VCardFolderContactStore(QString folder, VCardReader::Limits limits = {});
    ~VCardFolderContactStore() override;

    // <application data location>/Contacts.
    static QString defaultFolder();

    QString folder() const { return m_folder; }

    bool fullNamesMatchingName(const QString& text, QStringList* names) const override;
    QList<Contact> allContacts() const override;
    std::optional<Contact> contactWithIdentifier(const QString& identifier) const override;
    // Reads the folder again; the problems of that reading, one line each, in *error.
    QList<Contact> enumerateContacts(QString* error) const override;
    QString location() const override { return m_folder; }

    // Reads the folder now (the watcher does this by itself after a change).
    void reload();
    // Problems of the last reading (files that could not be read), one line each.
    QStringList problems() const;

    // How long a burst of changes is waited out before the folder is read again.
    static constexpr std::chrono::milliseconds kReloadDelay{500};

private:
    void ensureLoaded() const;
    void loadLocked() const;
    void watch();
    void scheduleReload();

    const QString m_folder;
    const VCardReader::Limits m_limits;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable QList<Contact> m_contacts; // by full name
    mutable QHash<QString, qsizetype> m_byIdentifier;
    mutable QStringList m_problems;
    QFileSystemWatcher m_watcher;
    ScheduledTask m_reload;
};

} // namespace qv
