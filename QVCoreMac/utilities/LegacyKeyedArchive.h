#pragma once

#include "utilities/QVPredicate.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include <memory>
#include <optional>

class QTextDocument;
class QVError;

namespace qv {

// Styled text as the previous version archived it: the whole text and its runs of font, size,
// colour and underline. Runs cover the text in order; text outside every run is plain.
struct LegacyAttributedString
{
    struct Run
    {
        int start = 0; // UTF-16 units
        int length = 0;
        QString fontName;
        double pointSize = 0; // 0: not given
        QColor colour;        // invalid: not given
        bool underline = false;
    };
    QString text;
    QList<Run> runs;

    // A document holding the text with each run's character format.
    std::unique_ptr<QTextDocument> toTextDocument() const;
};

// The bytes of a styled-text column together with what could be read from them. Bytes that
// could not be decoded are kept so that saving the row writes them back unchanged.
struct LegacyArchivedText
{
    QByteArray bytes;
    std::optional<LegacyAttributedString> text; // nothing when the bytes do not decode
};

// Reads the previous version's keyed archives: binary property lists with "$archiver", "$top"
// and "$objects" whose objects refer to each other by UID. Read-only: nothing here writes one.
//
// Strings, numbers, dates, data, arrays and dictionaries (mutable forms too) become QString,
// qlonglong/double/bool, QDateTime (UTC), QByteArray, QVariantList and QVariantMap; styled text
// becomes LegacyAttributedString. An object of another class reads as a dictionary of its
// decoded fields with its class name under "$classname" (search rules are read from that by
// decodePredicate), so a template that also holds such objects still yields its other parts.
//
// The bytes are untrusted: a damaged, truncated or hostile archive (UID cycles, UIDs out of
// range, nesting beyond a few hundred levels) gives nothing with an error, never a crash or a
// hang. Shared objects are decoded once.
class LegacyKeyedArchive
{
public:
    LegacyKeyedArchive() = delete;

    // True when the bytes are a binary property list that looks like a keyed archive (checked
    // cheaply, without decoding).
    static bool looksLikeKeyedArchive(const QByteArray& data);

    // How far shared objects may multiply the result. `Moderate` allows a generous multiple of
    // the archive's size (styled text shares its fonts and colours among the runs);
    // `AboutWhatItHolds` allows a small multiple of the nodes reachable from the root (each
    // object counted once), and never more than one node per byte of the archive, for whole
    // documents such as form templates, whose parts are each met once and whose result the
    // reader turns into stored objects one by one: padding does not raise it.
    enum class Expansion
    {
        Moderate,
        AboutWhatItHolds
    };

    // The archive's root object ("root" of "$top", else its only entry); nothing when the bytes
    // are not a keyed archive or cannot be decoded.
    //
    // `singleUseKeys` name the places whose dictionaries the reader turns into objects of their
    // own (a form's fields, searches, layouts): a dictionary found under one of them, or among
    // the items of an array found there, may be met there only once. A genuine archive never
    // shares one; a hostile one shares them to make one object stand for thousands, so meeting
    // one a second time fails the archive as damaged.
    static std::optional<QVariant> decodeRootObject(const QByteArray& data,
                                                    QVError* error = nullptr,
                                                    Expansion expansion = Expansion::Moderate,
                                                    const QSet<QString>& singleUseKeys = {});

    // The root as styled text; a plain string root gives text without runs.
    static std::optional<LegacyAttributedString> decodeAttributedString(const QByteArray& data,
                                                                        QVError* error = nullptr);

    // The root as a saved search's rules: comparison and compound predicates whose sides are
    // constant expressions. A function expression becomes the text constant "$now" (the
    // current date and time); a key-path expression gives its key path as the field name.
    // Nothing, with an error and a log line, for any other class or shape.
    static std::optional<QVPredicate> decodePredicate(const QByteArray& data,
                                                      QVError* error = nullptr);

    static inline const QString errorDomain = QStringLiteral("LegacyKeyedArchive");
};

} // namespace qv

Q_DECLARE_METATYPE(qv::LegacyAttributedString)
Q_DECLARE_METATYPE(qv::LegacyArchivedText)
