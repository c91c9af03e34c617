#pragma once

#include "utilities/LegacyKeyedArchive.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

namespace qv {
class SQLiteDatabase;
}

namespace legacytest {

// Writes keyed archives the way the previous version did, for fixtures only (the program reads
// them, never writes them): strings, numbers, booleans, dates, data, lists, dictionaries and
// LegacyAttributedString. add() returns the object's UID; raw forms let a test build hostile
// archives (cycles, references out of range, deep nesting).
class KeyedArchiveWriter
{
public:
    KeyedArchiveWriter();
    ~KeyedArchiveWriter();
    KeyedArchiveWriter(const KeyedArchiveWriter&) = delete;
    KeyedArchiveWriter& operator=(const KeyedArchiveWriter&) = delete;

    quint64 add(const QVariant& value);
    // An array object ("NSArray") whose items are the given UIDs, taken as they are.
    quint64 addArrayOfUids(const QList<quint64>& uids,
                           const QString& className = QStringLiteral("NSArray"));
    // Replaces the object at `uid` with an array of the given UIDs (for cycles).
    void setArrayOfUids(quint64 uid, const QList<quint64>& uids);
    quint64 reserve(); // a placeholder object to fill later
    // An object of the class chain (most derived first) with plain fields (integers, reals,
    // texts, booleans written inline) and fields referring to other objects by UID. With
    // `at`, the object replaces a reserved placeholder (for cycles).
    quint64 addObject(const QStringList& classChain, const QVariantMap& plainFields,
                      const QMap<QString, quint64>& references, qint64 at = -1);
    QByteArray finish(quint64 rootUid);

    // One call for a whole value.
    static QByteArray archive(const QVariant& root);

private:
    struct Private;
    Private* d;
};

// Makes the previous version's backups for tests: the store "Quorvel_db.sqlite" at any schema
// version, plain or encrypted in one of the three cipher variants, with rows in every table;
// the media folders; and the backup zip, well-formed or hostile. The schema written here is the
// previous version's as its statements name it, kept apart from the program's upgrade scripts
// so that a mismatch between the two shows.
class LegacyBackupBuilder
{
public:
    enum class Cipher
    {
        Plain,
        Current, // 3.0
        Older,   // 2.0
        Middle,  // 2.5
    };

    explicit LegacyBackupBuilder(QString folder);

    const QString& folder() const { return m_folder; }
    QString storePath() const;

    // Creates the store at `userVersion`: 0 has no tables, 1 and above every table, 3 and above
    // also the indexes. `key` is needed for the encrypted variants.
    bool createStore(int userVersion, Cipher cipher = Cipher::Plain, const QString& key = {});
    // Opens the store with the variant's settings and runs `work` on it.
    bool withStore(const std::function<void(qv::SQLiteDatabase&)>& work,
                   Cipher cipher = Cipher::Plain, const QString& key = {}) const;
    // One row in every table: a category, a form with a text and a link field, a record with a
    // value (styled text as a keyed archive), its full-text row, a link row, a pick list with a
    // value, a saved search, a layout with a styled-text item and the application state.
    bool addSampleRows(Cipher cipher = Cipher::Plain, const QString& key = {});

    // A file in one of the media folders ("Photos", "Drawings", "Audio Recordings",
    // "Layout Media", "Files/…").
    bool addMediaFile(const QString& relativePath, const QByteArray& bytes);

    enum class ZipShape
    {
        Normal,           // the store and media at the top level
        StoreInSubfolder, // everything one folder down
        ParentEntry,      // plus an entry "../escaped.txt"
        AbsoluteEntry,    // plus an entry "/tmp/…/absolute.txt"
        SymlinkEntry,     // plus a symbolic link entry pointing outside
        NotAZip,          // bytes that are no zip at all
    };
    // Writes the backup zip of the folder's contents.
    bool writeBackupZip(const QString& zipPath, ZipShape shape = ZipShape::Normal) const;

    // The statements the variant sends after the key.
    static QStringList cipherStatements(Cipher cipher);

private:
    QString m_folder;
};

} // namespace legacytest
