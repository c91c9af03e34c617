#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

namespace docstore {

// The one JSON writer and reader of the store. Stored property dictionaries hold JSON values
// only, and the store must give back exactly what it was given: an integer stays a qlonglong,
// a double stays a double even when it has no fraction (2.0 is written "2.0"), maps are written
// with their keys in order and no white space, so equal values always give equal bytes (the
// revision digest depends on it).
class CanonicalJSON
{
public:
    // The members of an object a reader keeps: dotted key paths ("values" keeps that member
    // whole, "values.f1" keeps only member f1 of it). Made once, used for many documents.
    class KeySelection
    {
    public:
        KeySelection() = default;
        explicit KeySelection(const QStringList& keyPaths);
        bool isEmpty() const { return !m_root; }
        // Selected texts longer than `bytes` as stored are decoded from their first `bytes`
        // bytes (whole characters), for readers that look only at a text's start or whether it
        // is longer than that; 0, the default, decodes them whole.
        void setTextLimit(qsizetype bytes) { m_textLimit = bytes; }
        qsizetype textLimit() const { return m_textLimit; }

        struct Node;

    private:
        friend class CanonicalJSON;
        std::shared_ptr<const Node> m_root;
        qsizetype m_textLimit = 0;
    };

    // Writes `value` to `out` (appending). Fails, naming the offending value in *why, on
    // anything that is not a JSON value: dates, byte arrays, non-finite doubles, objects.
    static bool encode(const QVariant& value, QByteArray& out, QString* why = nullptr);
    static QByteArray encode(const QVariant& value, bool* ok = nullptr);
    // Writes the map without its keys that start with "_" (the body a revision stores).
    static bool encodeUserProperties(const QVariantMap& properties, QByteArray& out,
                                     QString* why = nullptr);

    // Reads one JSON value. Integers without fraction or exponent that fit in 64 bits become
    // qlonglong, every other number a double; null becomes a null QVariant (std::nullptr_t).
    static QVariant decode(const QByteArray& json, bool* ok = nullptr);
    static QVariantMap decodeMap(const QByteArray& json, bool* ok = nullptr);
    // The object's selected members only; the others are checked for form but not built, so
    // a reader that needs a few members of a large document pays little for the rest. An
    // empty selection keeps everything.
    static QVariantMap decodeMap(const QByteArray& json, const KeySelection& selection,
                                 bool* ok = nullptr);

    // The stored texts of the members `names` of the object at `objectPath` (member names,
    // outermost first) of a JSON object document, found in one pass without decoding
    // anything; out[i] answers names[i]: Found with the value's bytes; Absent when the member
    // is missing, or the path is or leads through something other than an object (what a
    // decoded map reads as no value); Undecided for text that is not well formed on the way
    // or names written with escapes.
    struct RawValue
    {
        enum Status
        {
            Found,
            Absent,
            Undecided,
        };
        Status status = Undecided;
        QByteArrayView text;
    };
    static void rawMembersAt(QByteArrayView json, const QList<QByteArray>& objectPath,
                             const QList<QByteArray>& names, RawValue* out);
    // The same, calling `found(i)` as soon as names[i] is found (out[i] then set): when it
    // answers false the pass stops there, the members not yet found left Undecided, and the
    // answer is false; true otherwise. Lets a caller that only needs to know whether all
    // values pass a test stop reading at the first that fails.
    static bool rawMembersAt(QByteArrayView json, const QList<QByteArray>& objectPath,
                             const QList<QByteArray>& names, RawValue* out,
                             const std::function<bool(qsizetype)>& found);

    // `json`, the text of an object as encode writes it, with new numbers for some of its
    // members: `numbers` maps member names to their new values. Succeeds only when every named
    // member is a member of the outermost object holding a number and every new value is a
    // number; `out` then holds exactly what encode writes for the object with those values, made
    // by replacing the numbers' texts in place. False, `out` untouched, otherwise: the caller
    // encodes the whole object instead.
    static bool replaceMemberNumbers(QByteArrayView json, const QVariantMap& numbers,
                                     QByteArray& out);

    // True when `text` holds a UTF-16 surrogate that is not part of a pair. Such text has no
    // UTF-8 form: the writer refuses it, and so do identifiers.
    static bool hasUnpairedSurrogate(QStringView text);

    // True when `value` holds only JSON values (what encode accepts).
    static bool isJSONValue(const QVariant& value);
};

} // namespace docstore
