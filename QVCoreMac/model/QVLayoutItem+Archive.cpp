#include "model/QVLayoutItem.h"

#include "model/QVNewLayoutItems.h"

#include "utilities/NumberFormatter.h"
#include "utilities/StringExtensions.h"

#include "docstore/RevisionStore.h"
#include "docstore/model/ModelClass.h"
#include "docstore/model/ModelFactory.h"
#include "docstore/model/ModelStoredForm.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListPeek.h"
#include "foundation/QVError.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <array>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <map>
#include <string_view>
#include <vector>

namespace {

const QString kVersionArchive = QStringLiteral("version");
constexpr qlonglong kArchiveVersionArchive = 1;
const QString kStyledHtml = QStringLiteral("html");
const QString kStyledPlainText = QStringLiteral("plainText");
constexpr qlonglong kStyledTextVersion = 1;

enum class Kind
{
    Text,
    Number,
    Boolean,
    Integer,
    Reference, // a document identifier
    StyledText,
    Data,
};

struct ArchiveKey
{
    const char* key;
    Kind kind;
};

// The order in which keys are written and set again.
constexpr ArchiveKey kArchiveKeys[] = {
    {"name", Kind::Text},
    {"sortOrder", Kind::Number},
    {"field", Kind::Reference},
    {"originX", Kind::Number},
    {"originY", Kind::Number},
    {"sizeWidth", Kind::Number},
    {"sizeHeight", Kind::Number},
    {"lineBeginPoint", Kind::Text},
    {"lineEndPoint", Kind::Text},
    {"imagePath", Kind::Text},
    {"objectType", Kind::Text},
    {"showLabel", Kind::Boolean},
    {"labelPosition", Kind::Text},
    {"labelAlignment", Kind::Text},
    {"labelFont", Kind::Text},
    {"valueFont", Kind::Text},
    {"labelColour", Kind::Text},
    {"valueColour", Kind::Text},
    {"labelFontStyle", Kind::Text},
    {"valueFontStyle", Kind::Text},
    {"valueFontSize", Kind::Number},
    {"valueAlignment", Kind::Text},
    {"isDrawingStroke", Kind::Boolean},
    {"isDrawingFill", Kind::Boolean},
    {"strokeWidth", Kind::Number},
    {"strokeColour", Kind::Text},
    {"fillColour", Kind::Text},
    {"isPositionLocked", Kind::Boolean},
    {"isVisible", Kind::Boolean},
    {"attributedTextValue", Kind::StyledText},
    {"attributedTextValueData", Kind::Data},
    {"cornerRadius", Kind::Number},
    {"tabOrder", Kind::Integer},
    {"showFieldTitleAsPlaceholder", Kind::Boolean},
    {"layoutOrientation", Kind::Integer},
    {"buttonScript", Kind::Reference},
};

// The keys as text, made once: a paste looks each of them up in every item's archive.
const QString& archiveKeyText(const ArchiveKey& entry)
{
    static const auto texts = [] {
        std::array<QString, std::size(kArchiveKeys)> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = QString::fromLatin1(kArchiveKeys[i].key);
        return made;
    }();
    return texts[size_t(&entry - kArchiveKeys)];
}

constexpr size_t kArchiveKeyCount = std::size(kArchiveKeys);

// Each archive key's stored declaration on a new item, looked up once rather than for every
// value of every pasted item; null for a key the item does not store plainly.
const std::array<const docstore::PropertySpec*, kArchiveKeyCount>& archiveKeyProperties()
{
    static const auto properties = [] {
        std::array<const docstore::PropertySpec*, kArchiveKeyCount> made{};
        for (size_t i = 0; i < kArchiveKeyCount; ++i)
            made[i] = docstore::storedPropertyOf(QVLayoutItem::staticModelClass(), archiveKeyText(kArchiveKeys[i]));
        return made;
    }();
    return properties;
}

// The archive keys' positions in kArchiveKeys, in the order a QVariantMap keeps their texts:
// an archive's entries and a body's keys are then each walked once beside them instead of
// being searched for every key.
const std::array<int, kArchiveKeyCount>& archiveKeysInMapOrder()
{
    static const auto order = [] {
        std::array<int, kArchiveKeyCount> made;
        std::iota(made.begin(), made.end(), 0);
        std::sort(made.begin(), made.end(), [](int a, int b) {
            return archiveKeyText(kArchiveKeys[a]) < archiveKeyText(kArchiveKeys[b]);
        });
        return made;
    }();
    return order;
}

// A key as its UTF-16 code units, compared in line: the walks beside a map's keys compare a
// few thousand short keys per paste. Code-unit order is the map's own order for every key
// next to the plain ASCII archive keys, so the walks meet the same entries.
std::u16string_view archiveKeyText16(const QString& key)
{
    return {QStringView(key).utf16(), size_t(key.size())};
}

// Whether `held` sorts before the archive key `key`, and whether it is that key; a key text
// shared with kArchiveKeys is known to be the key without reading it.
bool archiveKeyBefore(const QString& held, const QString& key)
{
    return held.constData() != key.constData() && archiveKeyText16(held) < archiveKeyText16(key);
}

bool archiveKeyIs(const QString& held, const QString& key)
{
    return (held.constData() == key.constData() && held.size() == key.size()) ||
           archiveKeyText16(held) == archiveKeyText16(key);
}

// Booleans are kept apart from numbers in an archive.
bool isInteger(const QVariant& value)
{
    return value.typeId() != QMetaType::Bool && NumberFormatter::isIntegerNumber(value);
}

bool isNumber(const QVariant& value)
{
    return value.typeId() != QMetaType::Bool && StringExtensions::isNumber(value);
}

std::optional<qlonglong> archiveVersion(const QVariantMap& map)
{
    const QVariant version = map.value(kVersionArchive);
    if (!isInteger(version))
        return std::nullopt;
    return version.toLongLong();
}

QVariant damaged(QVError* error, const QString& why)
{
    QVError::set(error, QVLayoutItem::errorDomain, QVLayoutItem::DamagedArchive,
                 QStringLiteral("The saved layout item is damaged: %1.").arg(why));
    return {};
}

// The value to set for one archive entry (invalid: nothing, which removes the key), or an
// error for a value of the wrong kind.
// Whether styledTextFromArchive makes a text of `archive`, told from its shape alone: a
// QTextDocument takes any html or plain string, so parsing the html only to check it would
// parse every styled text of a paste twice.
bool archiveStyledTextIsReadable(const QVariant& archive)
{
    if (archive.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = archive.toMap();
    const std::optional<qlonglong> version = archiveVersion(map);
    if (!version || *version > kStyledTextVersion)
        return false;
    return map.value(kStyledHtml).typeId() == QMetaType::QString ||
           map.value(kStyledPlainText).typeId() == QMetaType::QString;
}

// The value to set for one archive entry, checked: `found` (the archive's value, null when it
// has none), nothing, or a value made into `made`; null, with the error, for a value of the
// wrong kind. A value the archive holds is handed on without a copy.
const QVariant* checkEntry(const ArchiveKey& entry, const QVariant* found, QVariant& made, QVError* error)
{
    static const QVariant absent;
    const bool present = found != nullptr;
    const QVariant& value = present ? *found : absent;
    auto wrongKind = [&](const char* kind) -> const QVariant* {
        damaged(error, QStringLiteral("\"%1\" is not %2").arg(archiveKeyText(entry), QLatin1String(kind)));
        return nullptr;
    };
    switch (entry.kind) {
    case Kind::Text:
        if (present && value.typeId() != QMetaType::QString)
            return wrongKind("a text");
        return &value;
    case Kind::Number:
        // Infinities and NaN would turn into geometry no screen or page can hold.
        if (present && (!isNumber(value) || !std::isfinite(value.toDouble())))
            return wrongKind("a finite number");
        return &value;
    case Kind::Boolean:
        if (present && value.typeId() != QMetaType::Bool)
            return wrongKind("a boolean");
        made = present && value.toBool();
        return &made;
    case Kind::Integer:
        if (present && !isInteger(value))
            return wrongKind("an integer");
        made = present ? value.toLongLong() : qlonglong(0);
        return &made;
    case Kind::Reference:
        if (present && (value.typeId() != QMetaType::QString ||
                        !docstore::RevisionStore::isValidDocumentID(*static_cast<const QString*>(value.constData()))))
            return wrongKind("an identifier");
        return &value;
    case Kind::StyledText:
        if (present && !archiveStyledTextIsReadable(value))
            return wrongKind("a styled text");
        return &value;
    case Kind::Data:
        if (present && value.typeId() != QMetaType::QByteArray)
            return wrongKind("data");
        return &value;
    }
    return nullptr;
}

// As checkEntry, the value copied into `out`.
bool decodeEntry(const ArchiveKey& entry, const QVariant* found, QVariant& out, QVError* error)
{
    QVariant made;
    const QVariant* value = checkEntry(entry, found, made, error);
    if (!value)
        return false;
    out = value == &made ? std::move(made) : *value;
    return true;
}

} // namespace

// --- Styled text ---

QVariantMap QVLayoutItem::styledTextArchive(const QTextDocument& text)
{
    return styledTextArchive(text.toHtml(), text.toPlainText());
}

QVariantMap QVLayoutItem::styledTextArchive(const QString& html, const QString& plainText)
{
    // The plain text rides along so a reader without rich text still has the words.
    return {
        {kStyledHtml, html},
        {kStyledPlainText, plainText},
        {kVersionArchive, kStyledTextVersion},
    };
}

QByteArray QVLayoutItem::archivedStyledText(const QTextDocument& text)
{
    return qv::PropertyList::toData(styledTextArchive(text), qv::PropertyList::Format::Binary);
}

QByteArray QVLayoutItem::archivedStyledText(const QString& html, const QString& plainText)
{
    return qv::PropertyList::toData(styledTextArchive(html, plainText), qv::PropertyList::Format::Binary);
}

QByteArray QVLayoutItem::archivedStyledHtml(const QString& html)
{
    return qv::PropertyList::toData(
        QVariantMap{{kStyledHtml, html}, {kVersionArchive, kStyledTextVersion}},
        qv::PropertyList::Format::Binary);
}

QVariant QVLayoutItem::styledTextArchiveFromData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    QVError error;
    QVariant archive = qv::PropertyList::fromData(data, &error);
    return error ? QVariant() : archive;
}

std::optional<QLatin1StringView> QVLayoutItem::styledAsciiHtmlOfArchivedData(const QByteArray& data)
{
    const qv::PropertyListPeek archive(data);
    const std::optional<qint64> version = archive.integer(QLatin1StringView("version"));
    if (!version || *version > kStyledTextVersion)
        return std::nullopt;
    return archive.asciiText(QLatin1StringView("html"));
}

QString QVLayoutItem::styledHtmlOfArchive(const QVariant& archive)
{
    if (archive.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = archive.toMap();
    const std::optional<qlonglong> version = archiveVersion(map);
    if (!version || *version > kStyledTextVersion)
        return {};
    return map.value(kStyledHtml).toString();
}

std::unique_ptr<QTextDocument> QVLayoutItem::styledTextFromArchive(const QVariant& archive)
{
    if (archive.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = archive.toMap();
    const std::optional<qlonglong> version = archiveVersion(map);
    if (!version || *version > kStyledTextVersion)
        return nullptr;
    const QVariant html = map.value(kStyledHtml);
    const QVariant plain = map.value(kStyledPlainText);
    auto text = std::make_unique<QTextDocument>();
    if (html.typeId() == QMetaType::QString)
        text->setHtml(html.toString());
    else if (plain.typeId() == QMetaType::QString)
        text->setPlainText(plain.toString());
    else
        return nullptr;
    return text;
}

void QVLayoutItem::truncateStyledText(QTextDocument& text, qsizetype length, bool* cut)
{
    // characterCount counts the closing paragraph separator too.
    const qsizetype count = text.characterCount() - 1;
    if (cut)
        *cut = count > length;
    if (count <= length)
        return;
    qsizetype end = std::max<qsizetype>(length, 0);
    if (end > 0 && text.characterAt(int(end - 1)).isHighSurrogate())
        --end;
    QTextCursor cursor(&text);
    cursor.setPosition(int(end));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

std::unique_ptr<QTextDocument> QVLayoutItem::styledTextStartFromArchivedData(const QByteArray& data,
                                                                             qsizetype length, bool* cut)
{
    if (cut)
        *cut = false;
    if (data.isEmpty())
        return nullptr;
    // The markup runs ahead of the text it styles by its tags; a start of it several times
    // the length asked for holds that much text unless the styles change at nearly every
    // character, when a longer start is read. A tag or an entity cut at the end only reaches
    // characters that are cut off below.
    const auto readStart = [&](qsizetype size, const auto& markupStart) {
        auto text = std::make_unique<QTextDocument>();
        qsizetype bound = std::max<qsizetype>(length * 8, 65536);
        for (;;) {
            if (bound >= size) {
                text->setHtml(markupStart(size));
                break;
            }
            text->setHtml(markupStart(bound));
            if (text->characterCount() - 1 > length)
                break;
            bound *= 4;
        }
        truncateStyledText(*text, length, cut);
        return text;
    };
    // ASCII html is read where it lies: the archive of a note of megabytes is never parsed whole
    // (nor made text of twice its size) for the few lines a row shows.
    if (const std::optional<QLatin1StringView> ascii = styledAsciiHtmlOfArchivedData(data))
        return readStart(ascii->size(), [&](qsizetype size) { return QString(ascii->first(size)); });
    QVError error;
    const QVariant archive = qv::PropertyList::fromData(data, &error);
    if (error || archive.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = archive.toMap();
    const std::optional<qlonglong> version = archiveVersion(map);
    if (!version || *version > kStyledTextVersion)
        return nullptr;
    const QVariant html = map.value(kStyledHtml);
    const QVariant plain = map.value(kStyledPlainText);
    if (html.typeId() == QMetaType::QString) {
        const QString markup = html.toString();
        return readStart(markup.size(), [&](qsizetype size) { return markup.left(size); });
    }
    if (plain.typeId() != QMetaType::QString)
        return nullptr;
    auto text = std::make_unique<QTextDocument>();
    text->setPlainText(plain.toString().left(length + 1));
    truncateStyledText(*text, length, cut);
    return text;
}

std::unique_ptr<QTextDocument> QVLayoutItem::styledTextFromArchivedData(const QByteArray& data)
{
    const QVariant archive = styledTextArchiveFromData(data);
    return archive.isValid() ? styledTextFromArchive(archive) : nullptr;
}

std::unique_ptr<QTextDocument> QVLayoutItem::attributedTextValue() const
{
    return styledTextFromArchivedData(attributedTextValueData());
}

void QVLayoutItem::setAttributedTextValue(const QTextDocument* text)
{
    setAttributedTextValueData(text ? archivedStyledText(*text) : QByteArray());
}

QByteArray QVLayoutItem::attributedTextValueData() const
{
    return valueForKey(QStringLiteral("attributedTextValueData")).toByteArray();
}

void QVLayoutItem::setAttributedTextValueData(const QByteArray& data)
{
    setValue(QStringLiteral("attributedTextValueData"),
             data.isEmpty() ? QVariant() : QVariant(data));
}

// --- Point and size texts ---

namespace {

// The first two numbers of the text; missing ones are 0.
std::pair<double, double> twoNumbers(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[2] = {0, 0};
    int index = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && index < 2; ++index)
        values[index] = it.next().captured().toDouble();
    return {values[0], values[1]};
}

QString numberTextArchive(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

QString QVLayoutItem::stringFromPoint(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(numberTextArchive(point.x()), numberTextArchive(point.y()));
}

QPointF QVLayoutItem::pointFromString(const QString& text)
{
    const auto [x, y] = twoNumbers(text);
    return {x, y};
}

QString QVLayoutItem::stringFromSize(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(numberTextArchive(size.width()), numberTextArchive(size.height()));
}

QSizeF QVLayoutItem::sizeFromString(const QString& text)
{
    const auto [width, height] = twoNumbers(text);
    return {width, height};
}

// --- Archive ---

QVariantMap QVLayoutItem::toArchive() const
{
    const QVariantMap stored = storedProperties();
    QVariantMap archive{{kVersionArchive, kArchiveVersionArchive}};
    for (const ArchiveKey& entry : kArchiveKeys) {
        // Every archive shares the key texts: a paste of a kept copy then walks keys that are
        // in the processor's cache, and meets its own key texts by their address.
        const QString& key = archiveKeyText(entry);
        switch (entry.kind) {
        case Kind::Boolean:
            archive.insert(key, boolValue(key));
            break;
        case Kind::Integer:
            archive.insert(key, qlonglong(integerValue(key)));
            break;
        case Kind::StyledText:
            if (const auto text = attributedTextValue())
                archive.insert(key, styledTextArchive(*text));
            break;
        case Kind::Data:
            if (const QByteArray data = attributedTextValueData(); !data.isEmpty())
                archive.insert(key, data);
            break;
        case Kind::Text:
        case Kind::Reference:
            if (const QVariant value = stored.value(key); value.typeId() == QMetaType::QString)
                archive.insert(key, value);
            break;
        case Kind::Number:
            if (const QVariant value = stored.value(key); isNumber(value))
                archive.insert(key, value);
            break;
        }
    }
    return archive;
}

namespace {

// An archive's values, checked, in archive order, and whether it carries the text's stored
// bytes.
struct ItemArchiveValues
{
    QList<std::pair<const ArchiveKey*, QVariant>> values;
    bool hasTextData = false;
};

// Each archive key's value in `archive` (null where it has none), found in one walk of the
// archive beside the keys in its order; false, with the error, when it is no item archive of
// a version this reads. `map` keeps the values alive.
bool findItemArchiveValues(const QVariant& archive, QVariantMap& map,
                           std::array<const QVariant*, kArchiveKeyCount>& found, QVError* error)
{
    if (archive.typeId() != QMetaType::QVariantMap) {
        damaged(error, QStringLiteral("it is not a dictionary"));
        return false;
    }
    map = archive.toMap();
    const std::optional<qlonglong> version = archiveVersion(map);
    if (!version) {
        damaged(error, QStringLiteral("it has no version"));
        return false;
    }
    if (*version > kArchiveVersionArchive) {
        QVError::set(error, QVLayoutItem::errorDomain, QVLayoutItem::NewerArchive,
                     QStringLiteral("The saved layout item was made by a newer version."));
        return false;
    }
    found.fill(nullptr);
    auto at = map.constBegin();
    const auto end = map.constEnd();
    for (const int index : archiveKeysInMapOrder()) {
        const QString& key = archiveKeyText(kArchiveKeys[index]);
        while (at != end && archiveKeyBefore(at.key(), key))
            ++at;
        if (at != end && archiveKeyIs(at.key(), key))
            found[index] = &at.value();
    }
    return true;
}

std::optional<ItemArchiveValues> decodeItemArchive(const QVariant& archive, QVError* error)
{
    QVariantMap map;
    std::array<const QVariant*, kArchiveKeyCount> found;
    if (!findItemArchiveValues(archive, map, found, error))
        return std::nullopt;
    // Checked in archive order, so a damaged archive names the same key as ever.
    ItemArchiveValues decoded;
    decoded.values.reserve(kArchiveKeyCount);
    for (size_t i = 0; i < kArchiveKeyCount; ++i) {
        const ArchiveKey& entry = kArchiveKeys[i];
        QVariant value;
        if (!decodeEntry(entry, found[i], value, error))
            return std::nullopt;
        if (entry.kind == Kind::Data)
            decoded.hasTextData = found[i] != nullptr;
        decoded.values.append({&entry, std::move(value)});
    }
    return decoded;
}

void applyItemArchive(QVLayoutItem& item, const ItemArchiveValues& decoded)
{
    // The text's stored bytes, when the archive carries them, are the text itself: rebuilding
    // them from the html would only parse and write it again. Without them the html is the text.
    QVariantMap plain;
    for (const auto& [entry, value] : decoded.values) {
        if (entry->kind == Kind::StyledText) {
            if (!decoded.hasTextData)
                item.setAttributedTextValue(QVLayoutItem::styledTextFromArchive(value).get());
        } else if (entry->kind == Kind::Data) {
            if (decoded.hasTextData)
                item.setAttributedTextValueData(value.toByteArray());
        } else {
            plain.insert(archiveKeyText(*entry), value);
        }
    }
    // The keys are distinct, so setting them together ends as setting them in archive order.
    QVError error;
    if (!item.setValuesForKeys(plain, &error))
        qWarning("QVLayoutItem: %s", qPrintable(error.message()));
}

} // namespace

std::shared_ptr<QVLayoutItem>
QVLayoutItem::fromArchive(const QVariant& archive, docstore::ModelFactory& factory, QVError* error)
{
    // Everything is checked before the item exists, so a refused archive leaves no unsaved
    // model behind in the factory.
    const std::optional<ItemArchiveValues> decoded = decodeItemArchive(archive, error);
    if (!decoded)
        return nullptr;
    auto item = factory.newModel<QVLayoutItem>(error);
    if (!item)
        return nullptr;
    applyItemArchive(*item, *decoded);
    return item;
}

namespace {

// Each archive read and checked, in order; nothing when any is damaged.
std::optional<QList<ItemArchiveValues>> decodeItemArchives(const QList<QByteArray>& archives, QVError* error)
{
    QList<ItemArchiveValues> decoded;
    decoded.reserve(archives.size());
    for (const QByteArray& data : archives) {
        QVError readError;
        const QVariant archive = qv::PropertyList::fromData(data, &readError);
        if (readError) {
            QVError::set(error, readError);
            return std::nullopt;
        }
        std::optional<ItemArchiveValues> one = decodeItemArchive(archive, error);
        if (!one)
            return std::nullopt;
        decoded.append(std::move(*one));
    }
    return decoded;
}

} // namespace

std::optional<QList<std::shared_ptr<QVLayoutItem>>>
QVLayoutItem::fromArchivedDataList(const QList<QByteArray>& archives, docstore::ModelFactory& factory,
                                   QVError* error)
{
    // All are read and checked before any item exists; the items' identifiers are then
    // checked against the store together.
    std::optional<QList<ItemArchiveValues>> read = decodeItemArchives(archives, error);
    if (!read)
        return std::nullopt;
    const QList<ItemArchiveValues>& decoded = *read;
    QList<std::shared_ptr<QVLayoutItem>> items = factory.newModels<QVLayoutItem>(decoded.size(), error);
    if (items.size() != decoded.size())
        return std::nullopt;
    for (qsizetype i = 0; i < items.size(); ++i)
        applyItemArchive(*items[i], decoded[i]);
    return items;
}

namespace {

// `value` in the stored form of the archive key at `index`, as QVNewLayoutItems::setValue
// would store it.
bool archiveStoredForm(size_t index, const QVariant& value, QVariant& stored, QVError* error)
{
    const docstore::PropertySpec* property = archiveKeyProperties()[index];
    // A text, a real or whole number or a boolean already of its property's kind is stored as
    // it is (storedFormOf would copy it unchanged); anything else goes the long way.
    if (property && value.isValid() && !value.isNull()) {
        const int type = value.typeId();
        const docstore::PropertyKind kind = property->kind;
        if ((kind == docstore::PropertyKind::Text && type == QMetaType::QString) ||
            (kind == docstore::PropertyKind::Number && (type == QMetaType::Double || type == QMetaType::LongLong)) ||
            (kind == docstore::PropertyKind::Boolean && type == QMetaType::Bool)) {
            stored = value;
            return true;
        }
    }
    return property ? docstore::storedFormOf(*property, value, stored, error)
                    : docstore::storedFormOf(QVLayoutItem::staticModelClass(), archiveKeyText(kArchiveKeys[index]),
                                             value, stored, error);
}

// How a new item's body is merged from its initial properties and the archive's keys, both in
// the body's key order: each step takes an initial entry, an archive key, or both when the
// archive key is one the item starts with (its value, when it has one, then stands instead).
struct ArchiveBodyStep
{
    const QString* key;
    const QVariant* initial; // null: the item does not start with the key
    int archiveIndex;        // -1: no archive key
};

const std::vector<ArchiveBodyStep>& archiveBodySteps()
{
    static const auto steps = [] {
        const QVariantMap& initial = QVNewLayoutItems::initialProperties();
        std::vector<ArchiveBodyStep> made;
        auto at = initial.constBegin();
        const auto end = initial.constEnd();
        for (const int index : archiveKeysInMapOrder()) {
            const QString& key = archiveKeyText(kArchiveKeys[index]);
            for (; at != end && at.key() < key; ++at)
                made.push_back({&at.key(), &at.value(), -1});
            if (at != end && at.key() == key) {
                made.push_back({&key, &at.value(), index});
                ++at;
            } else {
                made.push_back({&key, nullptr, index});
            }
        }
        for (; at != end; ++at)
            made.push_back({&at.key(), &at.value(), -1});
        return made;
    }();
    return steps;
}

constexpr size_t kArchiveTextDataIndex = [] {
    for (size_t i = 0; i < kArchiveKeyCount; ++i)
        if (kArchiveKeys[i].kind == Kind::Data)
            return i;
    return kArchiveKeyCount;
}();

// A new item's body from one archive, checked and converted in one pass, as
// QVLayoutItem::fromArchive sets the archive on a new item: the plain values all or none, the
// text from its stored bytes when the archive carries them, else from its html.
std::optional<QVariantMap> newItemFromArchive(const QVariant& archive, QVError* error)
{
    QVariantMap map;
    std::array<const QVariant*, kArchiveKeyCount> found;
    if (!findItemArchiveValues(archive, map, found, error))
        return std::nullopt;
    const bool hasTextData = found[kArchiveTextDataIndex] != nullptr;
    // Each archive key's stored value: none leaves the item's own, an invalid one removes it.
    std::array<std::optional<QVariant>, kArchiveKeyCount> stored;
    std::optional<QVariant> text;
    bool fits = true;
    QVError valuesError;
    for (size_t i = 0; i < kArchiveKeyCount; ++i) {
        const ArchiveKey& entry = kArchiveKeys[i];
        QVariant made;
        // Checked in archive order, so a damaged archive names the same key as ever.
        const QVariant* checked = checkEntry(entry, found[i], made, error);
        if (!checked)
            return std::nullopt;
        const QVariant& value = *checked;
        if (entry.kind == Kind::StyledText || entry.kind == Kind::Data) {
            if ((entry.kind == Kind::Data) != hasTextData)
                continue;
            QByteArray bytes;
            if (entry.kind == Kind::Data) {
                bytes = value.toByteArray();
            } else if (const auto styled = QVLayoutItem::styledTextFromArchive(value)) {
                bytes = QVLayoutItem::archivedStyledText(*styled);
            }
            if (QVariant textStored;
                archiveStoredForm(kArchiveTextDataIndex, bytes.isEmpty() ? QVariant() : QVariant(bytes), textStored,
                                  nullptr))
                text = std::move(textStored);
        } else if (fits) {
            QVariant plain;
            fits = archiveStoredForm(i, value, plain, &valuesError);
            stored[i] = std::move(plain);
        }
    }
    if (!fits) {
        qWarning("QVLayoutItem: %s", qPrintable(valuesError.message()));
        stored.fill(std::nullopt);
    }
    // The text is set apart from the plain values, so it stands even when they do not fit.
    stored[kArchiveTextDataIndex] = std::move(text);
    // Built in key order, each entry added at the end, rather than a copy of the initial
    // properties searched and changed key by key.
    std::map<QString, QVariant> body;
    for (const ArchiveBodyStep& step : archiveBodySteps()) {
        std::optional<QVariant>* value = step.archiveIndex >= 0 ? &stored[size_t(step.archiveIndex)] : nullptr;
        if (value && *value) {
            if ((*value)->isValid())
                body.emplace_hint(body.end(), *step.key, std::move(**value));
        } else if (step.initial) {
            body.emplace_hint(body.end(), *step.key, *step.initial);
        }
    }
    return QVariantMap(std::move(body));
}

template <typename Archives, typename Read>
std::optional<QList<QVariantMap>> newItemsFromArchives(const Archives& archives, Read read, QVError* error)
{
    QList<QVariantMap> made;
    made.reserve(archives.size());
    for (const auto& one : archives) {
        std::optional<QVariant> archive = read(one);
        if (!archive)
            return std::nullopt;
        std::optional<QVariantMap> body = newItemFromArchive(*archive, error);
        if (!body)
            return std::nullopt;
        made.append(std::move(*body));
    }
    return made;
}

} // namespace

std::optional<QList<QVariantMap>> QVNewLayoutItems::fromArchivedDataList(const QList<QByteArray>& archives,
                                                                         QVError* error)
{
    return newItemsFromArchives(
        archives,
        [error](const QByteArray& data) -> std::optional<QVariant> {
            QVError readError;
            QVariant archive = qv::PropertyList::fromData(data, &readError);
            if (readError) {
                QVError::set(error, readError);
                return std::nullopt;
            }
            return archive;
        },
        error);
}

std::optional<QList<QVariantMap>> QVNewLayoutItems::fromArchives(const QVariantList& archives, QVError* error)
{
    return newItemsFromArchives(
        archives, [](const QVariant& archive) { return std::optional<QVariant>(archive); }, error);
}

QByteArray QVLayoutItem::archivedData(QVError* error) const
{
    return qv::PropertyList::toData(toArchive(), qv::PropertyList::Format::Binary, error);
}

std::shared_ptr<QVLayoutItem> QVLayoutItem::fromArchivedData(const QByteArray& data,
                                                             docstore::ModelFactory& factory,
                                                             QVError* error)
{
    QVError readError;
    const QVariant archive = qv::PropertyList::fromData(data, &readError);
    if (readError) {
        QVError::set(error, readError);
        return nullptr;
    }
    return fromArchive(archive, factory, error);
}
