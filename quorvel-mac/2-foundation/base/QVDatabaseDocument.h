#pragma once

#include "base/QVResponder.h"
#include "scripting/QVScriptDocument.h"
#include "foundation/QVError.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/Scheduler.h"

class DocumentSync;
class DocumentWindow;
namespace qv {
class CalendarEventStore;
class ContactStore;
class Progress;
} // namespace qv
class QVCategory;
class QVForm;
class QVPickList;
class QVLinkRecord;
class QVField;
class QVFormEntry;
class QVRecoveryNode;
class QVSearch;
class QVScript;
class QVScriptContext;
class QJSValue;
class QFile;
class QVStack;
class QVUserDefaults;
class CloudantManager;
class CloudKitDocManager;
class CloudKitManager;
class PeerManager;

namespace docstore {
class Database;
class Document;
struct DatabaseChange;
class Listener;
class Manager;
class ModelFactory;
class Query;
class Revision;
class View;
} // namespace docstore

namespace qv {
class DispatchQueue;
class Progress;
class ServiceAdvertiser;
}

// One open database document: a folder package "<name>.quorvel" holding
// "DocumentProperties.plist", "Attachments/" and the store named by the document identifier.
// Made by QVDocumentController; the main window opens the store once it has loaded, and
// closing the window closes it. The document is never dirty: every edit is saved to the store
// at once by the screen that made it.
//
// Main thread, except the background connection, which lives on `docstoreQueue()`.
class QVDatabaseDocument : public QObject,
                           public QVResponder,
                           public QVScriptDocument,
                           public std::enable_shared_from_this<QVDatabaseDocument>
{
    Q_OBJECT
public:
    static inline const QString documentType = QStringLiteral("com.brimlow.quorvel.data");
    static inline const QString packageExtension = QStringLiteral("quorvel");
    static inline const QString attachmentsFolderName = QStringLiteral("Attachments");
    static inline const QString errorDomain = QStringLiteral("QVDatabaseDocument");
    // The user's answer to whether the document's scripts may reach the network and files.
    static inline const QString scriptsTrustedKey = QStringLiteral("scripts-trusted");
    enum ErrorCode
    {
        NotAPackageError = 1,
        InvalidDocumentIDError = 2,
        PackageCreationError = 3,
        StoreOpenError = 4,
        SyncUnavailableError = 5, // no sync installed
    };

    // The document for a package URL. An existing package ("<name>.quorvel" folder) has its
    // settings read (a package that lost its settings file adopts the identifier of its one
    // store); any other URL makes a document with no settings yet, which saveToURL turns into
    // a new package. Nothing is written here. Null, with the error, when the URL names
    // something that is not a package folder, or the settings hold an invalid identifier.
    static std::shared_ptr<QVDatabaseDocument> initWithFileURL(const QUrl& url,
                                                               QVError* error = nullptr);
    ~QVDatabaseDocument() override;

    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url) { m_fileURL = url; }
    QString displayName() const;
    // "db-" and 32 hexadecimal digits; empty until the document has settings.
    QString documentID() const { return m_documentID; }
    std::shared_ptr<QVUserDefaults> documentDefaults() const;
    // The user's calendars and reminder lists, made on first use and kept for the document's
    // life. A replacement (tests) is used from then on.
    std::shared_ptr<qv::CalendarEventStore> calendarEventStore() const;
    void setCalendarEventStore(std::shared_ptr<qv::CalendarEventStore> store);

    // The window's selection stack, made empty with the document.
    std::shared_ptr<QVStack> selectionStack() const { return m_selectionStack; }

    // --- Saving (never dirty, never autosaved) ---
    bool isDocumentEdited() const { return false; }
    bool hasUnautosavedChanges() const { return false; }
    bool hasUndoManager() const { return false; }
    using SaveCompletion = std::function<void(const QVError& error)>;
    // With an open store: saves every changed model. Otherwise makes the package at `url`:
    // the folder (its parent must exist), "Attachments", the settings with the default
    // settings, and the store, which it opens. When any part fails the half-made package is
    // removed and the completion gets the error. The completion runs before this returns.
    void saveToURL(const QUrl& url, const SaveCompletion& completion);
    void setupDocumentDefaultProperties();
    // Writes the settings the window reads that `defaults` lacks (inspectors, divider, forms
    // shown, sync schedule, ruler units, import and export settings, backups kept), with the
    // caller's own `more`, in one write; stored ones stay. A new package gets them, and the
    // window again for a document made elsewhere.
    static void registerWindowDefaults(QVUserDefaults& defaults, const QVariantMap& more = {});
    // Writes the import and export settings a document has not stored yet (encodings, date
    // and time formats, delimiters, line ending); stored ones stay.
    static void setMissingImportExportSettings(QVUserDefaults& defaults);

    // --- Windows ---
    // Makes the document's window through the installed factory (once; none without one).
    void makeWindowControllers();
    void showWindows();
    DocumentWindow* mainWindowController() const;
    // What makes a document's window: the application installs the main window's. Without a
    // factory a document opens no window.
    using WindowControllerFactory =
        std::function<DocumentWindow*(const std::shared_ptr<QVDatabaseDocument>& document)>;
    static void setWindowControllerFactory(WindowControllerFactory factory);
    // Drops the main window controller (deleted later: it may be calling).
    void releaseMainWindowController();

    // --- The store (QVDatabaseDocument+Store.cpp) ---
    enum class StoreState
    {
        NotOpened,
        Open,
        Locked,
        Failed,
        Closed
    };
    StoreState storeState() const { return m_storeState; }
    // The error of the last failed opening.
    QVError openError() const { return m_openError; }
    // Opens the store with `encryptionKey()`, then preloads the model (unless locked) and
    // resolves conflicts. Called once by the main window after it has loaded.
    void startupDatabase();
    void createManagerAtURL(const QUrl& url, const std::function<void()>& completion);
    bool openDatabaseSetupSync(bool setupSync);
    void createBackgroundManager(const QUrl& url);
    void openBackgroundDatabase();
    void preloadModelObjects();
    // Closes both connections, posts "QVDatabaseDocumentClosed" and drops the main window
    // controller. Safe before an opening and more than once.
    void close();

    bool isDatabaseEncrypted() const { return m_isDatabaseEncrypted; }
    bool documentIsLocked() const { return m_documentIsLocked; }
    QString encryptionKey() const { return m_encryptionKey; }
    void setEncryptionKey(const QString& key) { m_encryptionKey = key; }
    void setIsDatabaseEncrypted(bool encrypted) { m_isDatabaseEncrypted = encrypted; }
    void setDocumentIsLocked(bool locked) { m_documentIsLocked = locked; }
    // Closes the background connection, which a change of the store's key must not meet;
    // createBackgroundManager opens it again (with `encryptionKey()`).
    void closeBackgroundDatabase();
    bool disableListenerDuringMigration() const { return m_disableListenerDuringMigration; }
    void setDisableListenerDuringMigration(bool v) { m_disableListenerDuringMigration = v; }

    // --- Contacts import (QVDatabaseDocument+Contacts.cpp) ---
    // The Contacts form's document identifier: every import finds the same form.
    static inline const QString contactsFormID = QStringLiteral("frm-apple-contacts-import");
    struct ContactsImportResult
    {
        bool succeeded = false;
        int imported = 0; // contacts written
        QString error;    // why some or all were not; empty on success
    };
    // The record identifier of a contact: "rec-" and the contact's identifier without "-"
    // when the rest is plain letters and digits, else "rec-" and a digest of it.
    static QString contactRecordIdentifier(const QString& contactIdentifier);
    // Gives the form its type, and, when it has none yet, the name "Contacts" (while it is
    // still "New Form"), three list columns and its icon. Nothing is saved.
    static void prepareContactsForm(const std::shared_ptr<QVForm>& form);
    // Copies every contact of `store` into `form` of `database` (the main connection, on its
    // thread): one record per contact and one table row per labelled value, found again by
    // identifier on later imports; fields are found by what they hold and made when missing.
    // Everything mapped is saved in one go at the end (a record with a new picture at once).
    // What was mapped before a failure stays saved; the result says why the rest is not.
    ContactsImportResult importContacts(const std::shared_ptr<docstore::Database>& database,
                                        const std::shared_ptr<QVForm>& form,
                                        const qv::ContactStore& store,
                                        qv::Progress* progress = nullptr);

    std::shared_ptr<docstore::Database> couchDatabase() const;
    std::shared_ptr<docstore::Database> currentDatabase() const;
    void setCurrentDatabase(const std::shared_ptr<docstore::Database>& database);
    std::shared_ptr<docstore::ModelFactory> modelFactory() const;
    // For work inside docstoreQueue() only.
    std::shared_ptr<docstore::Database> backgroundDatabase() const { return m_backgroundDatabase; }
    std::shared_ptr<qv::DispatchQueue> docstoreQueue() const { return m_docstoreQueue; }
    // While the views whose indexes the store opened without (or far behind it: a store
    // copied in or restored) are built on the background connection. Record lists and the
    // sidebar's counts wait for it rather than build them on the main connection; its end
    // posts customizedForm, and they read their rows then.
    bool buildingViews() const { return m_buildingViews; }
    // Starts that build when the records views of the forms, the favourites or the alerts
    // have far more to map than a moment's work. Main thread, the forms loaded.
    void buildViewsInBackgroundIfFarBehind();

    // What later work plugs into the store's life: loading forms and caches, dropping them,
    // merging conflicts, reacting to changes, and the sync services. Each may be empty.
    struct Hooks
    {
        std::function<void(QVDatabaseDocument&)> preloadModelObjects;
        std::function<void(QVDatabaseDocument&)> resetFormsAndCategories;
        std::function<void(QVDatabaseDocument&)> processConflictingDocuments;
        std::function<void(QVDatabaseDocument&, const QList<docstore::DatabaseChange>&, bool)>
            databaseUpdated;
        // At opening (not during a migration): the listener, the peers and the provider's
        // set-up. Sync Now asks `startSync`.
        std::function<void(QVDatabaseDocument&)> setupSync;
        std::function<void(QVDatabaseDocument&)> startSync;
        std::function<void(QVDatabaseDocument&)> stopSync;
        // A change made through the main connection: the nearby-sync advertisement carries the
        // new last sequence number.
        std::function<void(QVDatabaseDocument&)> updateListenerTxtRecord;
        // Defines the document-wide full-text view when the store has been preloaded.
        std::function<void(QVDatabaseDocument&, const std::shared_ptr<docstore::Database>&)>
            createFTSViewInDatabase;
    };
    static void setHooks(Hooks hooks);
    static const Hooks& hooks();

    // --- Forms (QVDatabaseDocument+Forms.cpp), main thread ---
    using FormList = QList<std::shared_ptr<QVForm>>;
    using CategoryList = QList<std::shared_ptr<QVCategory>>;
    using PickListList = QList<std::shared_ptr<QVPickList>>;
    // A new query on the "forms" view of `currentDatabase()`; null without a database.
    std::unique_ptr<docstore::Query> formsQuery() const;
    // The loaded forms, in the view's key order (category, then name); empty until loadForms.
    const FormList& forms() const { return m_forms; }
    // Loads the forms when the list is empty. A form with no category is saved under
    // "-uncategorized-"; one whose category is known to be gone (deleted, or
    // "-fakecategory-") is moved there and saved. A form whose category is merely not among
    // the loaded ones (not replicated yet, without a sort order, or the categories could not
    // be read) keeps its stored category and is shown under Uncategorized in memory only.
    const FormList& loadForms();
    // The forms shown under Uncategorized without having been moved there.
    QStringList formsShownUncategorized() const { return m_formsShownUncategorized; }
    // The pseudo category "-uncategorized-" (never stored), made on first use; null without
    // a database.
    std::shared_ptr<QVCategory> uncategorized();
    // Loaded forms whose in-memory record count is above 0.
    qsizetype countOfFormsWithEntries() const;
    // Indexed changes of the forms list; a null form or an index outside the list is ignored.
    void insertObjectInFormsAtIndex(const std::shared_ptr<QVForm>& form, qsizetype index);
    void removeObjectFromFormsAtIndex(qsizetype index);

    // --- Model caches (QVDatabaseDocument+Caches.cpp), main thread ---
    // Map-only queries over the document's views of `currentDatabase()` (null without one).
    std::unique_ptr<docstore::Query> categoriesQuery() const;
    std::unique_ptr<docstore::Query> pickListsQuery() const;
    std::unique_ptr<docstore::Query> favouritesQuery() const;
    std::unique_ptr<docstore::Query> alertsQuery() const;
    // The stored categories with a sort order (not "-fakecategory-") and the uncategorized
    // category, by sort order.
    const CategoryList& categories() const { return m_categories; }
    void loadCategories();
    // The categories whose forms have records; computed once until the next reset.
    const CategoryList& categoriesWithEntries() const { return m_categoriesWithEntries; }
    void loadCategoriesWithEntries();
    const PickListList& pickLists() const { return m_pickLists; }
    void loadPickLists();
    void insertObjectInPickListsAtIndex(const std::shared_ptr<QVPickList>& pickList,
                                        qsizetype index);
    void removeObjectFromPickListsAtIndex(qsizetype index);
    // Sectioned record lists: a form's name (a text) starts a section, its records (record
    // models as docstore::ModelPtr) follow. Both also fill recordsWithoutSections and
    // recordSectionTitles, the list on screen.
    QVariantList favouriteRecords();
    QVariantList alertsRecords();
    QVariantList cachedFavouriteRecords() const { return m_favouriteRecords; }
    QVariantList cachedAlertsRecords() const { return m_alertsRecords; }
    QVariantList recordsWithoutSections() const { return m_recordsWithoutSections; }
    void setRecordsWithoutSections(const QVariantList& records) { m_recordsWithoutSections = records; }
    QStringList recordSectionTitles() const { return m_recordSectionTitles; }
    void setRecordSectionTitles(const QStringList& titles) { m_recordSectionTitles = titles; }
    // Counts without touching the lists on screen.
    qsizetype favouritesCount();
    qsizetype alertsCount();
    // Turns every alert off and saves. On a failed save the records get their former values
    // back and the result is false.
    bool clearAlertRecords(QVError* error = nullptr);
    static std::shared_ptr<docstore::View>
    linkedRecordsViewInDatabase(const std::shared_ptr<docstore::Database>& database);
    // The links of `field` on `form` that name `record` on either side. Empty for a record
    // never saved; empty with *error set when the link view cannot be read.
    QList<std::shared_ptr<QVLinkRecord>> linksForForm(const std::shared_ptr<QVForm>& form,
                                                      const std::shared_ptr<QVFormEntry>& record,
                                                      const std::shared_ptr<QVField>& field,
                                                      QVError* error = nullptr);
    // Drops the forms, categories, categories with records and pick lists.
    void resetFormsAndCategories();
    // Removes from the records of `formIds` the values of fields that no longer exist, with
    // the attachments only they named. Runs on the thread of `database`. Changes nothing and
    // returns false when the fields cannot be read; a record without such values gets no new
    // revision.
    static bool deleteValuesForUnknownFieldsInDatabase(
        const std::shared_ptr<docstore::Database>& database, const QStringList& formIds);
    bool layoutInspectorVisible() const;
    // Keychain items of the document (service: documentID()); any thread.
    QString masterKeyFromKeychain() const;
    bool setMasterKey(const QString& key);
    bool deleteMasterKey();
    QString syncPasswordFromKeychain() const;
    bool setSyncPassword(const QString& password);
    bool deleteSyncPassword();
    // The nearby-sync listener's password, whatever the user.
    QString passwordForUser(const QString& user) const;

    // --- Full-text search (QVDatabaseDocument+FullText.cpp), main thread ---
    // The records of every form whose indexed text matches `searchTerm` ("*" appended unless
    // it holds a double quote): each form's name ("#" when it has none) followed by its
    // matching records (docstore::ModelPtr), forms in identifier order. A hit in a table
    // sub-record lists its parent record, once. Also refills recordsWithoutSections and
    // recordSectionTitles. A blank term runs no query; it and a failed query (with the
    // error) give an empty result and empty lists.
    QVariantList recordsForSearchTerm(const QString& searchTerm, QVError* error = nullptr);

    // --- Changes from outside (QVDatabaseDocument+Changes.cpp), main thread ---
    // A change through the main connection renews the nearby-sync advertisement; one from
    // elsewhere (or a CloudKit download) re-arms a 3 s refresh, so a burst reloads once.
    void databaseUpdated(bool external, bool fromCloudKit = false);
    // Reloads every cache at the next turn of the main queue and posts
    // "QVCustomizedFormNotification" {"updatedFromSync": true} when idle. Nothing happens
    // for a closed or locked document.
    void refreshUI();
    QDateTime dateLastUpdated() const { return m_dateLastUpdated; }
    bool hasPendingRefresh() const { return m_databaseUpdateTimer.isPending(); }
    static constexpr std::chrono::milliseconds kRefreshDelay{3000};

    // --- Conflicts (QVDatabaseDocument+Conflicts.cpp), main thread ---
    // Merges every document of the main connection that has conflicting revisions; returns
    // how many could not be merged.
    int processConflictingDocuments();
    QList<std::shared_ptr<docstore::Document>> getConflictedDocuments() const;
    // One transaction: the merged properties on the current revision, every other leaf
    // ended. False, with everything rolled back and logged, when a write failed.
    bool mergeConflictedDocument(const std::shared_ptr<docstore::Document>& document,
                                 QVError* error = nullptr);
    // The winner is the revision the database would pick (RevisionID order); list values
    // of records gain every other leaf's new entries after the winner's; attachments whose
    // content is in the store are kept, the winner's entry first. None when a revision has
    // no properties.
    static std::optional<QVariantMap>
    mergeRevisions(const QList<std::shared_ptr<docstore::Revision>>& revisions);

    // --- Attachment aliases (QVDatabaseDocument+Attachments.cpp), any thread ---
    // "<package>/Attachments/<field id>/<record id>", not created; empty when either
    // identifier is not one of ours (they come from peers and name folders).
    QString attachmentsFolderPathForField(const std::shared_ptr<QVField>& field,
                                          const std::shared_ptr<QVFormEntry>& record) const;
    // The visible files of that folder, newest first, each {"fileURL", "filename",
    // "creationdate", "filesize", "isalias": true, "mimetype", "kind", "filesizedesc"}.
    QVariantList attachmentAliasesForFormEntry(const std::shared_ptr<QVFormEntry>& record,
                                               const std::shared_ptr<QVField>& field) const;

    // --- Thumbnail cache (QVDatabaseDocument+Thumbnails.cpp), any thread ---
    // The shared folder "qv-thumbs" in the caches folder, and a thumbnail's file name in it:
    // the type's prefix ("thumb-", "prev-", "grid-", "mini-"; "prev-" for other types) and
    // the image name with every "/" as "_".
    static QString thumbnailsFolderPath();
    static QString thumbnailFileName(const QString& photoName, int thumbnailType);
    // {"data", "url"} of the thumbnail of `record` (a record model or a row dictionary) in
    // `field`, or of `photoName` as the field type decides; empty when there is none.
    // An encrypted document keeps its thumbnails in memory only and never writes the cache.
    QVariantMap thumbnailDataForRecord(const QVariant& record, const std::shared_ptr<QVField>& field,
                                       const QString& photoName, int thumbnailType) const;
    // Writes (atomically) or, for null data, removes the thumbnail; its URL, or an empty one
    // without a name. Write errors are ignored: readers make a missing thumbnail again.
    QUrl saveThumbnailData(const QByteArray& data, const QString& photoName, int thumbnailType);
    // The file of a cached thumbnail of `photoName`, found without reading it; empty when there
    // is none, and always for an encrypted document (its thumbnails are in memory only).
    QUrl cachedThumbnailFileURL(const QString& photoName, int thumbnailType) const;
    void deleteThumbnailForRecord(const QVariant& record, const std::shared_ptr<QVField>& field,
                                  const QString& photoName, int thumbnailType);
    // Removes every preview and thumbnail (types 1 and 0) kept under `imageName`, a digest or
    // a file name: the one of that very name and those that add an extension to it
    // ("sha1-….jpg", "sha1-….png"), as the views that make them name them.
    void deleteThumbnailsOfImage(const QString& imageName);

    // --- Deleted items (QVDatabaseDocument+Recovery.cpp) ---
    // Deleted forms, fields, layouts, records, pick lists and categories, by top-level key
    // (form, pick-list or category identifier, or a stand-alone field's). Group titles are
    // the localised "Forms", "Fields", "Layouts", "Records", "Pick Lists", "Categories".
    using RecoveryItems = QMap<QString, std::shared_ptr<QVRecoveryNode>>;
    // Scans the background connection on docstoreQueue(); `completion` runs there with what
    // was found, also when `progress` was cancelled (checked once per deleted document).
    void fetchDeletedDocs(const std::shared_ptr<qv::Progress>& progress,
                          std::function<void(const RecoveryItems&)> completion);
    // Brings one deleted document back on the main connection with its last stored
    // properties and those attachments whose content the store still holds; a form comes
    // back in Uncategorized. False, with the error, when nothing was restored.
    bool restoreDeletedDocument(const QString& documentID, QVError* error = nullptr);
    // Purges every deleted document of `database` (on its thread); the number purged, or -1.
    static int purgeDeletedDocs(const std::shared_ptr<docstore::Database>& database,
                                QVError* error = nullptr);

    // --- Record archives (QVDatabaseDocument+Archives.cpp) ---
    // A record archive (".qvarc") is a zip of one folder holding "data.json", a JSON array of
    // document objects, and "attachments/", the attachment contents named by blob key. The
    // writer and the reader work on the connection they are given, on its thread (the
    // document's background connection on docstoreQueue()), and report through `progress`
    // directly (it is thread-safe); they never wait for the main thread and show nothing.
    //
    // The document JSON of a stored document: its current revision's properties with "_id",
    // "_rev", "_revisions" (the history, newest first, comma-separated) and the
    // "_attachments" stubs whose content is in the store; empty for a document with no
    // current revision or a deletion.
    static QByteArray
    propertiesWithRevisionHistoryIdsForDocument(const std::shared_ptr<docstore::Document>& document);
    // The file name of an attachment's content: the 20 bytes of a "sha1-" digest as 40
    // upper-case hexadecimal digits and ".blob"; empty for any other digest, or one that does
    // not decode to exactly 20 bytes.
    static QString blobKeyForDigest(const QString& digest);
    static QString rawPathForKey(const QByteArray& key);
    // Writes `form` (its category, fields with their pick lists, linked forms with all their
    // records, layouts and items, saved searches, scripts, link records, records and table
    // sub-records) to a new archive at `archiveURL`: every record, or those of `search` (in
    // the form's order), or the one record `recordID`. Works in a private folder of the
    // temporary directory, removed afterwards. False with the error on failure or when
    // `progress` is cancelled; no archive is left then.
    static bool writeJSONSerializedForm(const std::shared_ptr<QVForm>& form,
                                        const std::shared_ptr<QVSearch>& search,
                                        const QString& recordID, const QUrl& archiveURL,
                                        const std::shared_ptr<qv::Progress>& progress,
                                        const std::shared_ptr<docstore::Database>& database,
                                        QVError* error = nullptr);
    // The per-thread set of categories an export under way has written (the forms are in
    // QVForm::visitedFormIds()); both are emptied whenever an export ends.
    static QSet<QString>& visitedCategoryIds();
    struct ArchiveImportResult
    {
        qint64 saved = 0;              // documents written
        qint64 skipped = 0;            // elements left out: not objects, identifiers that are
                                       // not ours, attachments that cannot be verified
        qint64 attachmentsLeftOut = 0; // contents that did not match their digest
    };
    // Imports an archive (a zip, or a folder read in place) into `database`: each object
    // replaces the document of its identifier with a first revision holding the archived
    // properties and attachments. Meant to run inside the caller's transaction, which must
    // be rolled back when this fails: on an unreadable or hostile archive, a data file that
    // is not a JSON array, cancellation (polled between documents), or when nothing could be
    // saved. A zip is extracted into a private folder of the temporary directory, removed on
    // every path.
    static bool readJSONSerializedArchiveURL(const QUrl& archiveURL,
                                             const std::shared_ptr<qv::Progress>& progress,
                                             const std::shared_ptr<docstore::Database>& database,
                                             ArchiveImportResult* result = nullptr,
                                             QVError* error = nullptr);
    static inline const QString archiveExtension = QStringLiteral("qvarc");
    enum ArchiveErrorCode
    {
        ArchiveWriteError = 20,
        ArchiveCancelledError = 21,
        ArchiveUnreadableError = 22,
        ArchiveEmptyError = 23,
    };

    bool validateCommand(const QString& id, CommandState& state) override;
    QVResponder* nextResponder() const override;

    // Makes the named step of saveToURL fail ("attachments", "settings" or "store"), so tests
    // see what a failure leaves behind; empty turns it off.
    static void setCreationFaultForTesting(const QString& step);

    static inline const QString localSelectedPeersDocument = QStringLiteral("selected-peers");

    // --- Sync (QVDatabaseDocument+Sync.cpp), main thread ---
    // What gives each document its sync: the application installs the sync feature's. The
    // document asks it once, when it is made. Without a factory a document has no sync: the
    // operations below that act do nothing, those that set up call their completion at once
    // with NO (a disabling or deletion, which has nothing to undo, with success), and the
    // accessors answer null or empty.
    using SyncFactory = std::function<std::unique_ptr<DocumentSync>(QVDatabaseDocument& document)>;
    static void setSyncFactory(SyncFactory factory);
    // The installed sync; null without one.
    DocumentSync* sync() const { return m_sync.get(); }

    // "sync-enabled"+id in the application defaults (NO without an identifier).
    bool syncEnabled() const;
    // "sync-provider"+id in the document's settings.
    QString syncProvider() const;
    // At opening: the nearby listener and peers, then, while sync is enabled, the provider's
    // set-up ("cloudkit" its manager; any other the CouchDB-protocol sign-in). The sign-in's
    // error is kept in syncServiceLoginError.
    void setupSync();
    // Sync Now: while sync is enabled and not stopped, a run of the provider ("cloudant" and
    // "couchdb" replicate both ways once, "cloudkit" a cycle; "nearby" pulls by itself).
    void startSync();

    // A CouchDB-protocol server.
    // A new manager from the keychain accounts ("cloudant-…" for provider "cloudant",
    // "couchdb-…" otherwise) that signs in; NO without error when any is blank.
    void setupCloudantManagerCompletionHandler(std::function<void(bool, const QVError&)> completion);
    void startCloudantSync();
    void stopCloudantSync();
    void enableCloudantAutoSync(bool enabled);
    void cloudantLogout();
    std::shared_ptr<CloudantManager> cloudantManager() const;

    // The cloud record service.
    // Clears the stop, makes a new manager over this machine's cloud service, enables it and,
    // once enabled, publishes the document to the documents zone. `completion` gets the
    // enabling's outcome.
    void setupCloudKitManagerCompletionHandler(std::function<void(bool, const QVError&)> completion);
    void startCloudKitSync();
    void stopCloudKitSync();
    // Without a manager there is nothing to switch off: `completion` is called at once.
    void disableCloudKitSyncWithCompletionBlock(std::function<void(bool, const QVError&)> completion);
    // Deletes the document's zone and its entry in the documents zone; `completion` on the main
    // thread.
    void deleteFromCloudKitWithCompletionHandler(std::function<void(const QVError&)> completion);
    // A change of a subscribed zone elsewhere; only for provider "cloudkit" with sync enabled.
    void handleRemoteNotificationInfo(const QVariantMap& info);
    std::shared_ptr<CloudKitManager> cloudKitManager() const;
    std::shared_ptr<CloudKitDocManager> cloudKitDocManager();
    QVError syncServiceLoginError() const { return m_syncServiceLoginError; }
    // A refusal that comes later than the sign-in (replication refused by the server) is kept
    // here too, so the Sync pane offers to sign in again.
    void setSyncServiceLoginError(const QVError& error) { m_syncServiceLoginError = error; }
    // Set by either provider's stop (and by closing), cleared by either provider's set-up: while
    // it is set, Sync Now does nothing.
    bool isStoppingSync() const { return m_isStoppingSync; }
    void setIsStoppingSync(bool stopping) { m_isStoppingSync = stopping; }

    // Nearby devices.
    // Serves the store read-only over HTTPS to nearby devices, advertises it as
    // "<document id>@<computer name>" and starts the peer manager. Nothing while a previous-
    // version store is migrated, or when a listener exists. Without a TLS identity the
    // listener is not started (logged); browsing for peers runs anyway.
    // The store is served only while a sync password is set: the advertised name carries the
    // identifier, so without one anybody on the network could read the whole document.
    void setupPeerSyncListener();
    // Stops and drops the listener and its advertisement, then sets them up again with the
    // sync password now stored (none: browsing only).
    void restartPeerSyncListener();
    // Why this document is not served to nearby devices (no password, no TLS identity, not
    // started); empty while it is.
    QString syncListenerProblem() const;
    // The advertisement's TXT record: "user", "dev" and "seq" (the store's last sequence), at
    // most once a second: a burst of saves is sent once, a second after its first save.
    void updateListenerTxtRecord();
    // The same at once.
    void publishListenerTxtRecord();
    static constexpr std::chrono::milliseconds kTxtRecordInterval{1000};
    int txtRecordUpdateCount() const;
    // Stops pulls, browsing, the advertisement and the listener (whose connection must not
    // meet a change of the store's key, nor outlive the document).
    void tearDownPeerSync();
    docstore::Listener* syncListener() const;
    std::shared_ptr<PeerManager> peerManager() const;
    qv::ServiceAdvertiser* syncAdvertiser() const;
    // The advertised name: the identifier, "@", the computer's name cut to 25 characters.
    static QString peerServiceName(const QString& documentID, const QString& computerName);
    // The TXT record's values, each cut as advertised.
    static QVariantMap listenerTxtRecord(const QString& userFullName, const QString& machineModel,
                                         qlonglong lastSequence);
    // The main connection's manager, which the nearby listener serves; null while the store is
    // closed.
    docstore::Manager* couchManager() const { return m_couchManager.get(); }
    // What a set-up or deletion reports without an installed sync.
    static QVError syncUnavailableError();

    // --- Scripting (QVDatabaseDocument+Scripting.cpp), main thread ---
    // One line of the console: a script's output, or an error in red.
    struct ScriptConsoleLine
    {
        QString text; // with its line break
        bool isError = false;
    };
    // What scripts wrote since the console was last cleared: "<text>\n" per console.log,
    // "<script>: <error>\n" per error, of every run and script field of this document.
    const QList<ScriptConsoleLine>& javaScriptConsoleLog() const { return m_javaScriptConsoleLog; }
    QString javaScriptConsolePlainText() const;
    void clearJavaScriptConsoleLog();
    // The document's script context (made on first use) and dropping it: the next one asked
    // for is new, with none of the old one's globals. Runs, the window's cleanup and closing
    // drop it.
    QVScriptContext* javascriptContext();
    void dropJavascriptContext();
    // Runs `script` against the form, saved search and record (each may be null but the form):
    // clears the console, makes a new context, evaluates the code in one transaction of the
    // main database (committed also after an error) and posts "QVFieldUpdatedNotification".
    // The result: null, undefined and errors give nothing; an object with "date" (ISO text)
    // gives that date as medium date and time text; another object gives its dictionary;
    // anything else its text.
    QVariant runScript(const std::shared_ptr<QVForm>& form, const std::shared_ptr<QVSearch>& search,
                       const std::shared_ptr<QVFormEntry>& record,
                       const std::shared_ptr<QVScript>& script);
    static QVariant scriptRunResult(const QJSValue& value);
    // An outside request to run the script named `scriptName` of the form named `formName`,
    // with the saved search named `searchName` of that form when given, and no record. Only
    // for a document whose scripts the user trusts; nothing when a name matches nothing.
    // True when a script ran.
    bool handleRunScriptCommand(const QVariantMap& arguments);

    QList<std::shared_ptr<QVForm>> scriptForms() const override { return m_forms; }
    std::shared_ptr<docstore::Database> scriptDatabase() const override { return couchDatabase(); }
    std::optional<QVariantList> scriptPickListValues(const QString& name) const override;

signals:
    // The console text grew by `line`, or was cleared.
    void javaScriptConsoleLineAppended(const QString& text, bool isError);
    void javaScriptConsoleLogCleared();
    void storeDidOpen();
    void storeDidClose();
    // "forms", "categories", "pickLists" replaced as a whole.
    void propertyChanged(const QString& key);
    // One entry of "forms" or "pickLists" inserted or removed at `index`.
    void objectInserted(const QString& key, qsizetype index);
    void objectRemoved(const QString& key, qsizetype index);

private:
    // Whether the bodies changed since the least current of these views exceed a moment's
    // mapping (read from the views' records and the bodies' sizes, no body).
    bool viewsFarBehind(const QStringList& viewNames);
    void finishBuildingViews();
    // The build itself, on docstoreQueue(); ends with finishBuildingViews on the main thread.
    static void buildViewsOnBackgroundConnection(const std::weak_ptr<QVDatabaseDocument>& weak,
                                                 const QStringList& formIDs);
    explicit QVDatabaseDocument(const QUrl& url);
    // Asks the installed factory for this document's sync (none without one).
    void makeSync();
    void observeScriptConsole();
    void appendJavaScriptConsoleLine(const QString& text, bool isError);
    bool readSettings(QVError* error);
    void closeManagers();
    void failOpening(const QVError& error);
    void observeDatabase(const std::shared_ptr<docstore::Database>& database);
    void checkApplicationIdentity(const std::shared_ptr<docstore::Database>& database,
                                  bool* startSync);
    // Why an existing store file cannot be this document's store (empty, a blank first page, or
    // an unreadable one of a document known to be plain); unset when SQLite may judge it.
    QVError damageOfExistingStore() const;
    // Whether the settings say outright that the store is not encrypted, with no key in the
    // keychain or in hand.
    bool isKnownToBePlain() const;
    // Damage found by a read or write of an open store is told as damage (the browser's alert
    // with Restore and Recover), once per opening, not only as the failure of that write.
    void watchForDamage(const std::shared_ptr<docstore::Database>& database);
    void reportDamageWhileOpen(const QString& detail);

    QUrl m_fileURL;
    QList<ScriptConsoleLine> m_javaScriptConsoleLog;
    QString m_documentID;
    std::shared_ptr<QVUserDefaults> m_documentDefaults;
    mutable std::mutex m_settingsLock;
    mutable std::shared_ptr<qv::CalendarEventStore> m_calendarEventStore;
    mutable std::mutex m_calendarEventStoreLock;
    std::shared_ptr<QVStack> m_selectionStack;

    std::unique_ptr<docstore::Manager> m_couchManager;
    std::unique_ptr<docstore::Manager> m_backgroundCouchManager; // used on m_docstoreQueue
    std::shared_ptr<docstore::Database> m_couchDatabase;
    std::shared_ptr<docstore::Database> m_currentDatabase;
    std::shared_ptr<docstore::Database> m_backgroundDatabase; // used on m_docstoreQueue
    std::shared_ptr<docstore::ModelFactory> m_modelFactory;
    std::shared_ptr<docstore::ModelFactory> m_backgroundModelFactory;
    std::shared_ptr<qv::DispatchQueue> m_docstoreQueue;
    QSet<const docstore::Database*> m_observedDatabases;
    mutable std::mutex m_databaseLock;

    QString m_encryptionKey;
    bool m_isDatabaseEncrypted = false;
    bool m_documentIsLocked = false;
    bool m_disableListenerDuringMigration = false;
    bool m_isStoppingSync = false;
    // The listener it may hold serves m_couchManager's store: it stops before the managers
    // close (the destructor and close() tear it down first).
    std::unique_ptr<DocumentSync> m_sync;
    QVError m_syncServiceLoginError;
    StoreState m_storeState = StoreState::NotOpened;
    bool m_damageReported = false;
    bool m_opening = false;          // inside startupDatabase
    bool m_buildingViews = false;    // buildViewsInBackgroundIfFarBehind until it ends
    QString m_damageWhileOpening;    // damage met meanwhile, which fails the opening
    bool m_creatingPackage = false; // saveToURL reports its failures itself
    QVError m_openError;

    QPointer<DocumentWindow> m_mainWindowController;

    // Caches of loaded models (Forms, Caches).
    FormList m_forms;
    CategoryList m_categories;
    bool m_categoriesWithEntriesLoaded = false;
    CategoryList m_categoriesWithEntries;
    PickListList m_pickLists;
    std::shared_ptr<QVCategory> m_uncategorized;
    QStringList m_formsShownUncategorized;
    QVariantList m_favouriteRecords;
    QVariantList m_alertsRecords;
    QVariantList m_recordsWithoutSections;
    QStringList m_recordSectionTitles;
    void showFormsUncategorized(const FormList& forms);

    // Thumbnails of an encrypted document, which must not reach the shared cache in plain
    // text: file name -> data, for this session only, oldest dropped first beyond a budget.
    mutable std::mutex m_thumbnailsLock;
    QHash<QString, QByteArray> m_memoryThumbnails;
    QStringList m_memoryThumbnailOrder;
    qint64 m_memoryThumbnailBytes = 0;

    // Changes from outside.
    QDateTime m_dateLastUpdated;
    qv::ScheduledTask m_databaseUpdateTimer;
    void reloadAfterOutsideChanges();
};
