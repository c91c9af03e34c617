/*
 * Tallies what a migration left behind, in a hash keyed by the kind's integer value. Entries come
 * into being on the first add for a kind, and the readers use value(), which yields an empty entry
 * for an absent kind and inserts nothing. The text for people is put together from the counts, the
 * kept examples and the translated titles.
 */
#include "legacystore/migration/MigrationReport.h"

#include <QtCore/QCoreApplication>

void MigrationReport::add(Kind kind, const QString& example)
{
    Entry& entry = m_entries[int(kind)];
    ++entry.count;
    // The count goes up even when the example is empty or the list is full, so it can exceed the
    // number of examples.
    if (!example.isEmpty() && entry.examples.size() < kExamplesPerKind)
        entry.examples.append(example);
}

int MigrationReport::count(Kind kind) const
{
    return m_entries.value(int(kind)).count;
}

int MigrationReport::total() const
{
    int sum = 0;
    for (const Entry& entry : m_entries)
        sum += entry.count;
    return sum;
}

QStringList MigrationReport::examples(Kind kind) const
{
    return m_entries.value(int(kind)).examples;
}

QString MigrationReport::title(Kind kind)
{
    switch (kind) {
    case Kind::ItemNotCarried:
        return QCoreApplication::translate("MigrationReport", "Not carried over");
    case Kind::UnresolvedReference:
        return QCoreApplication::translate("MigrationReport", "References to missing items");
    case Kind::UnreadableArchive:
        return QCoreApplication::translate("MigrationReport", "Unreadable stored settings");
    case Kind::MissingFile:
        return QCoreApplication::translate("MigrationReport", "Missing files");
    case Kind::UndecryptedValue:
        return QCoreApplication::translate("MigrationReport", "Values that did not decrypt");
    }
    return {};
}

QString MigrationReport::description() const
{
    // Fixes the order of the lines, which iterating the hash would not; a kind missing here would
    // be counted but not described.
    static constexpr Kind kinds[] = {Kind::ItemNotCarried, Kind::UnresolvedReference,
                                     Kind::UnreadableArchive, Kind::MissingFile,
                                     Kind::UndecryptedValue};
    QStringList lines;
    for (Kind kind : kinds) {
        const Entry entry = m_entries.value(int(kind));
        if (entry.count == 0)
            continue;
        QString line = QStringLiteral("%1: %2").arg(title(kind)).arg(entry.count);
        // Seven missing files with five examples a to e read "Missing files: 7 (a, b, c, d, e,
        // …)".
        if (!entry.examples.isEmpty())
            line += QStringLiteral(" (%1%2)")
                        .arg(entry.examples.join(QStringLiteral(", ")),
                             entry.count > entry.examples.size() ? QStringLiteral(", …")
                                                                 : QString());
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}
