#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

// What a migration run could not carry over. Nothing of the previous store is dropped silently:
// each omission is counted by kind with a few examples, the run logs the report and the setup
// sheet shows it at the end.
class MigrationReport
{
public:
    enum class Kind {
        ItemNotCarried,       // a layout item, rule or value the present model cannot express
        UnresolvedReference,  // a form, field, category, pick list or record the store no longer holds
        UnreadableArchive,    // a keyed archive (rules, styled text) that would not decode
        MissingFile,          // a photo, drawing, audio or file missing from the backup
        UndecryptedValue,     // a value that did not decrypt with the given key
    };

    // Counts one omission of `kind`; `example` names it ("form Books, field Cover"), kept for
    // the first few of each kind.
    void add(Kind kind, const QString& example);

    int count(Kind kind) const;
    int total() const;
    bool isEmpty() const { return total() == 0; }
    QStringList examples(Kind kind) const;

    // One line per kind with its count and examples, for the log and the closing alert.
    QString description() const;

    static QString title(Kind kind);
    static constexpr int kExamplesPerKind = 5;

private:
    struct Entry {
        int count = 0;
        QStringList examples;
    };
    QHash<int, Entry> m_entries;
};
