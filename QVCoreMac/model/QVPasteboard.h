#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMimeData>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

class QVError;

// What a model object (or a field proxy) puts on a pasteboard: its types, and for each the
// content. Forms, categories and field proxies implement it.
class QVPasteboardWriting
{
public:
    virtual ~QVPasteboardWriting() = default;
    virtual QStringList writableTypesForPasteboard() const = 0;
    // Empty for a type the object does not write.
    virtual QByteArray pasteboardPropertyListForType(const QString& type) const = 0;
    virtual int writingOptionsForType(const QString& /*type*/) const { return 0; }
};

// Pasteboard contents on the desktop: our versioned property-list archive (in place of keyed
// archives), and the translation of pasteboard types to the MIME types that Qt's clipboard
// and drags carry, so that the screens need nothing platform-specific.
class QVPasteboard
{
public:
    QVPasteboard() = delete;

    // A binary property list {"version": 1, "root": root}. Empty (with the error) for a value
    // a property list cannot hold.
    static QByteArray archivedDataWithRootObject(const QVariant& root, QVError* error = nullptr);
    // The root of such an archive; none, with an error, for damaged data, another shape or a
    // newer version.
    static std::optional<QVariant> unarchivedRootObject(const QByteArray& data,
                                                        QVError* error = nullptr);

    // "application/x-" followed by the type; "public.data" is "application/octet-stream".
    static QString mimeTypeForPasteboardType(const QString& type);
    // The reverse; empty for a MIME type that carries no pasteboard type of ours.
    static QString pasteboardTypeForMimeType(const QString& mimeType);

    static void setData(QMimeData& mimeData, const QString& type, const QByteArray& data);
    // Empty when the type is absent.
    static QByteArray data(const QMimeData& mimeData, const QString& type);
    static bool hasType(const QMimeData& mimeData, const QString& type);
    // The pasteboard types the MIME data carries.
    static QStringList types(const QMimeData& mimeData);
    // Writes every type of each object; the first object to write a type gives its content.
    static void writeObjects(QMimeData& mimeData, const QList<const QVPasteboardWriting*>& objects);

    // `value` as a property list made of it reads back: integers as 64-bit, reals as doubles,
    // string lists as lists, and so on inside lists and dictionaries. None for a value whose
    // reading is not told by its type alone (dates, which come back in universal time, large
    // unsigned integers) or that a property list cannot hold.
    static std::optional<QVariant> valueAsRead(const QVariant& value);

    // The document identifier that a form, category or saved search wrote under `type`;
    // empty when there is none or the content is not an identifier.
    static QString identifierForType(const QMimeData& mimeData, const QString& type);

    static inline const QString errorDomain = QStringLiteral("QVPasteboard");
    enum ErrorCode
    {
        DamagedArchive = 1,
        NewerArchive = 2,
    };
};

// Clipboard data made by this process, which keeps beside the bytes of a type the value they
// were made from. A paste from this very object takes that value instead of reading the bytes
// back; data of another process, or bytes set again since, are read as ever.
class QVPasteboardMimeData : public QMimeData
{
public:
    // Keeps `value`, as QVPasteboard::valueAsRead gives it, beside the bytes now set for
    // `mimeType`; keeps nothing when that reading is not known or no bytes are set.
    void keepValue(const QString& mimeType, const QVariant& value);
    // The value kept for `mimeType`, when `mimeData` is such an object and its bytes for that
    // type are still those the value was kept with; none otherwise.
    static std::optional<QVariant> keptValue(const QMimeData& mimeData, const QString& mimeType);

private:
    struct Kept
    {
        QByteArray bytes;
        QVariant value;
    };
    QHash<QString, Kept> m_kept;
};
