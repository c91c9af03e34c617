#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <optional>

class QIODevice;

// Zip packages (XLSX, ODS) read and built entirely in memory with minizip: nothing is
// extracted to disk, so an entry name can never steer a write, and concurrent calls share
// nothing.
namespace ZipPackage {

// The largest entry that is ever inflated; a bigger one (a zip bomb) is refused.
inline constexpr qint64 kMaxEntrySize = 128 * 1024 * 1024;

struct Entry
{
    QString name;
    QByteArray data;
    bool stored = false; // written without compression
};

// The names of the package's entries in order; none (with `error`) when it is not a zip.
std::optional<QStringList> entryNames(const QByteArray& package, QVError* error = nullptr);

// The content of one entry by exact name; none (with `error`) when missing, larger than
// `limit`, or damaged (CRC).
std::optional<QByteArray> readEntry(const QByteArray& package, const QString& name,
                                    QVError* error = nullptr, qint64 limit = kMaxEntrySize);

// Every entry with a safe name (Utilities::isSafeEntryName; folders skipped), in order; none on any failure.
std::optional<QList<Entry>> readAll(const QByteArray& package, QVError* error = nullptr,
                                    qint64 limit = kMaxEntrySize);

// A new package holding `entries` in order.
std::optional<QByteArray> build(const QList<Entry>& entries, QVError* error = nullptr);

// Writes a package entry by entry onto a seekable device, each entry's content in pieces, so
// a large part never has to be held whole. Any failure sticks: later calls do nothing and
// return false, and `finish` reports it.
class Writer
{
public:
    explicit Writer(QIODevice* device);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Starts an entry (closing the one before); `stored` writes it without compression.
    bool open(const QString& name, bool stored = false);
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    bool add(const Entry& entry) { return open(entry.name, entry.stored) && write(entry.data); }
    // Closes the last entry and writes the directory; false (with `error`) when anything
    // failed on the way.
    bool finish(QVError* error = nullptr);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace ZipPackage
