#pragma once

#include "model/QVPasteboard.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// A field reference of the formula editor: the field, the link or table field it is reached
// through (none for a field of the same form) and the aggregate applied over the linked
// records ("total", "average" …; none for a plain reference). A value; never stored. It goes
// on a pasteboard as itself, in our archive, under QVFieldProxyPasteboardType.
class QVFieldProxy : public QVPasteboardWriting
{
public:
    QVFieldProxy() = default;
    QVFieldProxy(QString documentID, QString parentFieldID = {}, QString calculationType = {})
        : m_documentID(std::move(documentID)), m_parentFieldID(std::move(parentFieldID)),
          m_calculationType(std::move(calculationType))
    {}

    const QString& documentID() const { return m_documentID; }
    void setDocumentID(const QString& documentID) { m_documentID = documentID; }
    const QString& parentFieldID() const { return m_parentFieldID; }
    void setParentFieldID(const QString& parentFieldID) { m_parentFieldID = parentFieldID; }
    const QString& calculationType() const { return m_calculationType; }
    void setCalculationType(const QString& calculationType) { m_calculationType = calculationType; }

    bool operator==(const QVFieldProxy& other) const
    {
        return m_documentID == other.m_documentID && m_parentFieldID == other.m_parentFieldID &&
               m_calculationType == other.m_calculationType;
    }

    // --- Pasteboard ---
    QStringList writableTypesForPasteboard() const override;
    // The archive of the proxy for its type; empty for any other.
    QByteArray pasteboardPropertyListForType(const QString& type) const override;
    static QStringList readableTypesForPasteboard();
    // 4: the content is an archive from which the proxy is made.
    static int readingOptionsForType(const QString& type);

    // --- Archive ---
    // {"documentID", "parentFieldID", "calculationType"}, each only when present.
    QVariantMap encode() const;
    // Reads only texts: any key of another kind, or anything but a dictionary, gives none.
    static std::optional<QVFieldProxy> decode(const QVariant& archive);
    QByteArray archivedData() const;
    // None for damaged data, a value of the wrong kind or an archive of a newer version.
    static std::optional<QVFieldProxy> fromArchivedData(const QByteArray& data,
                                                        QVError* error = nullptr);
    static constexpr bool supportsSecureCoding() { return true; }

private:
    QString m_documentID;
    QString m_parentFieldID;
    QString m_calculationType;
};
