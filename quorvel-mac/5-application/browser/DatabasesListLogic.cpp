/*
 * Turns a folder on disk and the state of the list into plain values: rows, labels, button states
 * and drop decisions. The functions keep no state of their own, so an answer rests on the
 * arguments and, where needed, on a look at the disk. listFolder builds the row model with the
 * parent folder at index 0, and rowToReselect and validateDrop rely on that place when they treat
 * row 0 apart. Paths are compared as cleaned text, without resolving symbolic links.
 */
#include "browser/DatabasesListLogic.h"

#include "foundation/Localization.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace DatabasesListLogic {

namespace {
// Trailing slashes and ".." parts are removed, so two spellings of one path compare equal as text.
// A URL that isn't local gives an empty path.
QString cleanPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// Inside `folder` or the folder itself.
bool isWithin(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}
} // namespace

namespace {
bool isPackageInfo(const QFileInfo& info)
{
    return info.isDir() && info.suffix() == packageExtension;
}

bool isListedFolderInfo(const QFileInfo& info)
{
    return info.isDir() && info.suffix() != packageExtension && info.suffix() != storeExtension &&
           info.fileName() != backupsFolderName;
}

// Sorts paths in the collator's order, comparing each pair by precomputed sort keys instead of
// collating the texts again at every comparison.
void sortInNameOrder(QStringList& paths)
{
    icu::Collator* collator = StringExtensions::nameOrderCollator(true);
    if (!collator) {
        std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
            return StringExtensions::localizedStandardCompare(a, b) < 0;
        });
        return;
    }
    QList<QPair<QByteArray, QString>> keyed;
    keyed.reserve(paths.size());
    for (const QString& path : std::as_const(paths)) {
        // The text only borrows the path's buffer, with its length given explicitly, so the path
        // must stay unchanged while the key is made.
        const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(path.utf16()),
                                      int32_t(path.size()));
        // The first guess is four bytes for each UTF-16 unit plus 16, so a path of 10 units starts
        // with 56. getSortKey returns the length it needs even when the buffer is too small, and a
        // second call then fills the enlarged one.
        QByteArray key(int(path.size()) * 4 + 16, Qt::Uninitialized);
        int32_t length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                              int32_t(key.size()));
        if (length > key.size()) {
            key.resize(length);
            length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
        }
        // The unused tail is uninitialised and must be cut off, or stray bytes would take part in
        // the comparison.
        key.resize(length);
        keyed.append({key, path});
    }
    // Sort keys are made to be compared byte by byte; paths with equal keys keep the order in
    // which they were read.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        paths[i] = keyed[i].second;
}
} // namespace

bool isPackage(const QString& path)
{
    return isPackageInfo(QFileInfo(path));
}

bool isListedFolder(const QString& path)
{
    return isListedFolderInfo(QFileInfo(path));
}

Listing listFolder(const QUrl& folder)
{
    Listing listing;
    const QString folderPath = cleanPath(folder);
    const QFileInfoList entries =
        QDir(folderPath).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList paths;
    for (const QFileInfo& entry : entries) {
        // Plain files are never listed, also when they carry the package extension.
        if (isPackageInfo(entry) || isListedFolderInfo(entry))
            paths.append(entry.absoluteFilePath());
    }
    sortInNameOrder(paths);
    // The count is taken before the parent goes in: three listed items give an itemCount of 3 but
    // four entries in files, and item i of the sorted paths sits at row i + 1.
    listing.itemCount = int(paths.size());
    listing.files.append(QUrl::fromLocalFile(QFileInfo(folderPath).absolutePath()));
    for (const QString& path : paths)
        listing.files.append(QUrl::fromLocalFile(path));
    return listing;
}

QString itemsCountLabel(int count)
{
    return count == 1 ? qv::localized("%1 item").arg(count) : qv::localized("%1 items").arg(count);
}

QString displayName(const QUrl& url)
{
    const QFileInfo info(cleanPath(url));
    const QString name = info.suffix() == packageExtension ? info.completeBaseName() : info.fileName();
    return QString(name).replace(QLatin1Char(':'), QLatin1Char('/'));
}

QString syncProviderLabel(const QString& provider)
{
    if (provider == QLatin1String("cloudkit"))
        return QStringLiteral("iCloud");
    if (provider == QLatin1String("couchdb"))
        return QStringLiteral("CouchDB");
    if (provider == QLatin1String("nearby"))
        return qv::localized("Nearby");
    QStringList words = provider.split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QString subtitle(const QString& sizeOrCount, const QString& provider)
{
    if (provider.isEmpty())
        return sizeOrCount;
    return sizeOrCount + QStringLiteral("  - %1").arg(syncProviderLabel(provider));
}

QString syncProviderOf(const QVariantMap& settings)
{
    // The provider is stored under a key that ends in the document's identifier, so without an
    // identifier there is nothing to look up.
    const QString id = settings.value(QStringLiteral("QVDocID")).toString();
    if (id.isEmpty())
        return {};
    return settings.value(QStringLiteral("sync-provider") + id).toString();
}

bool awaitsCloudStore(const QString& packagePath, const QVariantMap& settings, const QSet<QString>& cloudDocumentIDs,
                      bool downloadIncomplete)
{
    const QString id = settings.value(QStringLiteral("QVDocID")).toString();
    if (id.isEmpty() || syncProviderOf(settings) != QStringLiteral("cloudkit"))
        return false;
    const bool storeHere = QFileInfo(QDir(packagePath).filePath(id + QLatin1Char('.') + storeExtension)).isDir();
    if (storeHere)
        return downloadIncomplete;
    // A copy listed and not yet downloaded stays one when the list no longer holds it: opening
    // it then says the copy is gone, instead of starting an empty document in its place.
    return cloudDocumentIDs.contains(id) || downloadIncomplete;
}

int rowToReselect(const QList<QUrl>& files, const QUrl& selectedItem, int selectedRow, int deletedRow)
{
    // A pending deletion wins over the selected item. With rows 0 to 3 left, deletedRow 2 selects
    // the item that moved up into row 2; deletedRow 4, the former last row, is out of range and
    // gives -1.
    int row = deletedRow >= 0 ? deletedRow : selectedRow;
    if (deletedRow < 0 && selectedItem.isLocalFile()) {
        const QString path = QDir::cleanPath(selectedItem.toLocalFile());
        for (qsizetype i = 1; i < files.size(); ++i)
            if (QDir::cleanPath(files.at(i).toLocalFile()) == path) {
                row = int(i);
                break;
            }
    }
    return row > 0 && row < files.size() ? row : -1;
}

ButtonStates buttonsForSelection(SelectionKind kind)
{
    switch (kind) {
    case SelectionKind::None:
        return {false, false, false, false, true, false};
    case SelectionKind::OpenItem:
        return {std::nullopt, false, false, std::nullopt, true, true};
    case SelectionKind::Package:
        return {true, true, true, true, true, true};
    case SelectionKind::Folder:
        return {true, true, false, true, false, true};
    }
    return {};
}

QString relativeFolderLabel(const QString& documentsPath, const QString& folderPath)
{
    const QString documents = QDir::cleanPath(documentsPath);
    const QString folder = QDir::cleanPath(folderPath);
    // A documents path of one character or none has no name to cut off. For "/home/u/Docs" and
    // "/home/u/Docs/Work/A", skipping 12 characters and the slash leaves "Work/A".
    if (documents.size() <= 1 || folder == documents || !isWithin(folder, documents))
        return {};
    return folder.mid(documents.size() + 1);
}

// Accepts or refuses a drop as a whole: one unsuitable URL refuses all of them. A refusal is a
// default DropDecision with an empty target. The row must exist even for a drop between rows.
DropDecision validateDrop(const DropRequest& request, const QList<QUrl>& files, const QUrl& shownFolder,
                          const std::function<bool(const QUrl&)>& isOpen)
{
    if (request.row < 0 || request.row >= files.size() || request.urls.isEmpty())
        return {};
    for (const QUrl& url : request.urls)
        if (isOpen && isOpen(url))
            return {}; // an open document stays where its window expects it
    if (request.fromThisList) {
        if (!request.onRow)
            return {};
        if (request.row == 0 && !request.parentRowVisible)
            return {};
        const QString target = cleanPath(files.at(request.row));
        // Row 0 is let through here because the parent folder may itself have a name that the list
        // would hide; the next check still refuses it when it is a package.
        if (!isListedFolder(target) && request.row != 0)
            return {}; // onto a package or a file: never into a package
        if (request.row == 0 && isPackage(target))
            return {};
        for (const QUrl& url : request.urls) {
            const QString source = cleanPath(url);
            if (isWithin(target, source) || QFileInfo(source).absolutePath() == target)
                return {}; // into itself, below itself, or where it already is
        }
        return {true, QUrl::fromLocalFile(target)};
    }
    // From outside: exactly one document package.
    if (request.urls.size() != 1 || !isPackage(cleanPath(request.urls.first())))
        return {};
    // A drop between rows goes into the shown folder; a drop on a row replaces this target with
    // that row's folder.
    QString target = cleanPath(shownFolder);
    if (request.onRow) {
        if (request.row == 0 || !isListedFolder(cleanPath(files.at(request.row))))
            return {};
        target = cleanPath(files.at(request.row));
    }
    if (QFileInfo(cleanPath(request.urls.first())).absolutePath() == target)
        return {};
    return {true, QUrl::fromLocalFile(target)};
}

} // namespace DatabasesListLogic
