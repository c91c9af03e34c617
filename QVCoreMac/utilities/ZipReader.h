#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// Reads a zip archive's directory and the data of its items, zip64 included: an item of
// 4 GiB or more, or one that starts past the first 4 GiB of the archive, carries its real size
// and place in a zip64 extra field, and an archive of 65,535 items or more its real count in
// the zip64 end record. Everything read is the sender's claim; the caller checks it.
class ZipReader
{
public:
    struct Item
    {
        QByteArray rawName;
        quint16 madeBy = 0;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 uncompressedSize = 0;
        quint64 localHeaderOffset = 0;
        quint32 externalAttributes = 0;
    };

    explicit ZipReader(const QString& path);

    // Opens the archive and reads its end records; false when it is not a readable zip.
    bool open();
    // The count the end records declare (before the directory is read); 65,535 when the
    // archive names no count of its own.
    quint64 declaredCount() const { return m_count; }
    // The next item of the directory; none at its end or when the directory is damaged
    // (failed() tells which).
    std::optional<Item> next();
    bool failed() const { return m_failed; }
    // Where the item's compressed bytes start, read from its local header; none when the
    // header is damaged or the data would run past the directory.
    std::optional<quint64> dataOffset(const Item& item);

    // Streams one item's content in pieces; read() returns the bytes inflated (0 at the end,
    // -1 when the data are damaged or of a kind this reader does not know).
    class Content
    {
    public:
        Content(ZipReader& reader, const Item& item, quint64 dataOffset);
        ~Content();
        Content(const Content&) = delete;
        Content& operator=(const Content&) = delete;
        qint64 read(char* out, qint64 capacity);
        // True once the whole item was read and its checksum and size match the directory.
        bool isComplete() const;

    private:
        bool fill();

        ZipReader& m_reader;
        Item m_item;
        quint64 m_position;
        quint64 m_compressedLeft;
        quint64 m_produced = 0;
        quint32 m_crc;
        bool m_streamEnded = false;
        bool m_broken = false;
        void* m_stream = nullptr; // z_stream, for deflated items
        QByteArray m_input;
    };

private:
    bool readAt(quint64 offset, char* out, qint64 size);
    bool readEnd();

    QFile m_file;
    quint64 m_size = 0;
    quint64 m_count = 0;
    quint64 m_directoryOffset = 0;
    quint64 m_directoryEnd = 0;
    quint64 m_cursor = 0;
    quint64 m_seen = 0;
    bool m_countUnknown = false;
    bool m_failed = false;
};
