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

    // The code (in QVPasteboard::errorDomain) of an archive refused for a dictionary met twice.
    static constexpr int RepeatedParts = 3;

    // As QVPasteboard::unarchivedRootObject, with the check above; an archive refused for it
    // fails with RepeatedParts and the reader's reason.
    static std::optional<QVariant> unarchivedRootObject(const QByteArray& data,
                                                        const QSet<QString>& singleUseKeys,
                                                        QVError* error = nullptr);
};
