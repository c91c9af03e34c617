#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

class QVError;

// Our pasteboard archives read for a reader that makes an object of each dictionary found
// under some keys (a form template's fields, searches, layouts): each such dictionary must stand
// in one place only (qv::PropertyListSingleUse).
class QVPasteboardSingleUse
{
public:
    QVPasteboardSingleUse() = delete;

    // The code (in QVPasteboard::errorDomain) of a binary list the reader refuses as damaged: a
    // dictionary met twice, shared references beyond what the list's size allows, a table cut
    // short.
    static constexpr int DamagedList = 3;

    // As QVPasteboard::unarchivedRootObject, with the check above; a binary list the reader
    // refuses fails with DamagedList and the reader's reason, whichever part was damaged.
    static std::optional<QVariant> unarchivedRootObject(const QByteArray& data,
                                                        const QSet<QString>& singleUseKeys,
                                                        QVError* error = nullptr);
};
