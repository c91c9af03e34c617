/*
 * Serves contacts from an in-memory copy of a folder of vCard files. The first query fills the
 * copy, and a change seen by the watcher schedules a new reading. Each reading replaces the list,
 * the identifier index and the problems together under one mutex, so queries on other threads see
 * either the old reading or the new one. The watcher is touched outside that mutex, so reload()
 * belongs on the thread that made the store.
 */
#include "contacts/VCardFolderContactStore.h"

#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <algorithm>

namespace qv {

VCardFolderContactStore::VCardFolderContactStore(QString folder, VCardReader::Limits limits)
    : m_folder(std::move(folder)), m_limits(limits)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scheduleReload(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { scheduleReload(); });
    watch();
}

VCardFolderContactStore::~VCardFolderContactStore()
{
    m_reload.cancel();
}

QString VCardFolderContactStore::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Contacts"));
}

// Called again after each reload because QFileSystemWatcher forgets a file that is removed or
// replaced by renaming, as many programs do when saving.
void VCardFolderContactStore::watch()
{
    // The folder may not exist yet; it is watched once it does (its parent is not: a folder
    // made later is found at the next reading).
    if (QFileInfo(m_folder).isDir() && !m_watcher.directories().contains(m_folder))
        m_watcher.addPath(m_folder);
    const QDir dir(m_folder);
    QStringList files;
    for (const QString& name : dir.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")},
                                             QDir::Files))
        files << dir.filePath(name);
    const QStringList watched = m_watcher.files();
    for (const QString& file : files)
        if (!watched.contains(file))
            m_watcher.addPath(file);
}

void VCardFolderContactStore::scheduleReload()
{
    // Each change restarts the wait: changes at 0, 200 and 400 ms lead to one reading, at about
    // 900 ms.
    m_reload.cancel();
    m_reload = qv::after(kReloadDelay, this, [this] { reload(); });
}

void VCardFolderContactStore::reload()
{
    {
        std::lock_guard lock(m_mutex);
        loadLocked();
    }
    watch();
}

void VCardFolderContactStore::ensureLoaded() const
{
    // The mutex is not recursive, so callers lock it only after this returns. Nothing sets
    // m_loaded back, so the copy is still there by then.
    std::lock_guard lock(m_mutex);
    if (!m_loaded)
        loadLocked();
}

// The caller must hold m_mutex.
void VCardFolderContactStore::loadLocked() const
{
    QList<Contact> contacts;
    QStringList problems;
    const QDir dir(m_folder);
    // A missing folder is an empty address book; one that is there but cannot be listed is
    // a problem the user has to hear of.
    if (const QFileInfo info(m_folder); info.exists() && (!info.isDir() || !info.isReadable() ||
                                                          !info.isExecutable()))
        problems << QStringLiteral("The contacts folder “%1” cannot be read.").arg(m_folder);
    // Reading in name order makes duplicates and the cut at maxCards come out the same each time.
    for (const QString& name : dir.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")},
                                             QDir::Files, QDir::Name)) {
        QString error;
        const QList<Contact> read = VCardReader::readFile(dir.filePath(name), &error, m_limits);
        // Contacts and problems are gathered side by side, so one bad file does not hide the
        // others.
        if (!error.isEmpty())
            problems << QStringLiteral("%1: %2").arg(name, error);
        contacts.append(read);
        if (contacts.size() >= m_limits.maxCards)
            break;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numbers compare by value, so "Ann 2" comes before "Ann 10".
    collator.setNumericMode(true);
    std::stable_sort(contacts.begin(), contacts.end(), [&collator](const Contact& a, const Contact& b) {
        return collator.compare(a.fullName(), b.fullName()) < 0;
    });
    m_contacts = std::move(contacts);
    // The index stores positions, so it can be built only after the sort.
    m_byIdentifier.clear();
    for (qsizetype i = 0; i < m_contacts.size(); ++i)
        m_byIdentifier.insert(m_contacts[i].identifier, i); // a later duplicate UID wins
    m_problems = problems;
    m_loaded = true;
}

QList<Contact> VCardFolderContactStore::enumerateContacts(QString* error) const
{
    std::lock_guard lock(m_mutex);
    // Reads the disk even when a copy is loaded, and the result serves later queries too.
    loadLocked();
    if (error)
        *error = m_problems.join(QLatin1Char('\n'));
    return m_contacts;
}

bool VCardFolderContactStore::fullNamesMatchingName(const QString& text, QStringList* names) const
{
    if (names)
        names->clear();
    ensureLoaded();
    std::lock_guard lock(m_mutex);
    for (const Contact& contact : std::as_const(m_contacts))
        if (contactNameMatches(contact, text) && names)
            names->append(contact.fullName());
    // An unreadable folder also gives true, with no names; problems() tells why.
    return true;
}

QList<Contact> VCardFolderContactStore::allContacts() const
{
    ensureLoaded();
    std::lock_guard lock(m_mutex);
    return m_contacts;
}

std::optional<Contact> VCardFolderContactStore::contactWithIdentifier(const QString& identifier) const
{
    ensureLoaded();
    std::lock_guard lock(m_mutex);
    const auto found = m_byIdentifier.constFind(identifier);
    if (found == m_byIdentifier.cend())
        return std::nullopt;
    return m_contacts.at(*found);
}

QStringList VCardFolderContactStore::problems() const
{
    // Starts no reading, so the list is empty until the first one.
    std::lock_guard lock(m_mutex);
    return m_problems;
}

} // namespace qv
