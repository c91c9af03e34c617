#include "utilities/LegacyKeyedArchive.h"

#include "foundation/PropertyList.h"
#include "foundation/QVError.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>

namespace qv {

namespace {

// Archives nest a few levels per object; far deeper nesting only comes from a hostile file.
constexpr int kKeyedArchiveMaxDepth = 256;
// A shared object is decoded once, but whoever reads the result walks it as a tree and meets
// it once per reference: n objects each referring twice to the next expand to 2^n. The
// expanded size is bounded instead, generously: a genuine archive expands a few times at most
// (fonts and colours shared by the runs of a text), a hostile one without limit.
constexpr quint64 kKeyedArchiveMinExpandedNodes = 100000;
constexpr quint64 kKeyedArchiveExpandedNodesPerByte = 16;
// For whole documents, turned into stored objects one by one: a small multiple of the nodes the
// archive holds.
constexpr quint64 kKeyedArchiveMinHeldExpansion = 4096;
constexpr quint64 kKeyedArchiveExpansionPerHeldNode = 4;
// Seconds from 1970 to the archives' epoch, 1 January 2001.
constexpr qint64 kKeyedArchiveEpoch2001 = 978307200;

bool keyedArchiveFail(QVError* error, const QString& detail)
{
    return QVError::set(error, LegacyKeyedArchive::errorDomain, 1,
                        QStringLiteral("The archived value cannot be read: %1.").arg(detail));
}

bool keyedArchiveIsUid(const QVariant& value)
{
    return value.typeId() == qMetaTypeId<PropertyListUid>();
}

// Decodes the objects of one archive, each once; a reference back into an object being decoded
// is a cycle and fails the whole archive, and so does a result whose expanded size (every
// shared object counted once per reference) passes `expandedBudget`, and a dictionary met a
// second time under one of `singleUseKeys`.
class KeyedArchiveDecoder
{
public:
    KeyedArchiveDecoder(const QVariantList& objects, quint64 expandedBudget, QVError* error,
                        const QSet<QString>& singleUseKeys)
        : m_objects(objects), m_error(error), m_budget(expandedBudget),
          m_singleUseKeys(singleUseKeys)
    {}

    bool failed() const { return m_failed; }

    QVariant decodeReference(const QVariant& value, int depth)
    {
        if (!keyedArchiveIsUid(value))
            return decodeInline(value, depth);
        return decodeObject(value.value<PropertyListUid>().value, depth);
    }

    QVariant decodeObject(quint64 uid, int depth)
    {
        if (m_failed)
            return {};
        if (depth > kKeyedArchiveMaxDepth)
            return fail(QStringLiteral("it is nested too deeply"));
        if (uid >= quint64(m_objects.size()))
            return fail(QStringLiteral("a reference points past its objects"));
        const auto done = m_decoded.constFind(uid);
        if (done != m_decoded.constEnd()) {
            if (!spend(done->expandedNodes))
                return {};
            return done->value;
        }
        if (m_inProgress.contains(uid))
            return fail(QStringLiteral("an object refers to itself"));
        m_inProgress.insert(uid);
        const quint64 before = m_expanded;
        const QVariant result = decodeInline(m_objects.at(qsizetype(uid)), depth);
        m_inProgress.remove(uid);
        if (!m_failed)
            m_decoded.insert(uid, {result, m_expanded - before});
        return result;
    }

    std::optional<LegacyAttributedString> attributedString(const QVariantMap& object, int depth)
    {
        LegacyAttributedString result;
        const QVariant text = decodeReference(object.value(QStringLiteral("NSString")), depth + 1);
        if (m_failed)
            return std::nullopt;
        if (text.typeId() == qMetaTypeId<LegacyAttributedString>())
            result.text = text.value<LegacyAttributedString>().text;
        else
            result.text = text.toString();
        const QVariant attributes =
            decodeReference(object.value(QStringLiteral("NSAttributes")), depth + 1);
        if (m_failed)
            return std::nullopt;
        const QByteArray info =
            object.value(QStringLiteral("NSAttributeInfo")).typeId() ==
                    qMetaTypeId<PropertyListUid>()
                ? decodeReference(object.value(QStringLiteral("NSAttributeInfo")), depth + 1)
                      .toByteArray()
                : object.value(QStringLiteral("NSAttributeInfo")).toByteArray();
        const int textLength = int(result.text.size());
        if (info.isEmpty()) {
            // One set of attributes for the whole text.
            if (attributes.typeId() == QMetaType::QVariantMap && textLength > 0)
                result.runs.append(run(attributes.toMap(), 0, textLength));
            return result;
        }
        const QVariantList table = attributes.typeId() == QMetaType::QVariantList
                                       ? attributes.toList()
                                       : QVariantList{attributes};
        // Pairs of variable-length numbers: run length, then the index of its attributes.
        qsizetype pos = 0;
        int start = 0;
        while (pos < info.size() && start < textLength) {
            quint64 length = 0;
            quint64 index = 0;
            if (!readVarint(info, &pos, &length) || !readVarint(info, &pos, &index))
                break; // runs so far are kept; the text is never dropped
            const int clipped = int(qMin<quint64>(length, quint64(textLength - start)));
            if (index < quint64(table.size()) &&
                table.at(qsizetype(index)).typeId() == QMetaType::QVariantMap && clipped > 0)
                result.runs.append(run(table.at(qsizetype(index)).toMap(), start, clipped));
            start += clipped;
        }
        return result;
    }

private:
    struct Decoded
    {
        QVariant value;
        quint64 expandedNodes = 0; // the value's nodes, each shared one once per reference
    };

    QVariant fail(const QString& detail)
    {
        if (!m_failed)
            keyedArchiveFail(m_error, detail);
        m_failed = true;
        return {};
    }

    // Notes that the dictionary `reference` names (or each one among the items of the array it
    // names) was met under a single-use key, after its value was decoded; one met there before
    // fails the archive. Texts, numbers and the like are never claimed: an archiver shares
    // equal ones, and the reader makes nothing of them in such places.
    void claimUnderKey(const QString& key, const QVariant& reference, int depth)
    {
        if (!m_failed && m_singleUseKeys.contains(key))
            claim(reference, depth);
    }

    void claim(const QVariant& reference, int depth)
    {
        if (m_failed || depth > kKeyedArchiveMaxDepth)
            return;
        if (reference.typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : *static_cast<const QVariantList*>(reference.constData()))
                claim(item, depth + 1);
            return;
        }
        if (!keyedArchiveIsUid(reference))
            return; // written in place, so met only here
        const quint64 uid = reference.value<PropertyListUid>().value;
        const auto done = m_decoded.constFind(uid);
        if (done == m_decoded.constEnd())
            return;
        if (done->value.typeId() == QMetaType::QVariantList) {
            // An array's items: an array object's "NS.objects", or a list standing as an object.
            const QVariant& raw = m_objects.at(qsizetype(uid));
            claim(raw.typeId() == QMetaType::QVariantMap
                      ? static_cast<const QVariantMap*>(raw.constData())
                            ->value(QStringLiteral("NS.objects"))
                      : raw,
                  depth + 1);
            return;
        }
        if (done->value.typeId() != QMetaType::QVariantMap)
            return;
        if (m_claimed.contains(uid)) {
            fail(QStringLiteral("it is damaged: one of its parts stands in more than one place"));
            return;
        }
        m_claimed.insert(uid);
    }

    // Counts `nodes` more into the expanded result; false, failing the archive, past the budget.
    bool spend(quint64 nodes)
    {
        m_expanded += nodes;
        if (m_expanded <= m_budget)
            return true;
        fail(QStringLiteral("it is damaged: its shared objects expand beyond any genuine archive"));
        return false;
    }

    static bool readVarint(const QByteArray& bytes, qsizetype* pos, quint64* out)
    {
        quint64 value = 0;
        int shift = 0;
        while (*pos < bytes.size() && shift < 64) {
            const uchar byte = uchar(bytes.at((*pos)++));
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80)) {
                *out = value;
                return true;
            }
            shift += 7;
        }
        return false;
    }

    static double componentFromText(const QList<QByteArray>& parts, int i, double fallback)
    {
        bool ok = false;
        const double v = i < parts.size() ? parts.at(i).toDouble(&ok) : fallback;
        return ok ? qBound(0.0, v, 1.0) : fallback;
    }

    LegacyAttributedString::Run run(const QVariantMap& attributes, int start, int length)
    {
        LegacyAttributedString::Run r;
        r.start = start;
        r.length = length;
        const QVariantMap font = attributes.value(QStringLiteral("NSFont")).toMap();
        r.fontName = font.contains(QStringLiteral("NSName"))
                         ? font.value(QStringLiteral("NSName")).toString()
                         : font.value(QStringLiteral("UIFontName")).toString();
        r.pointSize = font.contains(QStringLiteral("NSSize"))
                          ? font.value(QStringLiteral("NSSize")).toDouble()
                          : font.value(QStringLiteral("UIFontPointSize")).toDouble();
        if (!(r.pointSize > 0 && r.pointSize < 2000))
            r.pointSize = 0;
        const QVariant colourValue = attributes.contains(QStringLiteral("NSColor"))
                                         ? attributes.value(QStringLiteral("NSColor"))
                                         : attributes.value(QStringLiteral("NSForegroundColor"));
        r.colour = colour(colourValue.toMap());
        r.underline = attributes.value(QStringLiteral("NSUnderline")).toLongLong() != 0;
        return r;
    }

    static QColor colour(const QVariantMap& object)
    {
        if (object.isEmpty())
            return {};
        if (object.contains(QStringLiteral("UIRed"))) {
            return QColor::fromRgbF(
                float(qBound(0.0, object.value(QStringLiteral("UIRed")).toDouble(), 1.0)),
                float(qBound(0.0, object.value(QStringLiteral("UIGreen")).toDouble(), 1.0)),
                float(qBound(0.0, object.value(QStringLiteral("UIBlue")).toDouble(), 1.0)),
                float(qBound(0.0, object.value(QStringLiteral("UIAlpha"), 1.0).toDouble(), 1.0)));
        }
        const QByteArray rgb = object.value(QStringLiteral("NSRGB")).toByteArray();
        if (!rgb.isEmpty()) {
            const QList<QByteArray> parts = rgb.trimmed().replace('\0', ' ').split(' ');
            return QColor::fromRgbF(
                float(componentFromText(parts, 0, 0)), float(componentFromText(parts, 1, 0)),
                float(componentFromText(parts, 2, 0)), float(componentFromText(parts, 3, 1)));
        }
        const QByteArray white = object.value(QStringLiteral("NSWhite")).toByteArray();
        if (!white.isEmpty()) {
            const QList<QByteArray> parts = white.trimmed().replace('\0', ' ').split(' ');
            const float w = float(componentFromText(parts, 0, 0));
            return QColor::fromRgbF(w, w, w, float(componentFromText(parts, 1, 1)));
        }
        return {};
    }

    QString className(const QVariantMap& object, int depth)
    {
        const QVariant classRef = object.value(QStringLiteral("$class"));
        if (!keyedArchiveIsUid(classRef))
            return {};
        const quint64 uid = classRef.value<PropertyListUid>().value;
        if (uid >= quint64(m_objects.size())) {
            fail(QStringLiteral("a reference points past its objects"));
            return {};
        }
        Q_UNUSED(depth);
        // Many objects share one class, whose list of names may be long: read it once.
        const auto cached = m_classNames.constFind(uid);
        if (cached != m_classNames.constEnd())
            return *cached;
        const QString name = classNameOf(m_objects.at(qsizetype(uid)).toMap());
        m_classNames.insert(uid, name);
        return name;
    }

    static QString classNameOf(const QVariantMap& classObject)
    {
        static const QSet<QString> known = {QStringLiteral("NSString"),
                                            QStringLiteral("NSNumber"),
                                            QStringLiteral("NSDate"),
                                            QStringLiteral("NSData"),
                                            QStringLiteral("NSArray"),
                                            QStringLiteral("NSDictionary"),
                                            QStringLiteral("NSAttributedString")};
        const QString name = classObject.value(QStringLiteral("$classname")).toString();
        // A subclass the reader does not know by name is read as its nearest known base.
        for (const QVariant& candidate : classObject.value(QStringLiteral("$classes")).toList()) {
            if (known.contains(candidate.toString()))
                return candidate.toString();
        }
        return name;
    }

    QVariant decodeInline(const QVariant& value, int depth)
    {
        if (m_failed)
            return {};
        if (depth > kKeyedArchiveMaxDepth)
            return fail(QStringLiteral("it is nested too deeply"));
        if (!spend(1))
            return {};
        switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString() == u"$null" ? QVariant() : value;
        case QMetaType::QVariantList: {
            QVariantList list;
            for (const QVariant& item : value.toList()) {
                list.append(decodeReference(item, depth + 1));
                if (m_failed)
                    return {};
            }
            return list;
        }
        case QMetaType::QVariantMap:
            break;
        default:
            if (keyedArchiveIsUid(value))
                return decodeReference(value, depth + 1);
            return value; // numbers, booleans, data, dates
        }
        const QVariantMap object = value.toMap();
        const QString kind = className(object, depth);
        if (m_failed)
            return {};
        if (kind == u"NSString") {
            const QVariant text = object.value(QStringLiteral("NS.string"));
            if (text.typeId() == QMetaType::QString)
                return text;
            return QString::fromUtf8(object.value(QStringLiteral("NS.bytes")).toByteArray());
        }
        if (kind == u"NSDate") {
            const double seconds = object.value(QStringLiteral("NS.time")).toDouble();
            if (!std::isfinite(seconds) || std::abs(seconds) > 1e11)
                return {};
            return QDateTime::fromMSecsSinceEpoch(
                qint64((kKeyedArchiveEpoch2001 + seconds) * 1000.0), Qt::UTC);
        }
        if (kind == u"NSData") {
            const QVariant bytes = object.value(QStringLiteral("NS.data"));
            return keyedArchiveIsUid(bytes) ? decodeReference(bytes, depth + 1).toByteArray()
                                            : bytes.toByteArray();
        }
        if (kind == u"NSArray") {
            const QVariant items =
                decodeInline(object.value(QStringLiteral("NS.objects")), depth + 1);
            return items.toList();
        }
        if (kind == u"NSDictionary") {
            const QVariantList keys = object.value(QStringLiteral("NS.keys")).toList();
            const QVariantList values = object.value(QStringLiteral("NS.objects")).toList();
            if (keys.size() != values.size())
                return fail(QStringLiteral("a dictionary has unpaired keys"));
            QVariantMap map;
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const QVariant key = decodeReference(keys.at(i), depth + 1);
                const QVariant item = decodeReference(values.at(i), depth + 1);
                claimUnderKey(key.toString(), values.at(i), depth + 1);
                if (m_failed)
                    return {};
                map.insert(key.toString(), item);
            }
            return map;
        }
        if (kind == u"NSAttributedString") {
            const auto text = attributedString(object, depth);
            return text ? QVariant::fromValue(*text) : QVariant();
        }
        if (kind.isEmpty() && !object.contains(QStringLiteral("$class"))) {
            // A plain dictionary inside a value (a font's or colour's fields) stays as it is,
            // its references decoded.
            QVariantMap map;
            for (auto it = object.cbegin(); it != object.cend(); ++it) {
                map.insert(it.key(), decodeReference(it.value(), depth + 1));
                claimUnderKey(it.key(), it.value(), depth + 1);
                if (m_failed)
                    return {};
            }
            return map;
        }
        // Objects of other classes (fonts, colours, predicates) keep their fields and their
        // class name for the readers that know them; anything they do not use is ignored.
        QVariantMap fields;
        if (!kind.isEmpty())
            fields.insert(QStringLiteral("$classname"), kind);
        for (auto it = object.cbegin(); it != object.cend(); ++it) {
            if (it.key() == u"$class")
                continue;
            fields.insert(it.key(), decodeReference(it.value(), depth + 1));
            claimUnderKey(it.key(), it.value(), depth + 1);
            if (m_failed)
                return {};
        }
        return fields;
    }

    const QVariantList& m_objects;
    QVError* m_error;
    const quint64 m_budget;
    const QSet<QString>& m_singleUseKeys;
    QSet<quint64> m_claimed;
    quint64 m_expanded = 0;
    bool m_failed = false;
    QHash<quint64, Decoded> m_decoded;
    QHash<quint64, QString> m_classNames;
    QSet<quint64> m_inProgress;
};

// The nodes an archive really holds: every object reachable from the root counted once, with
// each of its values, however often it is referred to. Objects nothing refers to (padding) do
// not count, so a file cannot buy itself a larger expansion by growing.
quint64 keyedArchiveReachableNodes(const QVariantList& objects, quint64 root)
{
    quint64 nodes = 0;
    QSet<quint64> seen{root};
    QList<const QVariant*> pending;
    if (root < quint64(objects.size()))
        pending.append(&objects.at(qsizetype(root)));
    while (!pending.isEmpty()) {
        const QVariant* value = pending.takeLast();
        ++nodes;
        if (keyedArchiveIsUid(*value)) {
            const quint64 uid = value->value<PropertyListUid>().value;
            if (uid < quint64(objects.size()) && !seen.contains(uid)) {
                seen.insert(uid);
                pending.append(&objects.at(qsizetype(uid)));
            }
        } else if (value->typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : *static_cast<const QVariantList*>(value->constData()))
                pending.append(&item);
        } else if (value->typeId() == QMetaType::QVariantMap) {
            for (const QVariant& item : *static_cast<const QVariantMap*>(value->constData()))
                pending.append(&item);
        }
    }
    return nodes;
}

std::optional<QVariantMap> keyedArchiveTop(const QByteArray& data, QVariantList* objects,
                                           QVError* error)
{
    if (!LegacyKeyedArchive::looksLikeKeyedArchive(data)) {
        keyedArchiveFail(error, QStringLiteral("it is not a keyed archive"));
        return std::nullopt;
    }
    PropertyList::ReadOptions options;
    options.mapUids = true;
    QVError plistError;
    const QVariant root = PropertyList::fromData(data, options, &plistError);
    const QVariantMap archive = root.toMap();
    if (root.typeId() != QMetaType::QVariantMap ||
        archive.value(QStringLiteral("$objects")).typeId() != QMetaType::QVariantList ||
        archive.value(QStringLiteral("$top")).typeId() != QMetaType::QVariantMap) {
        keyedArchiveFail(error, plistError.isSet() ? plistError.description()
                                                   : QStringLiteral("it is not a keyed archive"));
        return std::nullopt;
    }
    *objects = archive.value(QStringLiteral("$objects")).toList();
    return archive.value(QStringLiteral("$top")).toMap();
}

QVariant keyedArchiveRootReference(const QVariantMap& top)
{
    if (top.contains(QStringLiteral("root")))
        return top.value(QStringLiteral("root"));
    return top.size() == 1 ? top.first() : QVariant();
}

} // namespace

std::unique_ptr<QTextDocument> LegacyAttributedString::toTextDocument() const
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    int position = 0;
    const auto insertPlain = [&](int until) {
        if (until > position) {
            cursor.insertText(text.mid(position, until - position), QTextCharFormat());
            position = until;
        }
    };
    for (const Run& r : runs) {
        if (r.start < position || r.start >= text.size())
            continue;
        insertPlain(r.start);
        QTextCharFormat format;
        if (!r.fontName.isEmpty())
            format.setFontFamilies({r.fontName});
        if (r.pointSize > 0)
            format.setFontPointSize(r.pointSize);
        if (r.colour.isValid())
            format.setForeground(r.colour);
        format.setFontUnderline(r.underline);
        const int end = qMin(int(text.size()), r.start + r.length);
        cursor.insertText(text.mid(r.start, end - r.start), format);
        position = end;
    }
    insertPlain(int(text.size()));
    return document;
}

bool LegacyKeyedArchive::looksLikeKeyedArchive(const QByteArray& data)
{
    return data.startsWith("bplist00") && data.contains("$archiver") && data.contains("$objects");
}

std::optional<QVariant> LegacyKeyedArchive::decodeRootObject(const QByteArray& data, QVError* error,
                                                             Expansion expansion,
                                                             const QSet<QString>& singleUseKeys)
{
    QVariantList objects;
    const auto top = keyedArchiveTop(data, &objects, error);
    if (!top)
        return std::nullopt;
    const QVariant rootRef = keyedArchiveRootReference(*top);
    if (!keyedArchiveIsUid(rootRef)) {
        keyedArchiveFail(error, QStringLiteral("it has no root object"));
        return std::nullopt;
    }
    // A whole document is read about as large as what it holds, a few shared fonts and colours
    // allowed for; never larger than its size, and never larger for padding it carries.
    const quint64 budget =
        expansion == Expansion::AboutWhatItHolds
            ? std::min<quint64>(quint64(data.size()),
                                kKeyedArchiveMinHeldExpansion +
                                    kKeyedArchiveExpansionPerHeldNode *
                                        keyedArchiveReachableNodes(
                                            objects, rootRef.value<PropertyListUid>().value))
            : kKeyedArchiveMinExpandedNodes +
                  kKeyedArchiveExpandedNodesPerByte * quint64(data.size());
    KeyedArchiveDecoder decoder(objects, budget, error, singleUseKeys);
    QVariant root = decoder.decodeReference(rootRef, 0);
    if (decoder.failed())
        return std::nullopt;
    return root;
}

std::optional<LegacyAttributedString>
LegacyKeyedArchive::decodeAttributedString(const QByteArray& data, QVError* error)
{
    const auto root = decodeRootObject(data, error);
    if (!root)
        return std::nullopt;
    if (root->typeId() == qMetaTypeId<LegacyAttributedString>())
        return root->value<LegacyAttributedString>();
    if (root->typeId() == QMetaType::QString)
        return LegacyAttributedString{root->toString(), {}};
    keyedArchiveFail(error, QStringLiteral("it holds no text"));
    return std::nullopt;
}

} // namespace qv
